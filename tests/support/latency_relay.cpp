/*
 * Relays loopback connections with a fixed delay using threads. An acceptor thread waits on the
 * listener and a wake pipe, connects each client to the target port and wraps the pair in a TPipe.
 * Each TPipe runs two TDirection objects: a reader thread queues chunks stamped with their due
 * time, and a writer thread sleeps until the front chunk is due and sends it. Pipes are kept until
 * the relay is destroyed; then the acceptor is woken and joined and every pipe is torn down.
 */
#include "latency_relay.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <stdexcept>
#include <string>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace testsupport {

namespace {

using Clock = std::chrono::steady_clock;

// Bytes read from one socket, waiting until their time to be written to the other; an empty
// chunk is the end of that direction.
struct TChunk {
    Clock::time_point Due;
    std::string Bytes;
};

class TDirection {
public:
    // `firstExtraMs` is added to the delay of the first bytes only.
    TDirection(int from, int to, int delayMs, int firstExtraMs)
        : from_(from), to_(to), delay_(delayMs), firstExtra_(firstExtraMs) {}

    void Start() {
        reader_ = std::thread([this] { Read(); });
        writer_ = std::thread([this] { Write(); });
    }
    void Join() {
        reader_.join();
        writer_.join();
    }
    void Stop() {
        std::scoped_lock lock(mu_);
        stopped_ = true;
        cv_.notify_all();
    }

private:
    // The due time is taken when the bytes are read. firstExtra_ is cleared after the first push,
    // so with a delay of 50 and an extra of 100 the first chunk waits 150 ms and later ones 50 ms;
    // an end marker that comes first pays the extra too.
    void Push(std::string bytes) {
        std::scoped_lock lock(mu_);
        queue_.push_back({Clock::now() + delay_ + firstExtra_, std::move(bytes)});
        firstExtra_ = std::chrono::milliseconds(0);
        cv_.notify_all();
    }
    void Read() {
        char buf[65536];
        for (;;) {
            const ssize_t n = ::recv(from_, buf, sizeof buf, 0);
            if (n <= 0) {
                Push(std::string());
                return;
            }
            Push(std::string(buf, static_cast<std::size_t>(n)));
        }
    }
    void Write() {
        for (;;) {
            TChunk chunk;
            {
                std::unique_lock lock(mu_);
                // Stopping wins over queued bytes: once stopped_ is set, the writer returns
                // without sending what is left.
                cv_.wait(lock, [this] { return stopped_ || !queue_.empty(); });
                if (stopped_) {
                    return;
                }
                const Clock::time_point due = queue_.front().Due;
                // Sleeps until the front chunk is due; with a predicate, wait_until returns true
                // only if stopped_ was set, and false at the deadline otherwise.
                if (cv_.wait_until(lock, due, [this] { return stopped_; })) {
                    return;
                }
                chunk = std::move(queue_.front());
                queue_.pop_front();
            }
            // The end marker shuts down the write side, which passes the end on to the peer, and
            // ends the writer.
            if (chunk.Bytes.empty()) {
                ::shutdown(to_, SHUT_WR);
                return;
            }
            std::string_view rest = chunk.Bytes;
            while (!rest.empty()) {
                const ssize_t n = ::send(to_, rest.data(), rest.size(), MSG_NOSIGNAL);
                // When the peer takes no more, shutting down reading on the source ends this
                // direction's reader as well.
                if (n <= 0) {
                    ::shutdown(from_, SHUT_RD);
                    return;
                }
                rest.remove_prefix(static_cast<std::size_t>(n));
            }
        }
    }

    int from_;
    int to_;
    std::chrono::milliseconds delay_;
    std::chrono::milliseconds firstExtra_;  // guarded by mu_
    std::thread reader_;
    std::thread writer_;
    std::mutex mu_;
    std::condition_variable cv_;
    std::deque<TChunk> queue_;  // guarded by mu_
    bool stopped_ = false;      // guarded by mu_
};

int ConnectLoopback(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Turns off Nagle's algorithm so small writes go out at once and only the relay's delay holds
// them.
void NoDelay(int fd) {
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

}  // namespace

struct TLatencyRelay::TPipe {
    TPipe(int client, int server, int delayMs)
        : Client(client),
          Server(server),
          // The loopback handshake is instant; a real one costs a round trip before the
          // client's first bytes can leave, which the first bytes pay here instead.
          Up(client, server, delayMs, 2 * delayMs),
          Down(server, client, delayMs, 0) {
        Up.Start();
        Down.Start();
    }
    // Shutting both sockets down first makes the readers' blocking recv return, and Stop then
    // wakes the writers. Only after both joins are the sockets closed, so no thread touches a
    // descriptor after it is freed.
    ~TPipe() {
        ::shutdown(Client, SHUT_RDWR);
        ::shutdown(Server, SHUT_RDWR);
        Up.Stop();
        Down.Stop();
        Up.Join();
        Down.Join();
        ::close(Client);
        ::close(Server);
    }
    int Client;
    int Server;
    TDirection Up;
    TDirection Down;
};

TLatencyRelay::TLatencyRelay(int targetPort, int delayMs)
    : targetPort_(targetPort), delayMs_(delayMs) {
    // The wake pipe lets the destructor interrupt the acceptor's poll, which has no timeout.
    if (::pipe(wake_) != 0) {
        throw std::runtime_error("pipe");
    }
    listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    // Port zero in addr lets bind pick a free loopback port, which getsockname reads back.
    if (listen_ < 0 || ::bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listen_, 256) != 0 ||
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        throw std::runtime_error("cannot listen on the loopback");
    }
    port_ = ntohs(addr.sin_port);
    acceptor_ = std::thread([this] { AcceptLoop(); });
}

TLatencyRelay::~TLatencyRelay() {
    const char c = 'x';
    [[maybe_unused]] const ssize_t n = ::write(wake_[1], &c, 1);
    // The acceptor is joined before pipes_ is cleared so it cannot add a pipe afterwards. Clearing
    // runs each TPipe destructor, which stops and joins that pipe's four threads.
    acceptor_.join();
    {
        std::scoped_lock lock(mu_);
        pipes_.clear();
    }
    ::close(listen_);
    ::close(wake_[0]);
    ::close(wake_[1]);
}

void TLatencyRelay::AcceptLoop() {
    for (;;) {
        pollfd fds[2] = {{wake_[0], POLLIN, 0}, {listen_, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0 || fds[0].revents != 0) {
            return;
        }
        if (fds[1].revents == 0) {
            continue;
        }
        const int client = ::accept(listen_, nullptr, nullptr);
        if (client < 0) {
            continue;
        }
        // Counted as soon as it is accepted, even if the target then refuses and the client is
        // closed.
        ++accepted_;
        const int server = ConnectLoopback(targetPort_);
        if (server < 0) {
            ::close(client);
            continue;
        }
        NoDelay(client);
        NoDelay(server);
        std::scoped_lock lock(mu_);
        pipes_.push_back(std::make_unique<TPipe>(client, server, delayMs_));
    }
}

}  // namespace testsupport
