#pragma once

// Debian's nginx started on a free loopback port over a folder of files, for tests and
// benchmarks that crawl whole sites. Each instance has its own prefix folder (config, logs, pid)
// and stops its server when it dies. The access log records every request with its timing, so
// tests can check order and concurrency.

#include <string>
#include <vector>

#include <sys/types.h>

namespace testsupport {

// One line of the access log.
struct TAccessRecord {
    double EndSeconds = 0;  // when the response was complete (seconds since the epoch)
    double DurationSeconds = 0;
    std::string Method;
    std::string Target;    // the request target as sent ("/a/b.html?x=1")
    std::string Protocol;  // "HTTP/1.0"
    int Status = 0;
};

class TNginxServer {
public:
    // `root` is the folder served; `serverExtra` is inserted into the server block (locations,
    // redirects). Call Start to run it.
    TNginxServer(std::string root, std::string serverExtra = {});
    ~TNginxServer();
    TNginxServer(const TNginxServer&) = delete;
    TNginxServer& operator=(const TNginxServer&) = delete;

    // Starts nginx and waits until it accepts connections; false with a message in `error`
    // when nginx is missing or does not come up.
    bool Start(std::string* error);
    void Stop();

    int Port() const { return port_; }
    // "http://127.0.0.1:PORT"
    std::string Origin() const;
    // The access log so far, in the order nginx wrote it.
    std::vector<TAccessRecord> AccessLog() const;

private:
    std::string root_;
    std::string extra_;
    std::string prefix_;
    int port_ = 0;
    pid_t pid_ = -1;
};

// The most requests the log shows in progress at once. Each request counts from its end minus
// its duration; `slack` seconds are cut off its start, because both are rounded to
// milliseconds and back-to-back requests would otherwise seem to overlap.
int MostAtOnce(const std::vector<TAccessRecord>& log, double slack = 0.002);

// A test that needs nginx skips when it cannot start here, but fails under CI (CI=true), where
// the install step provides nginx: a suite must not pass by running nothing.
#define NGINX_START_OR_SKIP(server)          \
    do {                                     \
        std::string nginxError_;             \
        if (!(server).Start(&nginxError_)) { \
            if (::testsupport::UnderCi()) {  \
                FAIL() << nginxError_;       \
            }                                \
            GTEST_SKIP() << nginxError_;     \
        }                                    \
    } while (false)

// Whether the tests run under CI (the environment variable CI is "true").
bool UnderCi();

// The nginx binary, or empty when it is not installed.
std::string FindNginx();
// A loopback port that was free a moment ago.
int FreeLoopbackPort();

}  // namespace testsupport
