#pragma once

// Runs an httplib server (plain or TLS) on a free loopback port for the life of the object, and
// records every request it receives before the request is routed, so a test can assert what the
// client sent as soon as the client returns. Header-only: only fetch_tests links httplib.

#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <httplib.h>

namespace testsupport {

// What one request carried, as the server parsed it.
struct TRecordedRequest {
    std::string Method;
    std::string Target;   // path and query as sent
    std::string Version;  // "HTTP/1.0"
    httplib::Headers Headers;

    bool Has(const std::string& name) const { return Headers.count(name) != 0; }
    std::string Header(const std::string& name) const {
        const auto it = Headers.find(name);
        return it == Headers.end() ? std::string() : it->second;
    }
};

class LoopbackServer {
public:
    // `routes` are registered before this; the server is stopped and joined by the destructor.
    explicit LoopbackServer(httplib::Server& routes, std::string scheme = "http")
        : svr_(routes), scheme_(std::move(scheme)) {
        svr_.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response&) {
            TRecordedRequest r{req.method, req.target, req.version, req.headers};
            std::scoped_lock lock(mu_);
            requests_.push_back(std::move(r));
            return httplib::Server::HandlerResponse::Unhandled;
        });
        port_ = svr_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { svr_.listen_after_bind(); });
        while (!svr_.is_running()) {
            std::this_thread::yield();
        }
    }
    ~LoopbackServer() {
        svr_.stop();
        thread_.join();
    }
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    int Port() const { return port_; }
    std::string Url(std::string_view path = "/") const {
        return scheme_ + "://127.0.0.1:" + std::to_string(port_) + std::string(path);
    }
    std::vector<TRecordedRequest> Requests() const {
        std::scoped_lock lock(mu_);
        return requests_;
    }

private:
    httplib::Server& svr_;
    std::string scheme_;
    int port_ = 0;
    std::thread thread_;
    mutable std::mutex mu_;
    std::vector<TRecordedRequest> requests_;  // guarded by mu_
};

}  // namespace testsupport
