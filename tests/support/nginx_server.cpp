/*
 * Runs a private nginx for tests. Start finds the binary, makes a temporary prefix folder once per
 * instance, writes a config that listens on a free loopback port over root_ with extra_ inside the
 * server block, then forks and execs nginx in the foreground. It polls the port until a connect
 * succeeds or the child exits, and tries again with a fresh port up to five times. Stop sends
 * SIGTERM and reaps the child, and the destructor also deletes the prefix. AccessLog parses the
 * "timed" log format that the config declares, and MostAtOnce turns those records into a peak
 * concurrency count.
 */
#include "nginx_server.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

namespace {

// Each call opens its own socket and closes it again, so Start's polling leaves no connections
// behind; only a completed connect counts as up.
bool CanConnect(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) {
        return false;
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

// mkdtemp rewrites the trailing XXXXXX in place inside the string's buffer and creates that
// folder; on failure the result is empty.
std::string MakePrefix() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "brannock-nginx-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) {
        return {};
    }
    return tmpl;
}

}  // namespace

// Sweeps over start and end events, keeping a running count and its maximum. A request whose
// duration is at most `slack` gets no events at all. Example with slack 0.002: one request ends at
// 10.000 after 0.005, so it spans [9.997, 10.000]; the next ends at 10.006 after a rounded-up
// 0.006, so it spans [10.002, 10.006]. They do not overlap and the result is 1; with no slack the
// second would start at 10.000 and one at 9.999 would give 2.
int MostAtOnce(const std::vector<TAccessRecord>& log, double slack) {
    std::vector<std::pair<double, int>> events;  // (time, +1 start / -1 end)
    for (const TAccessRecord& r : log) {
        const double start = r.EndSeconds - r.DurationSeconds + slack;
        if (start < r.EndSeconds) {
            events.emplace_back(start, 1);
            events.emplace_back(r.EndSeconds, -1);
        }
    }
    // Ends sort before starts at the same time.
    std::sort(events.begin(), events.end());
    int now = 0;
    int most = 0;
    for (const auto& [time, delta] : events) {
        now += delta;
        most = std::max(most, now);
    }
    return most;
}

// Only the exact value "true" counts; "1" or "TRUE" do not.
bool UnderCi() {
    const char* ci = std::getenv("CI");
    return ci != nullptr && std::string_view(ci) == "true";
}

// Only these fixed paths are checked, in order, and PATH is not searched.
std::string FindNginx() {
    for (const char* p : {"/usr/sbin/nginx", "/usr/bin/nginx", "/usr/local/sbin/nginx"}) {
        if (::access(p, X_OK) == 0) {
            return p;
        }
    }
    return {};
}

// Binding port 0 lets the kernel choose a port. The socket is closed before returning, so the port
// is free only for the moment. The result is 0 when bind fails.
int FreeLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = 0;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
        socklen_t len = sizeof addr;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
        port = ntohs(addr.sin_port);
    }
    ::close(fd);
    return port;
}

TNginxServer::TNginxServer(std::string root, std::string serverExtra)
    : root_(std::move(root)), extra_(std::move(serverExtra)) {}

TNginxServer::~TNginxServer() {
    Stop();
    if (!prefix_.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(prefix_, ec);
    }
}

// port_ is 0 before Start and keeps the last attempted port after a failed Start.
std::string TNginxServer::Origin() const {
    return "http://127.0.0.1:" + std::to_string(port_);
}

