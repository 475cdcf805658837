/*
 * Relays loopback TCP connections to an upstream port through one thread that polls every socket,
 * stamps each chunk it reads with a due time of read time plus the delay, and writes chunks out in
 * order once they are due. Start binds the listener and the wake pipe, then runs Serve on the
 * thread. The destructor writes one byte to the wake pipe, the only thing that makes Serve return,
 * and joins before closing descriptors. A connection is dropped when a send fails or when both
 * directions have passed on their end, and the accepted and open counters are atomics read from
 * other threads.
 */
#include "delay_relay.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <memory>
#include <utility>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace testsupport {

namespace {

using Clock = std::chrono::steady_clock;

// One direction of a connection: chunks read from `from`, due for `to` after the delay. An
// empty chunk stands for the end of the stream, which is passed on late like the bytes.
struct TPipe {
    int from = -1;
    int to = -1;
    // Ordered by due time, because each chunk's stamp is a read time that only grows plus the same
    // delay; the sender relies on this and looks only at the front.
    std::deque<std::pair<Clock::time_point, std::string>> chunks;
    bool ended = false;  // the end was read
    bool shut = false;   // the end was passed on
};

// Owns both sockets: up.from is the client and up.to the server, so the destructor's two closes
// also cover down's descriptors.
struct TConn {
    TPipe up;    // client to server
    TPipe down;  // server to client
    // Set when a send fails; from then on nothing more is sent in either direction, and the
    // connection is dropped at the end of the round.
    bool broken = false;
    ~TConn() {
        ::close(up.from);
        ::close(up.to);
    }
};

int ConnectUpstream(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        if (fd >= 0) {
            ::close(fd);
        }
        return -1;
    }
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

// Retries on EINTR until every byte is out; returns false on any other error or a zero-byte send.
// MSG_NOSIGNAL turns a write to a closed peer into an error instead of SIGPIPE.
bool SendAll(int fd, const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

TDelayRelay::TDelayRelay(int upstreamPort, std::chrono::milliseconds delay)
    : upstream_(upstreamPort), delay_(delay) {}

TDelayRelay::~TDelayRelay() {
    if (thread_.joinable()) {
        const char byte = 1;
        [[maybe_unused]] const auto n = ::write(wake_[1], &byte, 1);
        thread_.join();
    }
    for (const int fd : {listen_, wake_[0], wake_[1]}) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
}

std::string TDelayRelay::Origin() const {
    return "http://127.0.0.1:" + std::to_string(port_);
}

bool TDelayRelay::Start(std::string* error) {
    // The address keeps port zero, so bind takes a free loopback port and getsockname reads it
    // back. The socket is non-blocking so the accept loop in Serve can drain it until accept
    // fails.
    listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (listen_ < 0 ||
        ::bind(listen_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listen_, 128) != 0 ||
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len) != 0 ||
        ::pipe2(wake_, O_CLOEXEC) != 0) {
        if (error != nullptr) {
            *error = std::string("delay relay: ") + std::strerror(errno);
        }
        return false;
    }
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { Serve(); });
    return true;
}

void TDelayRelay::Serve() {
    std::vector<std::unique_ptr<TConn>> conns;
    std::vector<pollfd> fds;
    std::vector<TPipe*> readers;  // the pipe each polled socket feeds, after the first two
    std::string buf(64 * 1024, '\0');
    for (;;) {
        // Rebuilt every round: slot 0 is the wake pipe, slot 1 the listener, and each later slot i
        // matches readers[i - 2]. Pipes whose end has been read are no longer polled.
        fds.assign({{wake_[0], POLLIN, 0}, {listen_, POLLIN, 0}});
        readers.clear();
        auto wait = std::chrono::milliseconds(200);
        const auto now = Clock::now();
        for (const auto& c : conns) {
            for (TPipe* p : {&c->up, &c->down}) {
                if (!p->ended) {
                    fds.push_back({p->from, POLLIN, 0});
                    readers.push_back(p);
                }
                if (!p->chunks.empty()) {
                    // The wait is at most 200 ms, shortened to the earliest due chunk, rounded up
                    // and never below zero: a front chunk due in 37.2 ms gives 38, an overdue one
                    // gives 0.
                    const auto due =
                        std::chrono::ceil<std::chrono::milliseconds>(p->chunks.front().first - now);
                    wait = std::clamp(due, std::chrono::milliseconds(0), wait);
                }
            }
        }
        ::poll(fds.data(), fds.size(), static_cast<int>(wait.count()));
        // Any event on the wake pipe, hang-up included, ends the thread; connections still held
        // are closed when conns is destroyed.
        if (fds[0].revents != 0) {
            return;
        }
        if ((fds[1].revents & POLLIN) != 0) {
            for (;;) {
                const int client = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
                if (client < 0) {
                    break;
                }
                const int server = ConnectUpstream(upstream_);
                // When the upstream refuses, the client is closed and not counted.
                if (server < 0) {
                    ::close(client);
                    continue;
                }
                auto c = std::make_unique<TConn>();
                c->up.from = client;
                c->up.to = server;
                c->down.from = server;
                c->down.to = client;
                conns.push_back(std::move(c));
                ++accepted_;
                ++open_;
            }
        }
        // One time serves the whole round, so chunks read together fall due together.
        const auto readAt = Clock::now();
        for (std::size_t i = 2; i < fds.size(); ++i) {
            if (fds[i].revents == 0) {
                continue;
            }
            TPipe* p = readers[i - 2];
            const ssize_t n = ::recv(p->from, buf.data(), buf.size(), 0);
            // Any other error is treated like a zero read: it marks the end of the stream and is
            // queued as an empty chunk.
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
                continue;
            }
            p->chunks.emplace_back(readAt + delay_,
                                   n > 0 ? buf.substr(0, static_cast<std::size_t>(n)) : "");
            p->ended = n <= 0;
        }
        const auto sendAt = Clock::now();
        for (const auto& c : conns) {
            for (TPipe* p : {&c->up, &c->down}) {
                // Sends every chunk already due, in order; the chunk is popped even when its send
                // failed.
                while (!c->broken && !p->chunks.empty() && p->chunks.front().first <= sendAt) {
                    if (p->chunks.front().second.empty()) {
                        ::shutdown(p->to, SHUT_WR);
                        p->shut = true;
                    } else if (!SendAll(p->to, p->chunks.front().second)) {
                        c->broken = true;
                    }
                    p->chunks.pop_front();
                }
            }
        }
        // A connection is finished once it broke or its end has gone out in both directions.
        // Finished ones are counted before being erased, and erasing runs the destructor that
        // closes both sockets.
        const auto done = [](const std::unique_ptr<TConn>& c) {
            return c->broken || (c->up.shut && c->down.shut);
        };
        const auto gone = std::count_if(conns.begin(), conns.end(), done);
        conns.erase(std::remove_if(conns.begin(), conns.end(), done), conns.end());
        open_ -= static_cast<int>(gone);
    }
}

}  // namespace testsupport
