#pragma once

// A TCP relay on 127.0.0.1 that holds every byte for a fixed delay in each direction before
// passing it on, so loopback servers can be measured as if across a network with that round
// trip (twice the delay), bandwidth aside. A new connection's first bytes wait one round trip
// more, as behind a real TCP handshake. Each relayed connection has a thread per direction
// for reading and one for writing; the relay stops all of them when it dies.

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace testsupport {

class TLatencyRelay {
public:
    // Forwards connections to 127.0.0.1:`targetPort`, delaying each direction by `delayMs`.
    TLatencyRelay(int targetPort, int delayMs);
    ~TLatencyRelay();
    TLatencyRelay(const TLatencyRelay&) = delete;
    TLatencyRelay& operator=(const TLatencyRelay&) = delete;

    int Port() const { return port_; }
    // Connections accepted so far.
    int Accepted() const { return accepted_.load(); }

private:
    struct TPipe;
    void AcceptLoop();

    int targetPort_;
    int delayMs_;
    int listen_ = -1;
    int wake_[2] = {-1, -1};
    int port_ = 0;
    std::atomic<int> accepted_{0};
    std::thread acceptor_;
    std::mutex mu_;
    std::vector<std::unique_ptr<TPipe>> pipes_;  // guarded by mu_
};

}  // namespace testsupport
