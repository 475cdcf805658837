/*
 * Tests the HTTP client and its header parser against local servers: a raw server that replies
 * with scripted bytes and records every request text, and a loopback server built from httplib
 * routes. A recorder turns the client's data, state, header-end and cookie events into fields, so
 * each test runs Get and then compares what the server received with the events the client raised.
 * Connection pools shared by several clients show reuse of kept connections, retry on a lost one,
 * the capacity limit, and that logins stay with their host. Other tests cover aborts, certificate
 * checks, relocations and the decoding of compressed bodies.
 */
#include "fetch/http.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/certificate.h"
#include "support/compress.h"
#include "support/loopback_server.h"
#include "support/raw_server.h"
#include "support/tempdir.h"

namespace fetch {
namespace {

using testsupport::LoopbackServer;
using testsupport::RawConnection;
using testsupport::RawServer;

// A client with every event recorded.
struct TRecorder {
    THttpCli cli;
    std::string body;
    std::vector<int> states;
    int headerEnds = 0;
    std::vector<int> headerStatuses;
    std::vector<std::string> cookies;

    // The handlers capture this, so a recorder must stay where it was built while its client runs;
    // the state handler reads the client's state at the moment each change is reported.
    TRecorder() {
        cli.OnDocData = [this](const char* data, std::size_t n) { body.append(data, n); };
        cli.OnStateChange = [this] { states.push_back(cli.State()); };
        // Counts header events, one per received response including each relocation, and keeps the
        // status the client held at that moment.
        cli.OnHeaderEnd = [this] {
            ++headerEnds;
            headerStatuses.push_back(cli.StatusCode);
        };
        cli.OnCookie = [this](std::string_view v) { cookies.emplace_back(v); };
    }
};

// The blank line ends the head, so each header line must bring its own \r\n; with no headers, the
// status line is followed directly by the blank line.
std::string Response(std::string_view statusLine, std::string_view headers, std::string_view body) {
    return std::string(statusLine) + "\r\n" + std::string(headers) + "\r\n" + std::string(body);
}

// A response that leaves the connection open for the next request.
std::string KeptResponse(std::string_view body, std::string_view headers = {}) {
    // Content-Length tells the client where the body ends, so the connection can carry the next
    // request.
    return Response(
        "HTTP/1.1 200 OK",
        "Content-Length: " + std::to_string(body.size()) + "\r\n" + std::string(headers), body);
}

// The exact line every request carries; the tests compare whole header lines against it.
std::string AcceptEncodingLine() {
    return "Accept-Encoding: gzip, deflate, br";
}

using testsupport::Compress;

TEST(HttpHeadTest, ParsePureFunctions) {
    struct DateCase {
        const char* text;
        std::int64_t seconds;  // unix time; -1: not a date
    };
    // The three date formats and a numeric zone offset all give the same instant, and a leap day
    // is valid. A day the month lacks, an hour past 23, or text that is not a full date gives 0.
    const DateCase dates[] = {
        {"Sun, 06 Nov 1994 08:49:37 GMT", 784111777},
        {"Sunday, 06-Nov-94 08:49:37 GMT", 784111777},
        {"Sun Nov  6 08:49:37 1994", 784111777},
        {"Sun, 06 Nov 1994 10:49:37 +0200", 784111777},
        {"Thu, 29 Feb 2024 23:59:59 GMT", 1709251199},
        {"Fri, 30 Feb 2024 10:00:00 GMT", -1},
        {"Sun, 06 Nov 1994 25:00:00 GMT", -1},
        {"yesterday", -1},
        {"", -1},
        {"06 Nov 1994", -1},
    };
    for (const DateCase& c : dates) {
        SCOPED_TRACE(c.text);
        const core::TDateTime d = ParseHttpDate(c.text);
        if (c.seconds < 0) {
            EXPECT_EQ(0, d);
        } else {
            EXPECT_EQ(c.seconds, core::DateTimeToUnix(d));
        }
    }

    struct LengthCase {
        const char* text;
        std::int64_t want;
    };
    // Blanks around the number are allowed. A sign, trailing text, empty text or a value too large
    // for 64 bits gives 0, while values beyond 32 bits are kept.
    const LengthCase lengths[] = {
        {"1234", 1234},
        {" 7 ", 7},
        {"abc", 0},
        {"12abc", 0},
        {"-5", 0},
        {"", 0},
        {"99999999999999999999999", 0},
        {"5000000000", 5000000000},
    };
    for (const LengthCase& c : lengths) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.want, ParseContentLength(c.text));
    }

