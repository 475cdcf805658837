// A whole crawl over kept connections: the workers hand their connections on to each other, and
// a run never holds more of them than its `Connections`.

#include <chrono>
#include <string>

#include "engine_fixture.h"
#include "support/raw_server.h"

namespace testsupport {
namespace {

using namespace std::chrono_literals;

std::string Page(const std::string& html) {
    return "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
           std::to_string(html.size()) + "\r\n\r\n" + html;
}

class TConnectionsTest : public TEngineTest {};

TEST_F(TConnectionsTest, ACrawlKeepsWithinItsConnections) {
    constexpr int kPages = 40;
    RawServer server(
        [](RawConnection& c, const std::string& request) {
            if (RawServer::Target(request) == "/index.html") {
                std::string html = "<html><body>";
                for (int i = 0; i < kPages; ++i) {
                    html += "<a href=\"p" + std::to_string(i) + ".html\">p</a> ";
                }
                c.Send(Page(html + "</body></html>"));
            } else {
                c.Send(Page("<html><body>page</body></html>"));
            }
        },
        true);
    ctl.Project.Connections = 3;
    ctl.StartList = {server.Url("/index.html")};
    ASSERT_TRUE(Run(0, 60s));
    for (int i = 0; i < kPages; ++i) {
        const core::tNodeObj* node = FindNode(server.Url("/p" + std::to_string(i) + ".html"));
        ASSERT_NE(nullptr, node) << i;
        EXPECT_EQ(core::tNodeObj::Loaded, node->State & 0x7F) << i;
    }
    // The pages, the start page and the host's root, over three connections at most.
    EXPECT_EQ(static_cast<std::size_t>(kPages + 2), server.Requests().size());
    EXPECT_GE(server.Accepted(), 1);
    EXPECT_LE(server.Accepted(), 3);
}

}  // namespace
}  // namespace testsupport
