// Whole crawls against servers that misbehave: each bad page ends in its node's proper state,
// the crawl goes on to the good page beside it, and the process's memory stays bounded.

#include <chrono>
#include <cstdint>
#include <fstream>
#include <random>
#include <string>

#include "fetch/worker.h"

#include "engine_fixture.h"
#include "support/hostile_server.h"
#include "support/local_links.h"

namespace testsupport {
namespace {

using namespace std::chrono_literals;

constexpr std::int64_t kMB = 1024 * 1024;

// A field of /proc/self/status in bytes ("VmRSS", "VmHWM"); -1 when it cannot be read.
std::int64_t ProcStatusBytes(const std::string& field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(field + ":", 0) == 0) {
            return std::stoll(line.substr(field.size() + 1)) * 1024;
        }
    }
    return -1;
}

// Starts a new peak: VmHWM falls back to the present VmRSS. False where the kernel refuses.
bool ResetPeakMemory() {
    std::ofstream out("/proc/self/clear_refs");
    out << "5";
    out.flush();
    return static_cast<bool>(out);
}

// The growth of the process's peak memory over a stretch of work.
class TPeakGrowth {
public:
    TPeakGrowth() {
        resetWorked_ = ResetPeakMemory();
        start_ = ProcStatusBytes(resetWorked_ ? "VmRSS" : "VmHWM");
    }
    std::int64_t Bytes() const { return ProcStatusBytes("VmHWM") - start_; }

private:
    bool resetWorked_ = false;
    std::int64_t start_ = 0;
};

std::string Head(std::string_view status, std::string_view headers) {
    return "HTTP/1.0 " + std::string(status) + "\r\n" + std::string(headers) + "\r\n";
}

std::string HtmlHead(std::int64_t length) {
    return Head("200 OK",
                "Content-Type: text/html\r\nContent-Length: " + std::to_string(length) + "\r\n");
}

std::string Garbage(std::size_t size) {
    std::mt19937 random(7);
    std::string bytes(size, '\0');
    for (char& c : bytes) {
        c = static_cast<char>(random() & 0xFF);
    }
    return bytes;
}

class THostileTest : public TEngineTest {
protected:
    THostileTest() {
        ctl.Project.Retries = 0;
        ctl.Project.Connections = 2;
        ctl.TimeOutSeconds = 2;
    }

    // A site whose start page links the bad page and a good one.
    void Site(THostileServer& server) {
        server.Page("/index.html",
                    "<html><body><a href=\"bad.html\">bad</a> <a href=\"ok.html\">ok</a>"
                    "</body></html>");
        server.Page("/ok.html", "<html><body>fine</body></html>");
    }
    std::uint8_t StateOf(const THostileServer& server, const std::string& path) {
        core::tNodeObj* node = FindNode(server.Url(path));
        return node == nullptr ? 0 : static_cast<std::uint8_t>(node->State & 0x7F);
    }
};