    struct StatusCase {
        const char* line;
        bool ok;
        int code;
        const char* reason;
    };
    // The line must start with HTTP/ and a version, followed by exactly three digits; the reason
    // may be missing, and the line break is not part of it.
    const StatusCase statuses[] = {
        {"HTTP/1.0 200 OK\r\n", true, 200, "OK"},
        {"HTTP/1.1 404 Not Found", true, 404, "Not Found"},
        {"HTTP/1.1 304", true, 304, ""},
        {"HTTP/2 301 Moved", true, 301, "Moved"},
        {"HTTP/1.1 20 OK", false, 0, ""},
        {"HTTP/1.1 2000 OK", false, 0, ""},
        {"<HTML>", false, 0, ""},
    };
    for (const StatusCase& c : statuses) {
        SCOPED_TRACE(c.line);
        int code = 0;
        std::string reason;
        EXPECT_EQ(c.ok, ParseStatusLine(c.line, code, reason));
        if (c.ok) {
            EXPECT_EQ(c.code, code);
            EXPECT_EQ(c.reason, reason);
        }
    }

    // The padding follows the input length mod 3: one leftover byte gives ==, two give =, and none
    // gives no padding.
    const std::pair<const char*, const char*> base64[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"Aladdin:open sesame", "QWxhZGRpbjpvcGVuIHNlc2FtZQ=="},
    };
    for (const auto& [in, want] : base64) {
        SCOPED_TRACE(in);
        EXPECT_EQ(want, Base64Encode(in));
    }
}

TEST(HttpHeadTest, InterimResponseIsForgotten) {
    THttpHead head;
    // AddLine returns true at each blank line, but the lines of a 1xx head, its cookie included,
    // are dropped once the next status line arrives.
    EXPECT_FALSE(head.AddLine("HTTP/1.1 103 Early Hints\r\n"));
    EXPECT_FALSE(head.AddLine("Set-Cookie: early=1\r\n"));
    EXPECT_TRUE(head.AddLine("\r\n"));
    EXPECT_FALSE(head.AddLine("HTTP/1.0 200 OK\r\n"));
    EXPECT_FALSE(head.AddLine("Content-Type: Text/HTML; Charset=UTF-8\r\n"));
    EXPECT_FALSE(head.AddLine("content-length: 12\r\n"));
    EXPECT_FALSE(head.AddLine("Date: Sun, 06 Nov 1994 08:49:37 GMT\r\n"));
    EXPECT_TRUE(head.AddLine("\r\n"));
    EXPECT_EQ(200, head.StatusCode);
    // The whole Content-Type value is stored in lower case, parameters included.
    EXPECT_EQ("text/html; charset=utf-8", head.ContentType);
    EXPECT_EQ(12, head.ContentLength);
    EXPECT_TRUE(head.Cookies.empty());
    EXPECT_EQ(784111777, core::DateTimeToUnix(head.DocDate()));
    // Lines holds only the final head: its status line and three header lines.
    EXPECT_EQ(4u, head.Lines.size());
}

// The request goes out as HTTP/1.1 with exactly the listed header lines, each only when it has
// a value; a line break in a value never starts a header line of its own.
TEST(HttpCliTest, RequestCarriesExactlyTheListedHeaders) {
    // The one server answers every request with the same reply and records each one, so the loop
    // reads the next request through the running index seen.
    RawServer server(RawServer::Reply(Response("HTTP/1.0 200 OK", "", "x")));
    struct Case {
        const char* name;
        std::string agent, sender, reference, user, password, cookie;
        std::vector<std::string> want;  // header lines, after the request line
    };
    const std::string host = "Host: 127.0.0.1:" + std::to_string(server.Port());
    // Header lines come in a fixed order: Host, Accept-Encoding, From, Accept, Referer,
    // User-Agent, Authorization, Cookie. Each is sent only when it has a value. In the last case,
    // each CR and LF of the agent becomes a blank, so the value stays on one header line.
    const Case cases[] = {
        {"all values",
         "Agent/1",
         "me@example.org",
         "http://ref.example/",
         "u",
         "p",
         "a=1",
         {host, AcceptEncodingLine(), "From: me@example.org",
          "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*",
          "Referer: http://ref.example/", "User-Agent: Agent/1", "Authorization: Basic dTpw",
          "Cookie: a=1"}},
        {"no values",
         "",
         "",
         "",
         "",
         "",
         "",
         {host, AcceptEncodingLine(),
          "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*"}},
        {"line breaks",
         "A\r\nX-Evil: 1",
         "",
         "",
         "",
         "",
         "",
         {host, AcceptEncodingLine(),
          "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*",
          "User-Agent: A  X-Evil: 1"}},
    };
    std::size_t seen = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        THttpCli cli;
        cli.URL = server.Url("/dir/page.htm?q=1");
        cli.Agent = c.agent;
        cli.Sender = c.sender;
        cli.Reference = c.reference;
        cli.Username = c.user;
        cli.Password = c.password;
        cli.Cookie = c.cookie;
        EXPECT_TRUE(cli.Get()) << cli.ErrorText;
        const auto requests = server.Requests();
        ASSERT_EQ(seen + 1, requests.size());
        const std::string& req = requests[seen++];
        // The request line keeps the path and query as given and always names HTTP/1.1.
        EXPECT_EQ(0u, req.find("GET /dir/page.htm?q=1 HTTP/1.1\r\n")) << req;
        EXPECT_EQ(c.want, RawServer::HeaderLines(req)) << req;
    }
}

