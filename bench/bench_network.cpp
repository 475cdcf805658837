// The network figures: a documentation site served by nginx, mirrored by brannock-cli at 8
// connections and by wget2 with 8 threads, on plain loopback and behind a relay that adds
// 20 ms each way; the same site's requests fetched over HTTP and HTTPS behind that latency with
// kept connections and with a new connection per request; and the peak memory of storing a
// 1 GB file. Medians of alternating runs (BRANNOCK_BENCH_RUNS, default 3).

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/params.h"
#include "fetch/http.h"

#include "support/certificate.h"
#include "support/latency_relay.h"
#include "support/nginx_server.h"
#include "support/tempdir.h"

namespace {

namespace fs = std::filesystem;

// Delay each relay adds in each direction; the row labels and table headers spell out 20 ms
// separately, so they need changing along with it.
constexpr int kDelayMs = 20;
// RunTool kills a tool with SIGKILL once it has run this long; such a run then reports Status -1.
constexpr auto kToolLimit = std::chrono::seconds(240);

// The measurements of one run. PeakKb is the highest VmHWM sampled while the tool ran, Files comes
// from CountFiles, and Status is the exit code, or -1 when a signal ended it.
struct TRun {
    double Seconds = 0;
    long PeakKb = 0;
    int Requests = 0;
    int Files = 0;
    int Status = 0;
};

// Sorts a copy and takes the upper middle for even counts: {3, 1, 2, 4} sorts to {1, 2, 3, 4}, and
// index 4 / 2 = 2 gives 3. An empty vector gives 0.
double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Asks the shell through `command -v` and returns true only when it exits with 0.
bool Exists(const std::string& program) {
    const std::string cmd = "command -v " + program + " >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

// Counts the regular files the tool wrote under `out`, leaving out the .pro, .url and .wmt files.
// Because of the error_code, a folder that cannot be opened counts as 0 instead of throwing.
int CountFiles(const fs::path& out) {
    int files = 0;
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(out, ec)) {
        const auto ext = e.path().extension().string();
        if (e.is_regular_file() && ext != ".pro" && ext != ".url" && ext != ".wmt") {
            ++files;
        }
    }
    return files;
}

// The peak resident memory of a running process (its own, unlike the rusage of a forked child,
// which starts from the parent's); 0 once it has ended.
long PeakKb(pid_t pid) {
    // Once the process has been reaped this file no longer opens, the loop reads nothing, and the
    // result is 0.
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            // Skips the 6 characters of "VmHWM:". atol skips the whitespace and stops at " kB", so
            // "VmHWM:\t  123456 kB" gives 123456.
            return std::atol(line.c_str() + 6);
        }
    }
    return 0;
}

