// Links to URLs that redirect: the copy stays browsable offline, because a stub at the old
// URL's local name sends the browser on to the document stored under the new one.

#include <filesystem>
#include <string>

#include <httplib.h>

#include "fetch/worker.h"

#include "engine_fixture.h"
#include "support/certificate.h"
#include "support/local_links.h"
#include "support/loopback_server.h"

namespace testsupport {
namespace {

class TRedirectTest : public TEngineTest {
protected:
    void Page(const std::string& path, const std::string& body) {
        routes.Get(path, [body](const httplib::Request&, httplib::Response& res) {
            res.set_content("<html><body>" + body + "</body></html>", "text/html");
        });
    }
    void Moved(const std::string& path, int status, const std::string& to) {
        routes.Get(path, [status, to](const httplib::Request&, httplib::Response& res) {
            res.status = status;
            res.set_header("Location", to);
        });
    }

    httplib::Server routes;
};

TEST_F(TRedirectTest, LinksToRedirectedUrlsWorkOffline) {
    Page("/index.html",
         "<a href=\"old.html\">old</a> <a href=\"gone\">gone</a> "
         "<a href=\"deep/a/b.html\">deep</a> <a href=\"docs\">docs</a> "
         "<a href=\"docs/index.htm\">docs index</a> <a href=\"ok.html\">ok</a>");
    Moved("/old.html", 301, "/sec0/index.html");
    Moved("/gone", 302, "/sec0/other.html");
    Moved(R"(/deep/a/b\.html)", 301, "/top%20page.html");
    // "docs" is stored as docs/index.htm, the name of a real page: the stub must not replace it.
    Moved("/docs", 301, "/sec0/other.html");
    Page("/docs/index.htm", "real docs");
    Page("/sec0/index.html", "<a href=\"../index.html\">home</a> <a href=\"other.html\">o</a>");
    Page("/sec0/other.html", "other");
    Page("/top page.html", "top");
    Page("/ok.html", "ok");
    LoopbackServer server(routes);
    ctl.StartList = {server.Url("/index.html")};
    // Several workers, so the stub of "docs" and the real docs/index.htm race for that name.
    ctl.Project.Connections = 4;
    ASSERT_TRUE(Run(0));

    for (const char* path :
         {"/index.html", "/sec0/index.html", "/sec0/other.html", "/ok.html", "/docs/index.htm"}) {
        SCOPED_TRACE(path);
        core::tNodeObj* node = FindNode(server.Url(path));
        ASSERT_NE(nullptr, node);
        EXPECT_NE(0, node->State & core::tNodeObj::Loaded);
    }
    struct Case {
        const char* from;
        const char* storedTo;
    };
    const Case stubs[] = {
        {"/old.html", "/sec0/index.html"},
        {"/gone", "/sec0/other.html"},
        {"/deep/a/b.html", "/top%20page.html"},
    };
    for (const Case& c : stubs) {
        SCOPED_TRACE(c.from);
        const std::string stub = ReadFileBytes(StoredPage(server.Url(c.from)));
        EXPECT_TRUE(fetch::IsRedirectStub(stub)) << stub;
        EXPECT_NE(std::string::npos, stub.find("http-equiv=\"refresh\"")) << stub;
        const std::vector<std::string> links = RelativeLinks(stub);
        ASSERT_EQ(1u, links.size()) << stub;
        const auto target = (StoredPage(server.Url(c.from)).parent_path() / PercentDecode(links[0]))
                                .lexically_normal();
        EXPECT_EQ(StoredPage(server.Url(c.storedTo)).lexically_normal(), target);
    }
    EXPECT_NE(std::string::npos,
              ReadFileBytes(StoredPage(server.Url("/docs/index.htm"))).find("real docs"));

    for (const TBrokenLink& b : BrokenLocalLinks(dir.Path() / "dl")) {
        ADD_FAILURE() << b.Page << " has a broken link " << b.Link;
    }
}

// An httplib server on a fixed port of the loopback, for the life of the object. The port is
// bound exclusively, so a port in use is reported instead of shared.
class TFixedPortServer {
public:
    TFixedPortServer(httplib::Server& routes, int port) : svr_(routes) {
        svr_.set_socket_options([](int fd) {
            const int yes = 1;
            setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        });
        if (!svr_.bind_to_port("127.0.0.1", port)) {
            return;
        }
        bound_ = true;
        thread_ = std::thread([this] { svr_.listen_after_bind(); });
        while (!svr_.is_running()) {
            std::this_thread::yield();
        }
    }
    ~TFixedPortServer() {
        if (bound_) {
            svr_.stop();
            thread_.join();
        }
    }
    TFixedPortServer(const TFixedPortServer&) = delete;
    TFixedPortServer& operator=(const TFixedPortServer&) = delete;
    bool Bound() const { return bound_; }

private:
    httplib::Server& svr_;
    bool bound_ = false;
    std::thread thread_;
};

// A site served over HTTPS on 443, and plain HTTP on 80 of the same host that sends every
// request there, as nearly every real site does. The ports are the default ones because a port
// is part of the host: only then are both one host for the scope rules.
class THttpsSiteTest : public TEngineTest {
protected:
    void SetUp() override {
        // A TLS write to a peer that has gone must fail, not end the process.
        std::signal(SIGPIPE, SIG_IGN);
        ASSERT_TRUE(MakeSelfSignedCertificate(keys));
        tls = std::make_unique<httplib::SSLServer>(keys.File("cert.pem").c_str(),
                                                   keys.File("key.pem").c_str());
        ASSERT_TRUE(tls->is_valid());
        auto page = [this](const std::string& path, const std::string& body) {
            tls->Get(path, [body](const httplib::Request&, httplib::Response& res) {
                res.set_content("<html><body>" + body + "</body></html>", "text/html");
            });
        };
        page("/",
             "<a href=\"a.html\">a</a> <a href=\"sec/b.html\">b</a> "
             "<a href=\"http://127.0.0.1/sec/c.html\">c over http</a> <img src=\"img/logo.gif\">");
        page("/a.html", "<a href=\"/\">home</a> <a href=\"sec/\">sec</a>");
        page("/sec/", "<a href=\"b.html\">b</a>");
        page("/sec/b.html", "<a href=\"../\">home</a> <a href=\"c.html\">c</a>");
        page("/sec/c.html", "<a href=\"https://127.0.0.1/a.html\">a</a>");
        tls->Get("/img/logo.gif", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("GIF89a", "image/gif");
        });
        plain.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
            ++plainRequests;
            res.status = 301;
            res.set_header("Location", "https://127.0.0.1" + req.path);
        });
        tlsRunner = std::make_unique<TFixedPortServer>(*tls, 443);
        plainRunner = std::make_unique<TFixedPortServer>(plain, 80);
        if (!tlsRunner->Bound() || !plainRunner->Bound()) {
            GTEST_SKIP() << "ports 80 and 443 of 127.0.0.1 are in use or not permitted here";
        }
        fetch::SetExtraCaFile(keys.File("cert.pem"));
    }
    void TearDown() override { fetch::SetExtraCaFile(""); }

    TempDir keys;
    std::unique_ptr<httplib::SSLServer> tls;
    httplib::Server plain;
    std::atomic<int> plainRequests{0};
    std::unique_ptr<TFixedPortServer> tlsRunner;
    std::unique_ptr<TFixedPortServer> plainRunner;
};

