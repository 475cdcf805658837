// Mirrors one generated site (about 2,000 pages and 2,000 small files) served by nginx on
// loopback with brannock-cli at 1 and 8 connections and with the mirroring tools that are
// installed (wget, wget2, httrack), and prints one table: wall time, files per second, peak
// memory, files stored and broken local links in the copy.

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/params.h"

#include "support/local_links.h"
#include "support/nginx_server.h"
#include "support/site_generator.h"
#include "support/tempdir.h"

namespace {

// A tool still running after 180 seconds is killed; its row then shows exit -1, and the footer
// prints this same limit to explain that value.
constexpr auto kToolLimit = std::chrono::seconds(180);

// One table row per tool. Status is the tool's exit code, or -1 when it ended by a signal, which
// includes the kill at the time limit.
struct TResult {
    std::string Name;
    double Seconds = 0;
    long PeakKb = 0;
    int Files = 0;
    int Broken = 0;
    int Status = 0;
};

// Asks the shell whether the program can be found on the PATH. `command -v` exits 0 only when it
// finds it, and its output is discarded so that only the table reaches the terminal.
bool Exists(const std::string& program) {
    const std::string cmd = "command -v " + program + " >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

// The rate divides by at least 1e-6 s, so a run that ends at once cannot divide by zero. ru_maxrss
// is in kilobytes on Linux, so dividing by 1024 gives megabytes.
void PrintRow(const TResult& r) {
    std::printf("%-20s %10.2f %12.0f %12.1f %8d %8d %6d\n", r.Name.c_str(), r.Seconds,
                r.Files / std::max(r.Seconds, 1e-6), r.PeakKb / 1024.0, r.Files, r.Broken,
                r.Status);
    // Flushed at once so that each row appears as soon as its tool finishes.
    std::fflush(stdout);
}

// Runs one tool as a child process with `out` as its working folder and polls it until it ends or
// hits the limit. It then counts the files stored under `out` and the broken local links in them.
// `args` is taken by value because execvp needs non-const pointers into these strings.
TResult RunTool(const std::string& name, std::vector<std::string> args,
                const std::filesystem::path& out) {
    TResult r;
    r.Name = name;
    std::filesystem::create_directories(out);
    std::vector<char*> argv;
    for (auto& a : args) {
        argv.push_back(a.data());
    }
    // execvp needs the argument array to end with a null pointer.
    argv.push_back(nullptr);
    // Flushing before fork stops text already buffered from being written twice, once by the
    // parent and once by the child.
    std::fflush(stdout);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Exit codes 126 and 127 follow the shell's convention for a command that could not be run
        // or could not be found. A failed start therefore shows in the exit column instead of
        // passing silently.
        if (::chdir(out.c_str()) != 0) {
            ::_exit(126);
        }
        // Settings and copies that a tool keeps under the home folder stay in its own folder.
        ::setenv("HOME", out.c_str(), 1);
        ::setenv("XDG_DATA_HOME", (out / "share").c_str(), 1);
        // The tool's own output is discarded, so the terminal shows only the table.
        std::freopen("/dev/null", "w", stdout);
        std::freopen("/dev/null", "w", stderr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    // With WNOHANG, wait4 returns 0 while the child still runs. Once the child is reaped, wait4
    // fills `usage` with its resource use.
    int status = 0;
    rusage usage{};
    // A tool that takes far longer than the others is stopped and reported as such.
    while (::wait4(pid, &status, WNOHANG, &usage) == 0) {
        // After SIGKILL, a blocking wait4 reaps the child. No zombie is left, and its peak memory
        // is still read.
        if (std::chrono::steady_clock::now() - start > kToolLimit) {
            ::kill(pid, SIGKILL);
            ::wait4(pid, &status, 0, &usage);
            break;
        }
        ::usleep(2000);
    }
    // The loop polls every 2 ms, so a wall time can be up to about 2 ms later than the tool's real
    // end.
    r.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    r.PeakKb = usage.ru_maxrss;
    r.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // With the error_code overload, a missing or unreadable folder ends the count instead of
    // throwing.
    std::error_code ec;
    for (const auto& e : std::filesystem::recursive_directory_iterator(out, ec)) {
        const auto ext = e.path().extension().string();
        // Only regular files count, and files ending in .pro, .url or .wmt are left out. The
        // runner's project file site.pro, written into the same folder below, is one of these.
        if (e.is_regular_file() && ext != ".pro" && ext != ".url" && ext != ".wmt") {
            ++r.Files;
        }
    }
    r.Broken = static_cast<int>(testsupport::BrokenLocalLinks(out).size());
    PrintRow(r);
    return r;
}

}  // namespace

// Generates the site, serves it, and runs each tool in turn against the same start page. The
// runner is looked for beside this benchmark's own binary.
int main(int, char** argv) {
    const std::filesystem::path bin = std::filesystem::absolute(argv[0]).parent_path();
    testsupport::TempDir dir;
    testsupport::TSiteShape shape;
    shape.Sections = 20;
    shape.PagesPerSection = 33;
    shape.Images = 2000;
    const auto site = testsupport::GenerateSite(dir.File("site"), shape);
    testsupport::TNginxServer server(dir.File("site"), site.NginxExtra);
    std::string error;
    // Without a server no tool can be measured, so the benchmark stops with exit 1.
    if (!server.Start(&error)) {
        std::fprintf(stderr, "bench_crawl: %s\n", error.c_str());
        return 1;
    }
    const std::string start = server.Origin() + "/index.html";
    std::printf("site: %d pages, %d files, %zu reachable, %zu missing, served at %s\n",
                site.PageCount, site.FileCount, site.Reachable.size(), site.Missing.size(),
                server.Origin().c_str());

    // The header uses the same column widths as PrintRow, so the rows line up under it.
    std::printf("\n%-20s %10s %12s %12s %8s %8s %6s\n", "tool", "wall (s)", "files/s", "peak (MB)",
                "files", "broken", "exit");
    std::vector<TResult> results;
    // The runner is measured twice, with 1 and with 8 connections. Each run gets its own folder
    // and a project file, written before the run. The child opens that file as "site.pro",
    // relative to the working folder that RunTool sets to `out`.
    for (int connections : {1, 8}) {
        const std::string name = "brannock-" + std::to_string(connections);
        const auto out = dir.Path() / name;
        std::filesystem::create_directories(out);
        core::TParamProObj params;
        params.SetProjectFile((out / "site.pro").string());
        params.DownloadFolder = (out / "copy").string() + "/";
        params.Connections = connections;
        params.LevelLimit = 0;
        params.Retries = 0;
        params.Write();
        results.push_back(RunTool(name, {(bin / "brannock-cli").string(), "site.pro", start}, out));
    }
    // The other mirroring tools run only when the shell finds them; a missing tool simply has no
    // row.
    if (Exists("wget")) {
        results.push_back(
            RunTool("wget -r -k -p",
                    {"wget", "-r", "-l", "inf", "-k", "-p", "-nv", "-e", "robots=off", start},
                    dir.Path() / "wget"));
    }
    if (Exists("wget2")) {
        results.push_back(RunTool(
            "wget2 (8 threads)",
            {"wget2", "-r", "-l", "inf", "-k", "-p", "--max-threads=8", "--robots=off", start},
            dir.Path() / "wget2"));
    }
    if (Exists("httrack")) {
        results.push_back(RunTool(
            "httrack (8 conn.)",
            {"httrack", start, "-O", (dir.Path() / "httrack").string(), "-c8", "-r99", "-s0", "-q"},
            dir.Path() / "httrack"));
    }

    // The broken counts include the site's own dead links. The site's count of dead links is
    // printed here, so a tool's figure can be compared with it.
    std::printf(
        "\nbroken: relative links in stored pages that name no stored file (the site has "
        "%zu dead links of its own); exit -1: stopped after %lld s\n",
        site.Missing.size(), static_cast<long long>(kToolLimit.count()));
    return 0;
}
