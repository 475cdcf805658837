#pragma once

// A loopback TCP server whose replies are scripted byte for byte, for the misbehaviour a real
// HTTP library will not produce: no status line, lying lengths, bodies that trickle or never
// come, connections torn down with a reset. Each connection runs on its own thread: the request
// head is read and recorded, then the script runs; a server that keeps connections runs the
// script again for each further request on the connection until the script ends it. The server
// counts the connections it accepted. Header-only, POSIX sockets; every wait ends when the server
// is destroyed.

#include <cerrno>
#include <chrono>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace testsupport {

// One accepted connection, as the script sees it.
class RawConnection {
public:
    RawConnection(int fd, int wakeFd) : fd_(fd), wakeFd_(wakeFd) {}

    // Sends all bytes; false once the peer is gone or the server stops.
    bool Send(std::string_view bytes) {
        while (!bytes.empty()) {
            pollfd fds[2] = {{wakeFd_, POLLIN, 0}, {fd_, POLLOUT, 0}};
            if (::poll(fds, 2, -1) < 0 || fds[0].revents != 0) {
                return false;
            }
            const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                continue;
            }
            if (n <= 0) {
                return false;
            }
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }
    // Waits `ms` milliseconds; false at once when the peer closes or the server stops. Anything
    // the peer sends after its request is dropped.
    bool Pause(int ms) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                until - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                return true;
            }
            pollfd fds[2] = {{wakeFd_, POLLIN, 0}, {fd_, POLLIN, 0}};
            if (::poll(fds, 2, static_cast<int>(left.count())) > 0) {
                if (fds[0].revents != 0) {
                    return false;
                }
                char buf[4096];
                if (fds[1].revents != 0 && ::recv(fd_, buf, sizeof buf, MSG_DONTWAIT) <= 0) {
                    return false;
                }
            }
        }
    }
    // Sends one byte every `ms` milliseconds until all are sent; false when cut off.
    bool Trickle(std::string_view bytes, int ms) {
        for (char c : bytes) {
            if (!Send(std::string_view(&c, 1)) || !Pause(ms)) {
                return false;
            }
        }
        return true;
    }
    // Says nothing until the peer closes or the server stops.
    void Hang() {
        while (Pause(1000)) {
        }
    }
    // Ends the connection in order (FIN).
    void Close() {
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        fd_ = -1;
    }
    // Ends the connection with a reset (RST) instead of an orderly close.
    void Reset() {
        const linger hard{1, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        ::close(fd_);
        fd_ = -1;
    }
    bool Open() const { return fd_ >= 0; }

private:
    int fd_;
    int wakeFd_;
};

class RawServer {
public:
    // Runs once per connection with the request head (request line and header lines, up to and
    // including the blank line).
    using Script = std::function<void(RawConnection&, const std::string& request)>;

    // With `keepAlive` a connection serves request after request until the script closes or
    // resets it or the peer goes; without it, one request and then an orderly close.
    explicit RawServer(Script script, bool keepAlive = false)
        : script_(std::move(script)), keepAlive_(keepAlive) {
        if (::pipe(wake_) != 0) {
            throw std::runtime_error("pipe");
        }
        listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = 0;
        socklen_t len = sizeof addr;
        if (listen_ < 0 || ::bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::listen(listen_, 64) != 0 ||
            ::getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
            throw std::runtime_error("cannot listen on the loopback");
        }
        port_ = ntohs(addr.sin_port);
        acceptor_ = std::thread([this] { AcceptLoop(); });
    }

    ~RawServer() {
        const char c = 'x';
        [[maybe_unused]] const ssize_t n = ::write(wake_[1], &c, 1);  // never drained: wakes all
        acceptor_.join();
        for (std::thread& t : connections_) {
            t.join();
        }
        ::close(listen_);
        ::close(wake_[0]);
        ::close(wake_[1]);
    }
    RawServer(const RawServer&) = delete;
    RawServer& operator=(const RawServer&) = delete;

    int Port() const { return port_; }
    std::string Url(std::string_view path = "/") const {
        return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
    }
    // Connections accepted so far.
    int Accepted() const {
        std::scoped_lock lock(mu_);
        return accepted_;
    }
    // The request heads received so far, in order of arrival.
    std::vector<std::string> Requests() const {
        std::scoped_lock lock(mu_);
        return requests_;
    }

    // A script that sends `reply` and closes.
    static Script Reply(std::string reply) {
        return [reply = std::move(reply)](RawConnection& c, const std::string&) { c.Send(reply); };
    }
    // The request target ("/a?b" or an absolute URL through a proxy) of a request head.
    static std::string Target(const std::string& request) {
        const std::size_t a = request.find(' ');
        const std::size_t b = a == std::string::npos ? a : request.find(' ', a + 1);
        return b == std::string::npos ? std::string() : request.substr(a + 1, b - a - 1);
    }
    // The header lines of a request head, without the request line and the blank line.
    static std::vector<std::string> HeaderLines(const std::string& request) {
        std::vector<std::string> lines;
        std::size_t pos = request.find("\r\n");
        while (pos != std::string::npos) {
            const std::size_t next = request.find("\r\n", pos + 2);
            if (next == std::string::npos || next == pos + 2) {
                break;
            }
            lines.push_back(request.substr(pos + 2, next - pos - 2));
            pos = next;
        }
        return lines;
    }

private:
    void AcceptLoop() {
        for (;;) {
            pollfd fds[2] = {{wake_[0], POLLIN, 0}, {listen_, POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0 || fds[0].revents != 0) {
                return;
            }
            if (fds[1].revents == 0) {
                continue;
            }
            const int fd = ::accept(listen_, nullptr, nullptr);
            if (fd < 0) {
                continue;
            }
            {
                std::scoped_lock lock(mu_);
                ++accepted_;
            }
            connections_.emplace_back([this, fd] { Serve(fd); });
        }
    }

    void Serve(int fd) {
        std::string input;
        RawConnection connection(fd, wake_[0]);
        for (;;) {
            char buf[4096];
            while (input.find("\r\n\r\n") == std::string::npos) {
                pollfd fds[2] = {{wake_[0], POLLIN, 0}, {fd, POLLIN, 0}};
                if (::poll(fds, 2, -1) < 0 || fds[0].revents != 0) {
                    ::close(fd);
                    return;
                }
                const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
                if (n <= 0) {
                    ::close(fd);
                    return;
                }
                input.append(buf, static_cast<std::size_t>(n));
            }
            const std::string head = input.substr(0, input.find("\r\n\r\n") + 4);
            input.erase(0, head.size());
            {
                std::scoped_lock lock(mu_);
                requests_.push_back(head);
            }
            script_(connection, head);
            if (!keepAlive_ || !connection.Open()) {
                break;
            }
        }
        if (connection.Open()) {
            ::shutdown(fd, SHUT_WR);
            connection.Hang();  // the client reads everything before the socket goes
            ::close(fd);
        }
    }

    Script script_;
    bool keepAlive_ = false;
    int listen_ = -1;
    int wake_[2] = {-1, -1};
    int port_ = 0;
    std::thread acceptor_;
    std::vector<std::thread> connections_;  // touched by the acceptor, joined after it ends
    mutable std::mutex mu_;
    std::vector<std::string> requests_;  // guarded by mu_
    int accepted_ = 0;                   // guarded by mu_
};

// A loopback port that was bound and closed again: connecting to it is refused.
inline int ClosedPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

}  // namespace testsupport