bool TNginxServer::Start(std::string* error) {
    const std::string nginx = FindNginx();
    if (nginx.empty()) {
        *error = "nginx is not installed (scripts/install-deps installs nginx-light)";
        return false;
    }
    // The prefix is made only once, so a second Start reuses the same folder; the destructor
    // removes it.
    if (prefix_.empty()) {
        prefix_ = MakePrefix();
    }
    std::filesystem::create_directories(prefix_ + "/tmp");
    // The port is found free and then bound by nginx: another process may take it between the
    // two, so a few attempts are made.
    for (int attempt = 0; attempt < 5; ++attempt) {
        port_ = FreeLoopbackPort();
        std::ofstream conf(prefix_ + "/nginx.conf", std::ios::trunc);
        // When running as root, nginx would otherwise switch its worker to its default user; this
        // keeps the worker as root.
        if (::geteuid() == 0) {
            conf << "user root;\n";
        }
        // daemon off keeps nginx as the forked child, so waitpid and kill reach it. The php entry
        // serves .php files as HTML. The timed format writes end time, duration, the quoted
        // request line and status, in the order AccessLog reads them.
        conf << "worker_processes 1;\n"
             << "daemon off;\n"
             << "pid " << prefix_ << "/nginx.pid;\n"
             << "error_log " << prefix_ << "/error.log warn;\n"
             << "events { worker_connections 4096; }\n"
             << "http {\n"
             << "  include /etc/nginx/mime.types;\n"
             << "  types { text/html php; }\n"
             << "  default_type application/octet-stream;\n"
             << "  log_format timed '$msec $request_time \"$request\" $status';\n"
             << "  access_log " << prefix_ << "/access.log timed;\n"
             << "  client_body_temp_path " << prefix_ << "/tmp/body;\n"
             << "  proxy_temp_path " << prefix_ << "/tmp/proxy;\n"
             << "  fastcgi_temp_path " << prefix_ << "/tmp/fastcgi;\n"
             << "  uwsgi_temp_path " << prefix_ << "/tmp/uwsgi;\n"
             << "  scgi_temp_path " << prefix_ << "/tmp/scgi;\n"
             << "  keepalive_timeout 5;\n"
             << "  server {\n"
             << "    listen 127.0.0.1:" << port_ << ";\n"
             << "    root " << root_ << ";\n"
             << "    index index.html;\n"
             << extra_ << "\n"
             << "  }\n"
             << "}\n";
        conf.close();
        // Each attempt starts with an empty access log, so AccessLog only sees requests to the
        // running server.
        std::filesystem::remove(prefix_ + "/access.log");

        // If execl fails, the child exits with 127, which the parent's waitpid sees as an early
        // exit and answers with another port.
        const pid_t pid = ::fork();
        if (pid == 0) {
            const std::string conffile = prefix_ + "/nginx.conf";
            ::execl(nginx.c_str(), nginx.c_str(), "-p", prefix_.c_str(), "-c", conffile.c_str(),
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
        if (pid < 0) {
            *error = "fork failed";
            return false;
        }
        pid_ = pid;
        // Waits up to 10 seconds, checking every 10 ms.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            if (CanConnect(port_)) {
                return true;
            }
            int status = 0;
            // WNOHANG reaps an exited child without blocking; pid_ is cleared so that Stop does
            // not signal a pid that has already been reaped.
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                break;  // it exited: most likely the port was taken; try another
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // After a timeout this kills an nginx that never accepted; after the break pid_ is -1, so
        // it does nothing.
        Stop();
    }
    // After five failed attempts, the message carries nginx's own error log.
    std::ifstream log(prefix_ + "/error.log");
    std::stringstream text;
    text << log.rdbuf();
    *error = "nginx did not start: " + text.str();
    return false;
}

// pid_ at or below 0 means nothing is running, so repeated calls and calls from the destructor are
// harmless; waitpid blocks until nginx has exited.
void TNginxServer::Stop() {
    if (pid_ <= 0) {
        return;
    }
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
}

// Each line such as 12.345 0.004 "GET /a.html HTTP/1.1" 200 reads its two leading numbers, splits
// the text between the first and last double quote into method, target and protocol, and reads the
// status after the closing quote. A line without a quoted pair is skipped.
std::vector<TAccessRecord> TNginxServer::AccessLog() const {
    std::vector<TAccessRecord> records;
    std::ifstream log(prefix_ + "/access.log");
    std::string line;
    while (std::getline(log, line)) {
        TAccessRecord r;
        std::istringstream in(line);
        in >> r.EndSeconds >> r.DurationSeconds;
        const auto q1 = line.find('"');
        const auto q2 = line.rfind('"');
        if (q1 == std::string::npos || q2 <= q1) {
            continue;
        }
        std::istringstream req(line.substr(q1 + 1, q2 - q1 - 1));
        req >> r.Method >> r.Target >> r.Protocol;
        r.Status = std::atoi(line.c_str() + q2 + 1);
        records.push_back(std::move(r));
    }
    return records;
}

}  // namespace testsupport