TEST(HttpCliTest, ResultsAndEventsOfOneResponse) {
    struct Case {
        const char* name;
        std::string response;
        bool ok;
        int status;
        std::int64_t length;
        std::string type;
        std::int64_t date;  // unix seconds, 0 = none
        std::string body;
    };
    // ContentLength is -1 when the header is missing and 0 when it is not a number. The body stops
    // at the announced length, and a short body or a 5xx status fails Get but keeps what arrived.
    // DocDate prefers Last-Modified and falls back to Date. A response with no status line counts
    // as a 200 text/html page only when it starts with an HTML tag; anything else gives status 0
    // and no body.
    const Case cases[] = {
        {"full header",
         Response("HTTP/1.0 200 OK",
                  "Content-Type: Text/HTML\r\nContent-Length: 5\r\n"
                  "Date: Mon, 07 Nov 1994 08:49:37 GMT\r\n"
                  "Last-Modified: Sun, 06 Nov 1994 08:49:37 GMT\r\n",
                  "hello"),
         true, 200, 5, "text/html", 784111777, "hello"},
        {"date only", Response("HTTP/1.0 200 OK", "Date: Sun, 06 Nov 1994 08:49:37 GMT\r\n", "ab"),
         true, 200, -1, "", 784111777, "ab"},
        {"length not a number", Response("HTTP/1.0 200 OK", "Content-Length: many\r\n", "abc"),
         true, 200, 0, "", 0, "abc"},
        {"length shorter than the body",
         Response("HTTP/1.0 200 OK", "Content-Length: 3\r\n", "abcdef"), true, 200, 3, "", 0,
         "abc"},
        {"length longer than the body",
         Response("HTTP/1.0 200 OK", "Content-Length: 100\r\n", "abcdef"), false, 200, 100, "", 0,
         "abcdef"},
        {"not modified", Response("HTTP/1.0 304 Not Modified", "", ""), true, 304, -1, "", 0, ""},
        {"not modified, length of the stored entity",
         Response("HTTP/1.0 304 Not Modified", "Content-Length: 10\r\n", ""), true, 304, 10, "", 0,
         ""},
        {"zero length", Response("HTTP/1.0 200 OK", "Content-Length: 0\r\n", "junk"), true, 200, 0,
         "", 0, ""},
        {"server error", Response("HTTP/1.0 500 Oops", "Content-Length: 4\r\n", "oops"), false, 500,
         4, "", 0, "oops"},
        {"no status line, HTML", "<HTML><body>page</body></HTML>", true, 200, -1, "text/html", 0,
         "<HTML><body>page</body></HTML>"},
        {"no status line, lower-case html", "<html>x</html>", true, 200, -1, "text/html", 0,
         "<html>x</html>"},
        {"no status line, other text", "hello there, no header", false, 0, -1, "", 0, ""},
        {"no status line, too short", "<HT", false, 0, -1, "", 0, ""},
        {"nothing at all", "", false, 0, -1, "", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RawServer server(RawServer::Reply(c.response));
        TRecorder r;
        r.cli.URL = server.Url("/p");
        EXPECT_EQ(c.ok, r.cli.Get()) << r.cli.ErrorText;
        EXPECT_EQ(c.status, r.cli.StatusCode);
        EXPECT_EQ(c.length, r.cli.ContentLength);
        EXPECT_EQ(c.type, r.cli.ContentType);
        // Where no date is expected, DocDate is compared with 0 as it stands, without conversion
        // to unix time.
        EXPECT_EQ(c.date, c.date == 0 ? static_cast<std::int64_t>(r.cli.DocDate)
                                      : core::DateTimeToUnix(r.cli.DocDate));
        EXPECT_EQ(c.body, r.body);
        // The header event fires exactly once when a status was parsed, and never when it was not.
        EXPECT_EQ(c.status != 0 ? 1 : 0, r.headerEnds);
        // Location holds the URL the response came from, even when there was no relocation.
        EXPECT_EQ(server.Url("/p"), r.cli.Location);
        ASSERT_FALSE(r.states.empty());
        // Every Get ends in the ready state, whether it succeeded or failed.
        EXPECT_EQ(THttpCli::httpReady, r.states.back());
    }
}

// A server that keeps the connection open after the announced body does not hold the request.
TEST(HttpCliTest, AnnouncedLengthEndsTheBody) {
    // The server sends half the body, pauses, sends the rest and then never closes. Get returning
    // well under 900 ms shows that it stops at the sixth byte instead of waiting for the
    // connection to end.
    RawServer server([](RawConnection& c, const std::string&) {
        c.Send(Response("HTTP/1.0 200 OK", "Content-Length: 6\r\n", "abc"));
        c.Pause(200);
        c.Send("defghi");
        c.Hang();
    });
    TRecorder r;
    r.cli.URL = server.Url("/");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(r.cli.Get()) << r.cli.ErrorText;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));
    EXPECT_EQ("abcdef", r.body);
}

