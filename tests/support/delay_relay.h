#pragma once

// A TCP relay on a free loopback port that passes every connection on to an upstream port and
// holds each chunk of bytes, in each direction, for a fixed delay: a server far away, for tests
// that need a crawl slow enough to be interrupted at chosen moments. One thread serves every
// connection and each is closed as soon as both its ends are, so a crawl of thousands of
// connections holds no more threads or descriptors than it has connections open (the latency
// relay keeps every connection's threads until it dies). It counts connections and those open.

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace testsupport {

class TDelayRelay {
public:
    TDelayRelay(int upstreamPort, std::chrono::milliseconds delay);
    ~TDelayRelay();
    TDelayRelay(const TDelayRelay&) = delete;
    TDelayRelay& operator=(const TDelayRelay&) = delete;

    // Binds and starts serving; false with a message when the port cannot be had.
    bool Start(std::string* error);
    int Port() const { return port_; }
    // "http://127.0.0.1:PORT"
    std::string Origin() const;
    // Connections accepted so far, and those not yet closed.
    int Accepted() const { return accepted_.load(); }
    int Open() const { return open_.load(); }

private:
    void Serve();

    int upstream_;
    std::chrono::milliseconds delay_;
    int listen_ = -1;
    int wake_[2] = {-1, -1};
    int port_ = 0;
    std::atomic<int> accepted_{0};
    std::atomic<int> open_{0};
    std::thread thread_;
};

}  // namespace testsupport