TEST_F(THostileTest, BadPagesEndInTheirStateAndTheCrawlGoesOn) {
    const std::string body(4000, 'x');
    const std::string garbage = Garbage(200000);
    const std::string bigLine = "X-Filler: " + std::string(100 * 1024 - 20, 'h') + "\r\n";
    struct Case {
        const char* name;
        THostileServer::Script script;
        std::uint8_t state;
        std::string stored;  // the stored bytes of a Loaded page
    };
    const Case cases[] = {
        {"reset in the middle of the body",
         [&](THostileConnection& c, const std::string&) {
             c.Send(HtmlHead(100000) + std::string(20000, 'r'));
             c.Pause(100);
             c.Reset();
         },
         core::tNodeObj::Error, ""},
        {"resets before a reply", [](THostileConnection& c, const std::string&) { c.Reset(); },
         core::tNodeObj::Error, ""},
        {"closes without a reply", [](THostileConnection&, const std::string&) {},
         core::tNodeObj::Error, ""},
        {"accepts and never answers", [](THostileConnection& c, const std::string&) { c.Hang(); },
         core::tNodeObj::Error, ""},
        {"one byte per second",
         [&](THostileConnection& c, const std::string&) {
             c.Send(HtmlHead(static_cast<std::int64_t>(body.size())));
             c.Trickle(body, 1000);
         },
         core::tNodeObj::Error, ""},
        {"length larger than the body",
         [&](THostileConnection& c, const std::string&) { c.Send(HtmlHead(1000) + "<html>short"); },
         core::tNodeObj::Error, ""},
        {"announces 200 MB and sends a page",
         [&](THostileConnection& c, const std::string&) { c.Send(HtmlHead(200 * kMB) + body); },
         core::tNodeObj::Error, ""},
        {"length smaller than the body",
         [&](THostileConnection& c, const std::string&) { c.Send(HtmlHead(12) + body); },
         core::tNodeObj::Loaded, body.substr(0, 12)},
        {"redirect loop",
         [](THostileConnection& c, const std::string&) {
             c.Send(Head("301 Moved", "Location: /loop.html\r\nContent-Length: 0\r\n"));
         },
         core::tNodeObj::Error, ""},
        {"redirect loop that is not a 301 or 302",
         [](THostileConnection& c, const std::string&) {
             c.Send(Head("307 Moved", "Location: /loop307.html\r\nContent-Length: 0\r\n"));
         },
         core::tNodeObj::Error, ""},
        {"announces ten gigabytes",
         [&](THostileConnection& c, const std::string&) {
             c.Send(HtmlHead(10 * 1024 * kMB));
             while (c.Send(body)) {
             }
         },
         core::tNodeObj::Error, ""},
        {"binary garbage served as HTML",
         [&](THostileConnection& c, const std::string&) {
             c.Send(HtmlHead(static_cast<std::int64_t>(garbage.size())) + garbage);
         },
         core::tNodeObj::Loaded, garbage},
        {"a header line of 100 kB",
         [&](THostileConnection& c, const std::string&) {
             c.Send("HTTP/1.0 200 OK\r\n" + bigLine + "Content-Type: text/html\r\n\r\n" + body);
         },
         core::tNodeObj::Loaded, body},
        {"a header that never ends",
         [&](THostileConnection& c, const std::string&) {
             c.Send("HTTP/1.0 200 OK\r\n");
             for (int i = 0; i < 200 && c.Send(bigLine); ++i) {
             }
         },
         core::tNodeObj::Error, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(dir.Path() / "dl");
        THostileServer server;
        Site(server);
        server.Route("/bad.html", c.script);
        server.Route("/loop.html", [](THostileConnection& conn, const std::string&) {
            conn.Send(Head("302 Found", "Location: /bad.html\r\nContent-Length: 0\r\n"));
        });
        server.Route("/loop307.html", [](THostileConnection& conn, const std::string&) {
            conn.Send(Head("307 Moved", "Location: /bad.html\r\nContent-Length: 0\r\n"));
        });
        ctl.StartList = {server.Url("/index.html")};
        const TPeakGrowth growth;
        const auto started = std::chrono::steady_clock::now();
        ASSERT_TRUE(Run(0, 30s));
        EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
        EXPECT_EQ(c.state, StateOf(server, "/bad.html"));
        EXPECT_EQ(core::tNodeObj::Loaded, StateOf(server, "/ok.html"));
        const auto stored = StoredPage(server.Url("/bad.html"));
        if (c.state == core::tNodeObj::Loaded) {
            EXPECT_TRUE(ReadFileBytes(stored) == c.stored)
                << "stored " << ReadFileBytes(stored).size() << " bytes";
        } else {
            EXPECT_FALSE(std::filesystem::exists(stored));
        }
        EXPECT_LT(growth.Bytes(), 64 * kMB);
    }
}

// A page of 50 MB is stored whole and scanned, without the process holding many copies of it.
TEST_F(THostileTest, FiftyMegabytePageIsStoredWithoutManyCopies) {
    constexpr std::int64_t kSize = 50 * kMB;
    THostileServer server;
    Site(server);
    server.Route("/bad.html", [&](THostileConnection& c, const std::string&) {
        // Filler with a link now and then, made block by block so that the server holds no copy.
        std::string block = "<p><a href=\"ok.html\">again</a></p>";
        block += std::string(64 * 1024 - block.size(), 'f');
        c.Send(HtmlHead(kSize));
        for (std::int64_t sent = 0; sent < kSize; sent += static_cast<std::int64_t>(block.size())) {
            if (!c.Send(block)) {
                return;
            }
        }
    });
    ctl.StartList = {server.Url("/index.html")};
    ctl.TimeOutSeconds = 30;
    const TPeakGrowth growth;
    ASSERT_TRUE(Run(0, 60s));
    EXPECT_EQ(core::tNodeObj::Loaded, StateOf(server, "/bad.html"));
    EXPECT_EQ(core::tNodeObj::Loaded, StateOf(server, "/ok.html"));
    EXPECT_EQ(1, server.Count("/ok.html"));
    const auto stored = StoredPage(server.Url("/bad.html"));
    EXPECT_EQ(kSize, static_cast<std::int64_t>(std::filesystem::file_size(stored)));
    EXPECT_LT(growth.Bytes(), 4 * kSize);
}

// A body that never ends fails the fetch at the document size limit, long before the time-out,
// instead of growing until the memory runs out.
TEST_F(THostileTest, EndlessBodyStopsAtTheSizeLimit) {
    THostileServer server;
    Site(server);
    server.Route("/bad.html", [&](THostileConnection& c, const std::string&) {
        const std::string block(64 * 1024, 'e');
        c.Send(Head("200 OK", "Content-Type: text/html\r\n"));
        while (c.Send(block)) {
        }
    });
    ctl.StartList = {server.Url("/index.html")};
    ctl.TimeOutSeconds = 120;
    const TPeakGrowth growth;
    ASSERT_TRUE(Run(0, 100s));
    EXPECT_EQ(core::tNodeObj::Error, StateOf(server, "/bad.html"));
    EXPECT_EQ(core::tNodeObj::Loaded, StateOf(server, "/ok.html"));
    EXPECT_FALSE(std::filesystem::exists(StoredPage(server.Url("/bad.html"))));
    // The document grows by doubling: the old buffer and the new one meet once at the end.
    // AddressSanitizer keeps freed buffers in quarantine for a while, hence one more.
    EXPECT_LT(growth.Bytes(), 4 * fetch::kMaxDocumentBytes);
}

// A page with 10,000 links: scanned, translated and merged into the site map in one piece.
TEST_F(THostileTest, TenThousandLinks) {
    constexpr int kLinks = 10000;
    std::string html = "<html><body>";
    for (int i = 0; i < kLinks; ++i) {
        html += "<a href=\"l/" + std::to_string(i) + ".html\">" + std::to_string(i) + "</a>\n";
    }
    html += "</body></html>";
    THostileServer server;
    Site(server);
    server.Page("/bad.html", html);
    // The links are kept in the map but not fetched: both pages are start pages.
    ctl.Project.SetFlag(core::TParamProObj::FollowNewLinks, false);
    ctl.StartList = {server.Url("/bad.html"), server.Url("/ok.html")};
    const TPeakGrowth growth;
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(Run(0, 60s));
    EXPECT_LT(std::chrono::steady_clock::now() - started, 15s);
    EXPECT_EQ(core::tNodeObj::Loaded, StateOf(server, "/bad.html"));
    EXPECT_EQ(core::tNodeObj::Loaded, StateOf(server, "/ok.html"));
    core::tNodeObj* folder = FindNode(server.Url("/l/"));
    ASSERT_NE(nullptr, folder);
    EXPECT_EQ(kLinks, folder->ChildCount());
    EXPECT_EQ(0, server.Count("/l/0.html"));
    // None of the linked pages was stored: at the run's end every link leads online.
    const std::string stored = ReadFileBytes(StoredPage(server.Url("/bad.html")));
    EXPECT_TRUE(RelativeLinks(stored).empty());
    std::vector<std::string> links;
    const std::string prefix = "href=\"" + server.Url("/l/");
    for (std::size_t at = stored.find(prefix); at != std::string::npos;
         at = stored.find(prefix, at + 1)) {
        links.push_back(stored.substr(at + 6, stored.find('"', at + 6) - at - 6));
    }
    ASSERT_EQ(static_cast<std::size_t>(kLinks), links.size());
    EXPECT_EQ(server.Url("/l/0.html"), links.front());
    EXPECT_EQ(server.Url("/l/9999.html"), links.back());
    EXPECT_LT(growth.Bytes(), 64 * kMB);
}

}  // namespace
}  // namespace testsupport
