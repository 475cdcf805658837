#pragma once

// A loopback server for whole crawls against hostile peers: requests are routed by target to
// scripts over raw connections, so one server holds a normal site and its bad pages.

#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "support/raw_server.h"

namespace testsupport {

using THostileConnection = RawConnection;

class THostileServer {
public:
    using Script = RawServer::Script;

    // Routes a request target (path and query as sent) to a script; unknown targets get a 404.
    void Route(const std::string& target, Script script) {
        std::scoped_lock lock(mu_);
        routes_[target] = std::move(script);
    }
    // An ordinary "200 OK" HTML page with its length.
    void Page(const std::string& target, const std::string& html) {
        Route(target, [html](RawConnection& c, const std::string&) {
            c.Send("HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
                   std::to_string(html.size()) + "\r\n\r\n" + html);
        });
    }

    std::string Url(std::string_view path = "/") const { return server_.Url(path); }
    // How often each target was requested.
    int Count(const std::string& target) const {
        std::scoped_lock lock(mu_);
        const auto it = counts_.find(target);
        return it == counts_.end() ? 0 : it->second;
    }

private:
    void Serve(RawConnection& connection, const std::string& request) {
        const std::string target = RawServer::Target(request);
        Script script;
        {
            std::scoped_lock lock(mu_);
            ++counts_[target];
            const auto it = routes_.find(target);
            if (it != routes_.end()) {
                script = it->second;
            }
        }
        if (script) {
            script(connection, request);
        } else {
            connection.Send("HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\n\r\n");
        }
    }

    mutable std::mutex mu_;
    std::map<std::string, Script> routes_;  // guarded by mu_
    std::map<std::string, int> counts_;     // guarded by mu_
    // Last, so it is stopped (joining its connections) before the routes go.
    RawServer server_{[this](RawConnection& c, const std::string& request) { Serve(c, request); }};
};

}  // namespace testsupport