// Forks, then in the child enters `out`, silences stdout and stderr, and execs `args`. The parent
// waits for the exec, then polls wait4 every millisecond, sampling the peak memory until the child
// ends or exceeds kToolLimit.
TRun RunTool(std::vector<std::string> args, const fs::path& out) {
    TRun r;
    fs::create_directories(out);
    // The pointers point into `args`, which this function owns by value, so they stay valid
    // through the fork and the exec.
    std::vector<char*> argv;
    for (auto& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    // In the child, freopen closes stdout and so flushes any pending text a second time. Flushing
    // here first keeps the table from being printed twice.
    std::fflush(stdout);
    // Closed by the exec: until then the child is a copy of this process, whose memory is not
    // the tool's.
    int execed[2];
    // Without the pipe there is no way to tell when the exec happened, so the run is given up and
    // an all-zero TRun returned.
    if (::pipe2(execed, O_CLOEXEC) != 0) {
        return r;
    }
    // Taken before the fork, so Seconds includes the fork and the exec.
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Exit codes 126 (no chdir) and 127 (no exec) come back to the parent as Status.
        if (::chdir(out.c_str()) != 0) {
            ::_exit(126);
        }
        std::freopen("/dev/null", "w", stdout);
        std::freopen("/dev/null", "w", stderr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(execed[1]);
    // Nothing is ever written. The read returns at end of file once the child's copy of the write
    // end closes, through the exec or through _exit. The parent closed its own write end just
    // before, or end of file would never come. The read is retried when a signal interrupts it.
    char byte = 0;
    while (::read(execed[0], &byte, 1) < 0 && errno == EINTR) {
    }
    ::close(execed[0]);
    int status = 0;
    rusage usage{};
    // wait4 with WNOHANG returns 0 while the child runs. The loop ends when it returns the reaped
    // pid or an error.
    while (::wait4(pid, &status, WNOHANG, &usage) == 0) {
        // The max keeps the last reading when a sample comes back 0 because the process has
        // already ended.
        r.PeakKb = std::max(r.PeakKb, PeakKb(pid));
        // The blocking wait4 after the kill reaps the child, so `status` reports the signal.
        if (std::chrono::steady_clock::now() - start > kToolLimit) {
            ::kill(pid, SIGKILL);
            ::wait4(pid, &status, 0, &usage);
            break;
        }
        ::usleep(1000);
    }
    // Measured after the poll loop, so the time can be up to about one 1 ms sleep late.
    r.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    r.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.Files = CountFiles(out);
    return r;
}

// Empties `out`, then writes site.pro there: downloads go to out/copy/, with the given connection
// count, LevelLimit 0 and Retries 0. The relative "site.pro" on the command line works because
// RunTool starts the tool inside `out`.
std::vector<std::string> BrannockArgs(const fs::path& bin, const fs::path& out,
                                      const std::string& start, int connections) {
    fs::remove_all(out);
    fs::create_directories(out);
    core::TParamProObj params;
    params.SetProjectFile((out / "site.pro").string());
    params.DownloadFolder = (out / "copy").string() + "/";
    params.Connections = connections;
    params.LevelLimit = 0;
    params.Retries = 0;
    params.Write();
    return {(bin / "brannock-cli").string(), "site.pro", start};
}

// Removes `out`; RunTool recreates it. The flags ask for a recursive mirror with no depth limit,
// converted links, page requisites, 8 threads and robots.txt ignored, all quietly.
std::vector<std::string> Wget2Args(const fs::path& out, const std::string& start) {
    fs::remove_all(out);
    return {"wget2", "-r", "-l", "inf", "-k", "-p", "--max-threads=8", "--robots=off", "-q", start};
}

// Fetches every URL once with 8 threads; `keep` shares one pool, else every fetch has its own.
double FetchAll(const std::vector<std::string>& urls, bool keep, const std::string& caFile,
                int* failures) {
    // Built even when `keep` is false, and then no fetch uses it.
    const auto shared = std::make_shared<fetch::TConnectionPool>(8);
    std::atomic<std::size_t> next{0};
    std::atomic<int> failed{0};
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            // next++ hands out each index exactly once across the 8 threads. With 10 URLs, indices
            // 0 to 9 go to whichever thread asks first, and every thread stops at its first index
            // past the end.
            for (std::size_t i = next++; i < urls.size(); i = next++) {
                fetch::THttpCli cli;
                cli.URL = urls[i];
                cli.CaFile = caFile;
                cli.Pool = keep ? shared : std::make_shared<fetch::TConnectionPool>(1);
                std::size_t bytes = 0;
                // The body is only summed and never stored.
                cli.OnDocData = [&bytes](const char*, std::size_t n) { bytes += n; };
                if (!cli.Get()) {
                    ++failed;
                }
            }
        });
    }
    // All threads must finish before `failed` and the elapsed time are read.
    for (std::thread& t : threads) {
        t.join();
    }
    *failures = failed.load();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The same with libcurl alone, one easy handle (one kept connection) per thread, in the HTTP
// version given: whether HTTP/2 would pay for a worker that runs one request at a time.
double FetchAllWithVersion(const std::vector<std::string>& urls, long version,
                           const std::string& caFile, int* failures) {
    std::atomic<std::size_t> next{0};
    std::atomic<int> failed{0};
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            // One handle serves every URL this thread takes, so libcurl can reuse its connection.
            // The unique_ptr frees the handle when the thread ends.
            std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> easy(curl_easy_init(),
                                                                     &curl_easy_cleanup);
            const auto discard =
                +[](char*, std::size_t size, std::size_t n, void*) { return size * n; };
            // `set` stays false if the handle or any option failed. Every URL this thread then
            // takes counts as a failure, without a request.
            bool set =
                easy && curl_easy_setopt(easy.get(), CURLOPT_HTTP_VERSION, version) == CURLE_OK;
            set = set && curl_easy_setopt(easy.get(), CURLOPT_WRITEFUNCTION, discard) == CURLE_OK &&
                  curl_easy_setopt(easy.get(), CURLOPT_CAINFO, caFile.c_str()) == CURLE_OK &&
                  curl_easy_setopt(easy.get(), CURLOPT_NOSIGNAL, 1L) == CURLE_OK;
            for (std::size_t i = next++; i < urls.size(); i = next++) {
                if (!set ||
                    curl_easy_setopt(easy.get(), CURLOPT_URL, urls[i].c_str()) != CURLE_OK ||
                    curl_easy_perform(easy.get()) != CURLE_OK) {
                    ++failed;
                }
            }
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    *failures = failed.load();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The seconds are the median of all runs, while files, peak and exit come from the last run only.
// The peak goes from kB to MB: 51200 kB prints as 50.0.
void PrintRow(const char* name, const std::vector<double>& seconds, const TRun& last) {
    std::printf("%-34s %9.2f %10d %9.1f %6d\n", name, Median(seconds), last.Files,
                last.PeakKb / 1024.0, last.Status);
    std::fflush(stdout);
}

}  // namespace