TEST_F(THttpsSiteTest, PlainStartThatMovesToHttpsGivesACompleteCopy) {
    ctl.Project.TimeoutSeconds = 10;
    ctl.TimeOutSeconds = 10;
    for (const char* start : {"http://127.0.0.1/", "127.0.0.1"}) {
        SCOPED_TRACE(start);
        std::filesystem::remove_all(dir.Path() / "dl");
        plainRequests = 0;
        ctl.StartList = {start};
        ASSERT_TRUE(Run(0));
        EXPECT_GT(plainRequests.load(), 0);
        for (const char* path : {"/", "/a.html", "/sec/", "/sec/b.html", "/sec/c.html"}) {
            SCOPED_TRACE(path);
            const std::string url = std::string("https://127.0.0.1") + path;
            core::tNodeObj* node = FindNode(url);
            ASSERT_NE(nullptr, node);
            EXPECT_NE(0, node->State & core::tNodeObj::Loaded);
            EXPECT_TRUE(std::filesystem::is_regular_file(StoredPage(url))) << StoredPage(url);
        }
        EXPECT_TRUE(std::filesystem::is_regular_file(dir.Path() / "dl/127.0.0.1/img/logo.gif"));
        for (const TBrokenLink& b : BrokenLocalLinks(dir.Path() / "dl")) {
            ADD_FAILURE() << b.Page << " has a broken link " << b.Link;
        }
    }
}

}  // namespace
}  // namespace testsupport