TEST(HttpCliTest, StatesFollowTheRequest) {
    RawServer server(RawServer::Reply(Response("HTTP/1.0 200 OK", "", "body")));
    TRecorder r;
    r.cli.URL = server.Url("/");
    ASSERT_TRUE(r.cli.Get());
    // The full order for a response that ends with the server's close: lookup, connect, wait for
    // the header, wait for the body, disconnect, ready.
    const std::vector<int> want = {THttpCli::httpDnsLookup,   THttpCli::httpDnsLookupDone,
                                   THttpCli::httpConnected,   THttpCli::httpWaitingHeader,
                                   THttpCli::httpWaitingBody, THttpCli::httpNotConnected,
                                   THttpCli::httpReady};
    EXPECT_EQ(want, r.states);
}

TEST(HttpCliTest, ReceivedHeaderLinesAndCookies) {
    RawServer server(RawServer::Reply(Response(
        "HTTP/1.0 200 OK", "Set-Cookie: a=1; path=/\r\nX-Other: y\r\nset-cookie: b=2\r\n", "")));
    TRecorder r;
    r.cli.URL = server.Url("/");
    ASSERT_TRUE(r.cli.Get());
    // Cookie headers are matched by name in any case and reported without the name; every received
    // header line is kept as sent, without its line break.
    EXPECT_EQ((std::vector<std::string>{"a=1; path=/", "b=2"}), r.cookies);
    EXPECT_EQ((std::vector<std::string>{"HTTP/1.0 200 OK", "Set-Cookie: a=1; path=/", "X-Other: y",
                                        "set-cookie: b=2"}),
              r.cli.RcvdHeader);
}

// Relocations are followed by the client itself: a new request each, the header event again,
// the cookie text emptied, no body of a relocation in the document.
TEST(HttpCliTest, FollowsRelocations) {
    // The relocations use different statuses and relative Locations: sub/r3?x=1 resolves against
    // the folder of /r2 to /sub/r3?x=1, and ../final.htm against /sub/ to /final.htm. The last
    // route sets no status, so it answers 200.
    httplib::Server routes;
    routes.Get("/r1", [](const httplib::Request&, httplib::Response& res) {
        res.status = 302;
        res.set_header("Location", "/r2");
        res.set_header("Set-Cookie", "step=1");
        res.set_content("moved body 1", "text/html");
    });
    routes.Get("/r2", [](const httplib::Request&, httplib::Response& res) {
        res.status = 301;
        res.set_header("Location", "sub/r3?x=1");
        res.set_content("moved body 2", "text/html");
    });
    routes.Get("/sub/r3", [](const httplib::Request&, httplib::Response& res) {
        res.status = 307;
        res.set_header("Location", "../final.htm");
    });
    routes.Get("/final.htm", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("the page", "text/html");
    });
    LoopbackServer server(routes);
    TRecorder r;
    r.cli.URL = server.Url("/r1");
    r.cli.Cookie = "sid=9";
    ASSERT_TRUE(r.cli.Get()) << r.cli.ErrorText;
    EXPECT_EQ("the page", r.body);
    // Every response, relocations included, raises the header event. The relocation's cookie is
    // reported once, and URL as well as Location end on the final address.
    EXPECT_EQ(4, r.headerEnds);
    EXPECT_EQ((std::vector<int>{302, 301, 307, 200}), r.headerStatuses);
    EXPECT_EQ(server.Url("/final.htm"), r.cli.Location);
    EXPECT_EQ(server.Url("/final.htm"), r.cli.URL);
    EXPECT_EQ((std::vector<std::string>{"step=1"}), r.cookies);
    const auto requests = server.Requests();
    ASSERT_EQ(4u, requests.size());
    EXPECT_EQ("/sub/r3?x=1", requests[2].Target);
    EXPECT_EQ("sid=9", requests[0].Header("Cookie"));
    // The caller's Cookie went only with the first request; every request after it carries none
    // and still names HTTP/1.1.
    for (std::size_t i = 1; i < requests.size(); ++i) {
        EXPECT_FALSE(requests[i].Has("Cookie")) << i;
        EXPECT_EQ("HTTP/1.1", requests[i].Version);
    }
}