int main(int, char** argv) {
    // Must come before any thread creates an easy handle.
    curl_global_init(CURL_GLOBAL_DEFAULT);
    // brannock-cli is expected in the same folder as this program.
    const fs::path bin = fs::absolute(argv[0]).parent_path();
    const char* runsText = std::getenv("BRANNOCK_BENCH_RUNS");
    // Unset gives 3. Zero, negative or non-numeric text is raised to 1.
    const int runs = std::max(1, runsText != nullptr ? std::atoi(runsText) : 3);
    testsupport::TempDir dir;

    // The PostgreSQL documentation is tried first, then the Python documentation. Without either
    // the program exits with 1.
    fs::path site = "/usr/share/doc/postgresql-doc-15/html";
    std::string start = "/index.html";
    if (!fs::exists(site / "index.html")) {
        site = "/usr/share/doc/python3.11-doc/html";
    }
    if (!fs::exists(site / "index.html")) {
        std::fprintf(stderr, "bench_network: no documentation site installed\n");
        return 1;
    }
    site = fs::canonical(site);
    if (!testsupport::MakeSelfSignedCertificate(dir)) {
        std::fprintf(stderr, "bench_network: openssl failed\n");
        return 1;
    }
    // The TLS listener gets its own free port, added to nginx's configuration with HTTP/2 enabled
    // and the certificate made above.
    const int tlsPort = testsupport::FreeLoopbackPort();
    testsupport::TNginxServer server(
        site.string(), "    listen 127.0.0.1:" + std::to_string(tlsPort) +
                           " ssl http2;\n    ssl_certificate " + dir.File("cert.pem") +
                           ";\n    ssl_certificate_key " + dir.File("key.pem") + ";\n");
    std::string error;
    if (!server.Start(&error)) {
        std::fprintf(stderr, "bench_network: %s\n", error.c_str());
        return 1;
    }
    // Each relay forwards to one of the server's ports and delays traffic by kDelayMs in each
    // direction.
    testsupport::TLatencyRelay relay(server.Port(), kDelayMs);
    testsupport::TLatencyRelay tlsRelay(tlsPort, kDelayMs);
    const std::string plainOrigin = server.Origin();
    const std::string slowOrigin = "http://127.0.0.1:" + std::to_string(relay.Port());
    const std::string tlsOrigin = "https://127.0.0.1:" + std::to_string(tlsRelay.Port());
    std::printf("site: %s; relay: %d ms each way; %d runs, medians\n\n", site.c_str(), kDelayMs,
                runs);

    // -- Mirrors.
    std::printf("%-34s %9s %10s %9s %6s\n", "mirror", "wall (s)", "files", "peak (MB)", "exit");
    const bool wget2 = Exists("wget2");
    struct TMirror {
        const char* name;
        std::string origin;
    };
    int requests = 0;
    std::vector<std::string> urls;  // the site's requests, from the first mirror's access log
    for (const TMirror& m :
         {TMirror{"loopback", plainOrigin}, TMirror{"20 ms each way", slowOrigin}}) {
        std::vector<double> ours;
        std::vector<double> theirs;
        TRun ourLast;
        TRun theirLast;
        for (int i = 0; i < runs; ++i) {
            // The access log's length before the run, so its growth counts this run's requests.
            const std::size_t before = server.AccessLog().size();
            ourLast = RunTool(BrannockArgs(bin, dir.Path() / "ours", m.origin + start, 8),
                              dir.Path() / "ours");
            ours.push_back(ourLast.Seconds);
            const auto log = server.AccessLog();
            // Overwritten on every run, so the printed figure is the last run's.
            requests = static_cast<int>(log.size() - before);
            // Filled once, from the first loopback run. These request targets drive every fetch
            // test below, with each test's origin put in front.
            if (urls.empty()) {
                for (std::size_t k = before; k < log.size(); ++k) {
                    urls.push_back(log[k].Target);
                }
            }
            if (wget2) {
                theirLast = RunTool(Wget2Args(dir.Path() / "wget2", m.origin + start),
                                    dir.Path() / "wget2");
                theirs.push_back(theirLast.Seconds);
            }
        }
        const std::string ourName = std::string("brannock-cli 8 conn., ") + m.name;
        PrintRow(ourName.c_str(), ours, ourLast);
        if (wget2) {
            const std::string theirName = std::string("wget2 8 threads, ") + m.name;
            PrintRow(theirName.c_str(), theirs, theirLast);
            // Below 1 means brannock-cli was faster: a 2.0 s median against 4.0 s prints 0.50.
            std::printf("%-34s %9.2f\n", "  ratio brannock / wget2", Median(ours) / Median(theirs));
        }
        std::printf("%-34s %9d\n", "  requests of one brannock run", requests);
    }

    // -- Kept connections against a new connection per request, behind the latency.
    std::printf("\n%-34s %9s %9s %9s %9s\n", "all requests, 8 threads, 20 ms", "kept (s)",
                "new (s)", "speed-up", "failed");
    // Plain HTTP goes through the latency relay with no CA file. HTTPS goes through the TLS relay
    // and trusts the self-signed certificate.
    for (const auto& [name, origin, ca] : {std::tuple{"HTTP", slowOrigin, std::string()},
                                           std::tuple{"HTTPS", tlsOrigin, dir.File("cert.pem")}}) {
        std::vector<std::string> full;
        for (const std::string& u : urls) {
            full.push_back(origin + u);
        }
        std::vector<double> kept;
        std::vector<double> fresh;
        int failed = 0;
        int f = 0;
        // Kept and new connections alternate within each run, so slow moments on the machine fall
        // on both.
        for (int i = 0; i < runs; ++i) {
            kept.push_back(FetchAll(full, true, ca, &f));
            failed += f;
            fresh.push_back(FetchAll(full, false, ca, &f));
            failed += f;
        }
        // Speed-up is new over kept: 6.0 s against 2.0 s prints 3.00x. `failed` sums both modes
        // over every run.
        std::printf("%-34s %9.2f %9.2f %8.2fx %9d\n", name, Median(kept), Median(fresh),
                    Median(fresh) / Median(kept), failed);
        std::fflush(stdout);
    }

    // -- HTTP/2 against HTTP/1.1 over TLS, one kept connection per thread.
    {
        std::vector<std::string> full;
        for (const std::string& u : urls) {
            full.push_back(tlsOrigin + u);
        }
        std::vector<double> h1;
        std::vector<double> h2;
        int failed = 0;
        int f = 0;
        for (int i = 0; i < runs; ++i) {
            // CURL_HTTP_VERSION_2TLS asks for HTTP/2 over TLS, which is negotiated during the
            // handshake.
            h1.push_back(
                FetchAllWithVersion(full, CURL_HTTP_VERSION_1_1, dir.File("cert.pem"), &f));
            failed += f;
            h2.push_back(
                FetchAllWithVersion(full, CURL_HTTP_VERSION_2TLS, dir.File("cert.pem"), &f));
            failed += f;
        }
        std::printf(
            "\nHTTPS, 8 threads, 20 ms, libcurl alone: HTTP/1.1 %.2f s, HTTP/2 %.2f s, "
            "%d failed\n",
            Median(h1), Median(h2), failed);
        std::fflush(stdout);
    }

    // -- A 1 GB file (sparse on the server's side) stored whole.
    {
        const fs::path bigRoot = dir.Path() / "big";
        fs::create_directories(bigRoot);
        // 2^30 = 1,073,741,824 bytes.
        constexpr std::uintmax_t kBig = std::uintmax_t{1} << 30;
        { std::ofstream(bigRoot / "big.iso").close(); }
        fs::resize_file(bigRoot / "big.iso", kBig);
        // A second nginx serving only the folder with the big file.
        testsupport::TNginxServer bigServer(bigRoot.string());
        if (!bigServer.Start(&error)) {
            std::fprintf(stderr, "bench_network: %s\n", error.c_str());
            return 1;
        }
        // A single connection, so only one transfer runs.
        const TRun r =
            RunTool(BrannockArgs(bin, dir.Path() / "bigcopy", bigServer.Origin() + "/big.iso", 1),
                    dir.Path() / "bigcopy");
        std::uintmax_t stored = 0;
        std::error_code ec;
        // Takes the size of a .iso found anywhere under the copy; if there are several, the last
        // one found wins.
        for (const auto& e : fs::recursive_directory_iterator(dir.Path() / "bigcopy", ec)) {
            if (e.is_regular_file() && e.path().extension() == ".iso") {
                stored = e.file_size();
            }
        }
        // "whole" only when exactly kBig bytes were stored.
        std::printf("\n1 GB file: %.2f s, peak memory %.1f MB, stored %s (%ju bytes)\n", r.Seconds,
                    r.PeakKb / 1024.0, stored == kBig ? "whole" : "NOT whole", stored);
        // Removed at once to free a gigabyte of disk.
        fs::remove_all(dir.Path() / "bigcopy");
    }
    curl_global_cleanup();
    return 0;
}
