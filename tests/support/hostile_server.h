#pragma once

// A loopback server for whole crawls against hostile peers: each connection runs a script that
// writes raw bytes, trickles them, stalls, or tears the connection down with a reset (RST), which
// an orderly close cannot show. Requests are routed by target, so one server holds a normal
// site and its bad pages. Header-only, POSIX sockets; every wait ends when the server is
// destroyed.

#include <cerrno>
#include <chrono>
#include <functional>
#include <map>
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

// One accepted connection, as a script sees it.
class THostileConnection {
public:
    THostileConnection(int fd, int wakeFd) : fd_(fd), wakeFd_(wakeFd) {}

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
    // Waits `ms` milliseconds; false at once when the peer closes or the server stops.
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
    // Ends the connection with a reset instead of an orderly close.
    void Reset() {
        const linger hard{1, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        ::close(fd_);
        fd_ = -1;
    }
    bool Open() const { return fd_ >= 0; }
    int Fd() const { return fd_; }

private:
    int fd_;
    int wakeFd_;
};

class THostileServer {
public:
    // Runs once per connection with the request head (request line and header lines).
    using Script = std::function<void(THostileConnection&, const std::string& request)>;

    THostileServer() {
        if (::pipe(wake_) != 0) {
            throw std::runtime_error("pipe");
        }
        listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (listen_ < 0 || ::bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::listen(listen_, 64) != 0 ||
            ::getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
            throw std::runtime_error("cannot listen on the loopback");
        }
        port_ = ntohs(addr.sin_port);
    }
    ~THostileServer() {
        const char c = 'x';
        [[maybe_unused]] const ssize_t n = ::write(wake_[1], &c, 1);  // never drained: wakes all
        if (acceptor_.joinable()) {
            acceptor_.join();
        }
        for (std::thread& t : connections_) {
            t.join();
        }
        ::close(listen_);
        ::close(wake_[0]);
        ::close(wake_[1]);
    }
    THostileServer(const THostileServer&) = delete;
    THostileServer& operator=(const THostileServer&) = delete;

    // Routes a request target (path and query as sent) to a script; register before Start.
    void Route(const std::string& target, Script script) { routes_[target] = std::move(script); }
    // An ordinary "200 OK" HTML page with its length.
    void Page(const std::string& target, const std::string& html) {
        Route(target, [html](THostileConnection& c, const std::string&) {
            c.Send("HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
                   std::to_string(html.size()) + "\r\n\r\n" + html);
        });
    }
    void Start() {
        acceptor_ = std::thread([this] { AcceptLoop(); });
    }

    std::string Url(std::string_view path = "/") const {
        return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
    }
    // How often each target was requested.
    int Count(const std::string& target) const {
        std::scoped_lock lock(mu_);
        const auto it = counts_.find(target);
        return it == counts_.end() ? 0 : it->second;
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
            if (fd >= 0) {
                connections_.emplace_back([this, fd] { Serve(fd); });
            }
        }
    }

    void Serve(int fd) {
        std::string head;
        char buf[4096];
        while (head.find("\r\n\r\n") == std::string::npos) {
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
            head.append(buf, static_cast<std::size_t>(n));
        }
        const std::size_t a = head.find(' ');
        const std::size_t b = a == std::string::npos ? a : head.find(' ', a + 1);
        const std::string target = b == std::string::npos ? "" : head.substr(a + 1, b - a - 1);
        {
            std::scoped_lock lock(mu_);
            ++counts_[target];
        }
        THostileConnection connection(fd, wake_[0]);
        const auto it = routes_.find(target);
        if (it != routes_.end()) {
            it->second(connection, head);
        } else {
            connection.Send("HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\n\r\n");
        }
        if (connection.Open()) {
            ::shutdown(fd, SHUT_WR);
            connection.Hang();  // the client reads everything before the socket goes
            ::close(fd);
        }
    }

    std::map<std::string, Script> routes_;  // fixed once Start runs
    int listen_ = -1;
    int wake_[2] = {-1, -1};
    int port_ = 0;
    std::thread acceptor_;
    std::vector<std::thread> connections_;  // touched by the acceptor, joined after it ends
    mutable std::mutex mu_;
    std::map<std::string, int> counts_;  // guarded by mu_
};

}  // namespace testsupport