TEST(HttpCliTest, RelocationLoopEnds) {
    int hits = 0;
    // Every request is answered with a relocation to itself, so only the relocation limit ends the
    // chain: the first request plus kMaxRelocations followed ones. Get still succeeds, leaving the
    // last 307 as the status.
    RawServer server([&hits](RawConnection& c, const std::string&) {
        ++hits;
        c.Send(Response("HTTP/1.0 307 Again", "Location: /loop\r\n", ""));
    });
    TRecorder r;
    r.cli.URL = server.Url("/loop");
    EXPECT_TRUE(r.cli.Get());
    EXPECT_EQ(307, r.cli.StatusCode);
    EXPECT_EQ(THttpCli::kMaxRelocations + 1, static_cast<int>(server.Requests().size()));
}

// The site login goes only to the host the request started with.
TEST(HttpCliTest, SiteLoginStaysWithItsHost) {
    RawServer other(RawServer::Reply(Response("HTTP/1.0 200 OK", "", "elsewhere")));
    const std::string otherUrl = other.Url("/x");
    // The origin first relocates to itself and then to the second server; only the two requests to
    // the origin may carry the login.
    RawServer origin([&otherUrl](RawConnection& c, const std::string& request) {
        const std::string target = RawServer::Target(request);
        if (target == "/start") {
            c.Send(Response("HTTP/1.0 302 Found", "Location: /same\r\n", ""));
        } else if (target == "/same") {
            c.Send(Response("HTTP/1.0 302 Found", "Location: " + otherUrl + "\r\n", ""));
        }
    });
    THttpCli cli;
    cli.URL = origin.Url("/start");
    cli.Username = "user";
    cli.Password = "secret";
    ASSERT_TRUE(cli.Get()) << cli.ErrorText;
    const std::string auth = "Authorization: Basic " + Base64Encode("user:secret");
    const auto originRequests = origin.Requests();
    ASSERT_EQ(2u, originRequests.size());
    for (const std::string& req : originRequests) {
        EXPECT_NE(std::string::npos, req.find(auth + "\r\n")) << req;
    }
    const auto otherRequests = other.Requests();
    ASSERT_EQ(1u, otherRequests.size());
    EXPECT_EQ(std::string::npos, otherRequests[0].find("Authorization")) << otherRequests[0];
}

// Through a proxy the request names the whole URL, and only the proxy gets the proxy login; a
// kept connection to the proxy carries the next request in the same form.
TEST(HttpCliTest, ProxyGetsAbsoluteFormAndItsLogin) {
    // The true argument lets one server connection answer several requests; with a pool of one,
    // both fetches share a single proxy connection, as the accepted count of one shows.
    RawServer proxy([](RawConnection& c, const std::string&) { c.Send(KeptResponse("via proxy")); },
                    true);
    const auto pool = std::make_shared<TConnectionPool>(1);
    for (const char* path : {"/a/b.htm", "/c.htm"}) {
        TRecorder r;
        r.cli.Pool = pool;
        r.cli.URL = std::string("http://site.example:8080") + path;
        r.cli.Proxy = "127.0.0.1";
        r.cli.ProxyPort = std::to_string(proxy.Port());
        r.cli.ProxyUsername = "pu";
        r.cli.ProxyPassword = "pp";
        r.cli.Agent = "Agent/1";
        ASSERT_TRUE(r.cli.Get()) << r.cli.ErrorText;
        EXPECT_EQ("via proxy", r.body);
    }
    EXPECT_EQ(1, proxy.Accepted());
    const auto requests = proxy.Requests();
    ASSERT_EQ(2u, requests.size());
    EXPECT_EQ(0u, requests[0].find("GET http://site.example:8080/a/b.htm HTTP/1.1\r\n"))
        << requests[0];
    EXPECT_EQ(0u, requests[1].find("GET http://site.example:8080/c.htm HTTP/1.1\r\n"))
        << requests[1];
    for (const std::string& req : requests) {
        auto lines = RawServer::HeaderLines(req);
        std::sort(lines.begin(), lines.end());
        // Sorted because only the set of lines is checked; Host names the target site, not the
        // proxy.
        EXPECT_EQ(
            (std::vector<std::string>{
                AcceptEncodingLine(),
                "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*",
                "Host: site.example:8080", "Proxy-Authorization: Basic " + Base64Encode("pu:pp"),
                "User-Agent: Agent/1"}),
            lines);
    }
}

TEST(HttpCliTest, RefusedConnectionFails) {
    TRecorder r;
    // The client is pointed at a port with no listener, so the connection is refused before any
    // header arrives.
    r.cli.URL = "http://127.0.0.1:" + std::to_string(testsupport::ClosedPort()) + "/";
    EXPECT_FALSE(r.cli.Get());
    EXPECT_EQ(0, r.cli.StatusCode);
    EXPECT_EQ(0, r.headerEnds);
    EXPECT_FALSE(r.cli.ErrorText.empty());
    EXPECT_EQ(THttpCli::httpReady, r.cli.State());
}

