// Fetch throughput: 2,000 small pages from a loopback server, fetched by thGetUrl workers with
// 8 at a time, the way the crawl controller runs them (store, scan, hand-over). Also prints what
// a worker costs beyond the request itself: thread start, client set-up, and a worker fetch
// against a bare client fetch.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "core/params.h"
#include "core/sitemap/sitemap.h"
#include "fetch/http.h"
#include "fetch/messages.h"
#include "fetch/worker.h"

namespace {

using Clock = std::chrono::steady_clock;

// Each measured fetch asks for a different path; the server answers every one of them the same
// way.
constexpr int kPages = 2000;
constexpr int kParallel = 8;
// Four threads each accept and serve one connection at a time, so up to four requests are answered
// at once.
constexpr int kServerThreads = 4;

double Micros(Clock::duration d) {
    return std::chrono::duration<double, std::micro>(d).count();
}

// A minimal HTTP/1.0 server: every request gets the same small page, then the connection closes.
class PageServer {
public:
    // The fixed response is built once. Its Content-Length is taken from the body, so the client
    // knows where the page ends.
    PageServer() {
        body_ =
            "<html><head><title>page</title></head><body><p>A small page.</p>"
            "<a href=\"a.htm\">a</a> <a href=\"b/c.htm\">c</a> <img src=\"i.gif\"></body></html>";
        response_ = "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
                    std::to_string(body_.size()) + "\r\n\r\n" + body_;
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        // SO_REUSEADDR lets the address be bound again while earlier connections are still
        // closing.
        const int on = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        // The address is left at port 0, so the kernel picks a free loopback port, and getsockname
        // reads it back. Any failure here ends the program, because no fetch could run.
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::listen(fd_, 512) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
            std::perror("listen");
            std::exit(1);
        }
        port_ = ntohs(addr.sin_port);
        for (int i = 0; i < kServerThreads; ++i) {
            threads_.emplace_back([this] { Serve(); });
        }
    }
    // stop_ is set first, then the listening socket is shut down. On Linux this makes a blocked
    // accept return an error, so each thread sees stop_ and leaves. Only after the joins is the
    // descriptor closed.
    ~PageServer() {
        stop_ = true;
        ::shutdown(fd_, SHUT_RDWR);
        for (auto& t : threads_) {
            t.join();
        }
        ::close(fd_);
    }
    std::string Url(int i) const {
        return "http://127.0.0.1:" + std::to_string(port_) + "/p" + std::to_string(i) + ".htm";
    }

private:
    // Reads until the blank line that ends the request head, or until the peer closes. It then
    // sends the response whatever was asked; MSG_NOSIGNAL keeps a closed peer from raising
    // SIGPIPE. It half-closes for writing and drains until the client closes, so closing does not
    // reset the connection before the client has read the page.
    void Serve() {
        char buf[4096];
        while (!stop_) {
            const int c = ::accept(fd_, nullptr, nullptr);
            // A failed accept, including the one caused by shutdown, loops back to check stop_.
            if (c < 0) {
                continue;
            }
            std::string head;
            while (head.find("\r\n\r\n") == std::string::npos) {
                const ssize_t n = ::recv(c, buf, sizeof buf, 0);
                if (n <= 0) {
                    break;
                }
                head.append(buf, static_cast<std::size_t>(n));
            }
            ::send(c, response_.data(), response_.size(), MSG_NOSIGNAL);
            ::shutdown(c, SHUT_WR);
            while (::recv(c, buf, sizeof buf, 0) > 0) {
            }
            ::close(c);
        }
    }

    std::string body_;
    std::string response_;
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::vector<std::thread> threads_;
};

