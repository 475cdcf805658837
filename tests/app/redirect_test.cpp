// Links to URLs that redirect: the copy stays browsable offline, because a stub at the old
// URL's local name sends the browser on to the document stored under the new one.

#include <filesystem>
#include <string>

#include <httplib.h>

#include "fetch/worker.h"

#include "engine_fixture.h"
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

}  // namespace
}  // namespace testsupport