// An option libcurl refuses (here a URL beyond its length limit) fails the request before
// anything is sent, and says which option it was.
TEST(HttpCliTest, RefusedOptionFailsTheRequest) {
    RawServer server(RawServer::Reply(KeptResponse("page")));
    TRecorder r;
    // A path of 9,000,000 characters; the failure comes before any connection, as the accepted
    // count of zero shows.
    r.cli.URL = server.Url("/" + std::string(9'000'000, 'a'));
    EXPECT_FALSE(r.cli.Get());
    EXPECT_EQ(0u, r.cli.ErrorText.find("libcurl refused CURLOPT_URL: ")) << r.cli.ErrorText;
    EXPECT_EQ(0, r.headerEnds);
    EXPECT_EQ(0, server.Accepted());
}

// Abort from another thread ends a request to a silent server at once, with status 404.
TEST(HttpCliTest, AbortFromAnotherThreadEndsASilentRequest) {
    RawServer server([](RawConnection& c, const std::string&) { c.Hang(); });
    TRecorder r;
    r.cli.URL = server.Url("/");
    std::atomic<bool> waiting{false};
    // Replaces the recorder's state handler, so the other thread learns when the request is
    // waiting for a header.
    r.cli.OnStateChange = [&] {
        if (r.cli.State() == THttpCli::httpWaitingHeader) {
            waiting = true;
        }
    };
    // Spins until the request is waiting, so Abort meets a running transfer rather than an idle
    // client.
    std::thread stopper([&] {
        while (!waiting) {
            std::this_thread::yield();
        }
        r.cli.Abort();
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(r.cli.Get());
    stopper.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));
    // An aborted request reports status 404 with a fixed reason phrase.
    EXPECT_EQ(404, r.cli.StatusCode);
    EXPECT_EQ("Connection aborted on request", r.cli.ReasonPhrase);
}

// Abort inside the header event: no body is delivered, the request ends with 404. An abort
// before Get sends nothing at all.
TEST(HttpCliTest, AbortInHeaderEventAndBeforeGet) {
    RawServer server(RawServer::Reply(Response("HTTP/1.0 200 OK", "", "body")));
    {
        TRecorder r;
        r.cli.URL = server.Url("/");
        r.cli.OnHeaderEnd = [&] { r.cli.Abort(); };
        EXPECT_FALSE(r.cli.Get());
        EXPECT_EQ("", r.body);
        EXPECT_EQ(404, r.cli.StatusCode);
        // The state before the last is the aborting one; the last one is ready.
        EXPECT_EQ(THttpCli::httpAborting, r.states[r.states.size() - 2]);
    }
    {
        THttpCli cli;
        cli.URL = server.Url("/");
        // An Abort before Get makes that Get fail without sending anything, as the server's total
        // of one request shows.
        cli.Abort();
        EXPECT_FALSE(cli.Get());
        EXPECT_EQ(404, cli.StatusCode);
    }
    EXPECT_EQ(1u, server.Requests().size());
}

// Certificates are verified: a server the trust store does not know fails the request.
TEST(HttpCliTest, HttpsVerifiesTheCertificate) {
    testsupport::TempDir dir;
    const std::string cert = dir.File("cert.pem");
    const std::string key = dir.File("key.pem");
    ASSERT_TRUE(testsupport::MakeSelfSignedCertificate(dir));
    // The certificate is self-signed: the first client trusts it through CaFile, while the second
    // has only its default trust store.
    httplib::SSLServer routes(cert.c_str(), key.c_str());
    routes.Get("/secure.htm", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("secret page", "text/html");
    });
    LoopbackServer server(routes, "https");

    TRecorder trusted;
    trusted.cli.URL = server.Url("/secure.htm");
    trusted.cli.CaFile = cert;
    EXPECT_TRUE(trusted.cli.Get()) << trusted.cli.ErrorText;
    EXPECT_EQ("secret page", trusted.body);

    TRecorder unknown;
    unknown.cli.URL = server.Url("/secure.htm");
    EXPECT_FALSE(unknown.cli.Get());
    EXPECT_EQ(0, unknown.headerEnds);
    EXPECT_EQ("", unknown.body);
    // Only the trusted client's request reached the server; the other client failed before it sent
    // a request or received a header.
    ASSERT_EQ(1u, server.Requests().size());
    EXPECT_EQ("HTTP/1.1", server.Requests()[0].Version);
}