// Runs `count` workers with at most `parallel` at once, as the dispatch pass would.
double RunWorkers(const PageServer& server, int count, int parallel,
                  const std::shared_ptr<const core::TParamProObj>& params, core::TListObj& map) {
    // `running` counts workers started but not yet ended. It is guarded by `mu`, and each ended
    // worker frees one slot and wakes the waiting loop through `done`.
    std::mutex mu;
    std::condition_variable done;
    int running = 0;
    fetch::TDirectSink sink;
    sink.OnWorkerEnded = [&](fetch::thGetUrl&) {
        std::scoped_lock lock(mu);
        --running;
        done.notify_one();
    };
    std::vector<std::unique_ptr<fetch::thGetUrl>> workers;
    workers.reserve(static_cast<std::size_t>(count));
    // Timing starts before the first node is added, so it covers adding nodes to the map, waiting
    // for free slots and the fetches themselves.
    const auto start = Clock::now();
    for (int i = 0; i < count; ++i) {
        fetch::TrcHttp rec;
        rec.Window = &sink;
        rec.Url = server.Url(i);
        {
            // The map is locked while a node is added, because workers started earlier are given
            // the same map through SiteMap.
            core::TSiteMapLock lock(map);
            rec.Node = map.AddUrl(1, rec.Url);
            rec.Node->State = core::tNodeObj::Loading;
        }
        rec.Level = 1;
        rec.LevelLimit = 3;
        rec.Agent = params->Agent;
        // ListItem cycles through 0 to parallel-1. For example, with 8 at once, worker 10 gets 2.
        rec.ListItem = i % parallel;
        {
            // The loop blocks until fewer than `parallel` workers run. The count is raised before
            // the worker starts, so a worker that ends at once cannot push it below zero.
            std::unique_lock lock(mu);
            done.wait(lock, [&] { return running < parallel; });
            ++running;
        }
        // Every worker object is kept until the end, so that each one can be joined and its result
        // read.
        workers.push_back(std::make_unique<fetch::thGetUrl>(params, rec));
        workers.back()->SiteMap = &map;
        workers.back()->Start();
    }
    {
        std::unique_lock lock(mu);
        done.wait(lock, [&] { return running == 0; });
    }
    // The elapsed time stops once every worker has reported its end, before the joins, so joining
    // is not counted.
    const auto elapsed = Clock::now() - start;
    int failed = 0;
    for (auto& w : workers) {
        w->Join();
        failed += w->Succeeded ? 0 : 1;
    }
    if (failed != 0) {
        std::printf("  %d of %d fetches failed\n", failed, count);
    }
    return std::chrono::duration<double>(elapsed).count();
}

}  // namespace

int main() {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    // The process id in the folder name keeps two runs at the same time apart.
    const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                      ("brannock-bench-fetch-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    {
        PageServer server;
        auto params = std::make_shared<core::TParamProObj>();
        params->DownloadFolder = dir.string() + "/";
        core::TListObj map("");

        // Warm up the server, the resolver and the disk.
        RunWorkers(server, 50, kParallel, params, map);

        // Requests per second is the page count over the measured time. For example, 2,000 pages
        // in 0.5 s gives 4,000.
        const double seconds = RunWorkers(server, kPages, kParallel, params, map);
        std::printf("fetch: %d pages, %d workers at once: %.3f s, %.0f requests/s\n", kPages,
                    kParallel, seconds, kPages / seconds);

        constexpr int kReps = 500;
        auto t0 = Clock::now();
        for (int i = 0; i < kReps; ++i) {
            // This loop starts and joins an empty thread, which gives the bare cost of a thread.
            std::thread([] {}).join();
        }
        const double threadUs = Micros(Clock::now() - t0) / kReps;

        t0 = Clock::now();
        for (int i = 0; i < kReps; ++i) {
            // This loop only constructs and destroys a client, without any request.
            fetch::THttpCli cli;
        }
        const double clientUs = Micros(Clock::now() - t0) / kReps;

        t0 = Clock::now();
        for (int i = 0; i < kReps; ++i) {
            // Each pass makes one GET through a client directly and collects the body in a string.
            // There is no worker, no storing and no scanning.
            fetch::THttpCli cli;
            cli.URL = server.Url(i);
            std::string body;
            cli.OnDocData = [&body](const char* d, std::size_t n) { body.append(d, n); };
            cli.Get();
        }
        const double bareUs = Micros(Clock::now() - t0) / kReps;

        // The same number of fetches through workers, one at a time. The difference per fetch from
        // the bare GET is printed as the worker's overhead. For example, 0.25 s over 500 fetches
        // gives 500 us each.
        const double oneByOne = RunWorkers(server, kReps, 1, params, map);
        const double workerUs = oneByOne * 1e6 / kReps;

        std::printf("worker overhead: thread start+join %.1f us, client set-up %.1f us\n", threadUs,
                    clientUs);
        std::printf(
            "one at a time: bare client GET %.1f us, worker fetch %.1f us "
            "(overhead %.1f us per fetch: thread, store, scan, hand-over)\n",
            bareUs, workerUs, workerUs - bareUs);
    }
    // With the error_code overload, a failed cleanup does not throw at the end of the run.
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    curl_global_cleanup();
    return 0;
}