// Three fetches in a row through one pool, against servers that keep, close or lose their
// connections: every page arrives, on as few connections as the server allows.
TEST(HttpCliTest, KeptConnectionsAndServersThatEndThem) {
    struct Case {
        const char* name;
        RawServer::Script script;
        int connections;  // accepted for the three requests
    };
    // The n-th request a connection serves (1 = its first), from the requests seen so far.
    const Case cases[] = {
        {"kept", [](RawConnection& c, const std::string&) { c.Send(KeptResponse("page")); }, 1},
        {"kept, chunked",
         [](RawConnection& c, const std::string&) {
             // A chunked body ends at its zero-size chunk, so the connection stays usable without
             // a Content-Length.
             c.Send(Response("HTTP/1.1 200 OK", "Transfer-Encoding: chunked\r\n",
                             "2\r\npa\r\n2\r\nge\r\n0\r\n\r\n"));
         },
         1},
        {"Connection: close",
         [](RawConnection& c, const std::string&) {
             // The server announces the close and then closes, so each of the three fetches needs
             // a new connection.
             c.Send(KeptResponse("page", "Connection: close\r\n"));
             c.Close();
         },
         3},
        {"HTTP/1.0 without keep-alive",
         [](RawConnection& c, const std::string&) {
             // An HTTP/1.0 response without keep-alive ends its connection, so the pool cannot
             // reuse it.
             c.Send(Response("HTTP/1.0 200 OK", "Content-Length: 4\r\n", "page"));
             c.Close();
         },
         3},
        {"reset after each response",
         [](RawConnection& c, const std::string&) {
             // The response arrives whole before the reset; the next fetch must notice the dead
             // connection and connect again.
             c.Send(KeptResponse("page"));
             c.Pause(20);
             c.Reset();
         },
         3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RawServer server(c.script, true);
        // A pool of two shared by the three fetches in a row.
        const auto pool = std::make_shared<TConnectionPool>(2);
        for (int i = 0; i < 3; ++i) {
            TRecorder r;
            r.cli.Pool = pool;
            r.cli.URL = server.Url("/p" + std::to_string(i));
            EXPECT_TRUE(r.cli.Get()) << i << ": " << r.cli.ErrorText;
            EXPECT_EQ("page", r.body) << i;
            // Give a server that closes time to do so before the next request looks.
            std::this_thread::sleep_for(std::chrono::milliseconds(60));
        }
        EXPECT_EQ(c.connections, server.Accepted());
        EXPECT_EQ(3u, server.Requests().size());
    }
}

// A kept connection that the server drops when the next request arrives, before any answer:
// the request is sent again on a new connection and no page is lost.
TEST(HttpCliTest, RequestOnALostKeptConnectionIsRetried) {
    std::atomic<int> served{0};
    RawServer server(
        [&served](RawConnection& c, const std::string&) {
            // served counts requests across all connections. The second request, on the first
            // connection taken from the pool, gets no reply. Get sends it again on a new
            // connection, so four requests arrive on two connections while the caller sees one
            // header event per fetch.
            if (served++ == 1) {
                c.Reset();  // the second request: on the first connection, kept
                return;
            }
            c.Send(KeptResponse("page"));
        },
        true);
    const auto pool = std::make_shared<TConnectionPool>(1);
    for (int i = 0; i < 3; ++i) {
        TRecorder r;
        r.cli.Pool = pool;
        r.cli.URL = server.Url("/p" + std::to_string(i));
        EXPECT_TRUE(r.cli.Get()) << i << ": " << r.cli.ErrorText;
        EXPECT_EQ("page", r.body);
        EXPECT_EQ(1, r.headerEnds);
    }
    EXPECT_EQ(2, server.Accepted());
    EXPECT_EQ(4u, server.Requests().size());
}

// Workers at once on one pool: never more connections than its capacity, each reused.
TEST(HttpCliTest, PoolKeepsWithinItsCapacity) {
    // Three workers run 20 fetches each on the shared pool; all 60 must succeed on at most three
    // accepted connections, and CloseIdle leaves the pool empty.
    RawServer server([](RawConnection& c, const std::string&) { c.Send(KeptResponse("page")); },
                     true);
    constexpr int kCapacity = 3;
    const auto pool = std::make_shared<TConnectionPool>(kCapacity);
    std::atomic<int> good{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < kCapacity; ++w) {
        workers.emplace_back([&] {
            for (int i = 0; i < 20; ++i) {
                TRecorder r;
                r.cli.Pool = pool;
                r.cli.URL = server.Url("/x");
                if (r.cli.Get() && r.body == "page") {
                    ++good;
                }
            }
        });
    }
    for (std::thread& t : workers) {
        t.join();
    }
    EXPECT_EQ(kCapacity * 20, good.load());
    EXPECT_LE(server.Accepted(), kCapacity);
    EXPECT_LE(pool->IdleCount(), kCapacity);
    pool->CloseIdle();
    EXPECT_EQ(0, pool->IdleCount());
}

// One idle connection for two hosts: the second host's request closes the first's connection.
TEST(HttpCliTest, PoolClosesTheOldestIdleConnectionForAnotherHost) {
    RawServer a([](RawConnection& c, const std::string&) { c.Send(KeptResponse("a")); }, true);
    RawServer b([](RawConnection& c, const std::string&) { c.Send(KeptResponse("b")); }, true);
    const auto pool = std::make_shared<TConnectionPool>(1);
    // With a pool of one, the fetch from b closes the idle connection to a, so the second fetch
    // from a connects anew: two accepted on a, one on b.
    for (const std::string& url : {a.Url("/1"), b.Url("/1"), a.Url("/2")}) {
        TRecorder r;
        r.cli.Pool = pool;
        r.cli.URL = url;
        ASSERT_TRUE(r.cli.Get()) << r.cli.ErrorText;
        EXPECT_EQ(1, pool->IdleCount());
    }
    EXPECT_EQ(2, a.Accepted());
    EXPECT_EQ(1, b.Accepted());
}

// The site login goes only to the host a fetch started with, also when a connection to another
// host that got the login before is reused for it.
TEST(HttpCliTest, LoginNeverCrossesHostsOnAKeptConnection) {
    RawServer origin([](RawConnection& c, const std::string&) { c.Send(KeptResponse("origin")); },
                     true);
    const std::string originUrl = origin.Url("/b");
    RawServer other(
        [&originUrl](RawConnection& c, const std::string&) {
            c.Send(Response("HTTP/1.1 302 Found",
                            "Location: " + originUrl + "\r\nContent-Length: 0\r\n", ""));
        },
        true);
    const auto pool = std::make_shared<TConnectionPool>(2);
    // The origin is fetched first with the login, and its connection stays in the pool. Then the
    // other server, also given the login, relocates to the origin; the kept origin connection is
    // reused, and that request must carry no Authorization.
    for (const std::string& url : {origin.Url("/a"), other.Url("/start")}) {
        TRecorder r;
        r.cli.Pool = pool;
        r.cli.URL = url;
        r.cli.Username = "user";
        r.cli.Password = "secret";
        ASSERT_TRUE(r.cli.Get()) << r.cli.ErrorText;
        EXPECT_EQ("origin", r.body);
    }
    EXPECT_EQ(1, origin.Accepted());
    const auto requests = origin.Requests();
    ASSERT_EQ(2u, requests.size());
    EXPECT_NE(std::string::npos, requests[0].find("Authorization: Basic ")) << requests[0];
    EXPECT_EQ(std::string::npos, requests[1].find("Authorization")) << requests[1];
    EXPECT_NE(std::string::npos, other.Requests()[0].find("Authorization: Basic "));
}

// Compressed bodies are delivered decoded, asked for or not; a body that does not decode fails
// the request, so nothing of it can pass for the document.
TEST(HttpCliTest, CompressedBodiesAreDecoded) {
    const std::string page = "<html>" + std::string(5000, 'a') + "<a href=x.htm>x</a></html>";
    const std::string gzip = Compress(page, 31);
    std::string corrupt = gzip;
    corrupt[corrupt.size() / 2] ^= 0x55;
    struct Case {
        const char* name;
        std::string encoding;
        std::string body;
        bool ok;
    };
    {
        SCOPED_TRACE("cut off");
        // Content-Length announces the whole gzip stream but only half is sent, so the body ends
        // early and Get fails.
        RawServer server(RawServer::Reply(Response(
            "HTTP/1.1 200 OK",
            "Content-Encoding: gzip\r\nContent-Length: " + std::to_string(gzip.size()) + "\r\n",
            gzip.substr(0, gzip.size() / 2))));
        TRecorder r;
        r.cli.URL = server.Url("/p.htm");
        EXPECT_FALSE(r.cli.Get());
    }
    // x-gzip counts as gzip, and deflate accepts both the zlib and the raw form; an unknown coding
    // fails the request instead of passing the raw bytes on.
    const Case cases[] = {
        {"gzip", "gzip", gzip, true},
        {"x-gzip", "x-gzip", gzip, true},
        {"deflate", "deflate", Compress(page, 15), true},
        {"raw deflate", "deflate", Compress(page, -15), true},
        {"identity", "identity", page, true},
        {"corrupt gzip", "gzip", corrupt, false},
        {"gzip that stops short", "gzip", gzip.substr(0, gzip.size() / 2), false},
        {"unknown coding", "compress", page, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RawServer server(RawServer::Reply(
            KeptResponse(c.body, "Content-Type: text/html\r\nContent-Encoding: " + c.encoding +
                                     "\r\nConnection: close\r\n")));
        TRecorder r;
        r.cli.URL = server.Url("/p.htm");
        EXPECT_EQ(c.ok, r.cli.Get()) << r.cli.ErrorText;
        if (c.ok) {
            EXPECT_EQ(page, r.body);
            // ContentLength stays the length of the encoded body as sent, while the data event
            // gets the decoded page; identity is reported as no encoding.
            EXPECT_EQ(static_cast<std::int64_t>(c.body.size()), r.cli.ContentLength);
            EXPECT_EQ(c.encoding == "identity" ? "" : c.encoding, r.cli.ContentEncoding);
        } else {
            EXPECT_FALSE(r.cli.ErrorText.empty());
        }
    }
}

}  // namespace
}  // namespace fetch
