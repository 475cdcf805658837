#pragma once

// The HTTP client of a fetch worker: HTTP/1.1 GET requests over libcurl, with redirects followed
// here (not by libcurl) so that every response reaches the worker's header handler. Bodies come
// decoded (gzip, deflate, br). Connections are kept: a client given a
// TConnectionPool takes an idle connection to its origin from there and leaves its own behind.
// One THttpCli lives on one worker thread and is used only there; Abort() and State() are the
// only calls another thread may make. curl_global_init must have run before the first client.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/text.h"
#include "fetch/decode.h"

namespace fetch {

// The fields of one response header, fed one line at a time as it arrives. No I/O: the fuzz
// target and the client share it.
struct THttpHead {
    bool StatusSeen = false;  // a status line ("HTTP/...") was received
    int StatusCode = 0;
    std::string ReasonPhrase;
    std::int64_t ContentLength = -1;   // -1 without "content-length", 0 when it is not a number
    std::int64_t DeclaredLength = -1;  // the body length a valid "content-length" gives, else -1
    std::string ContentType;           // lower case
    std::string ContentEncoding;       // lower case; "" or "identity" when the body is as sent
    bool HasLocation = false;
    std::string LocationValue;  // value of the last "location" header, trimmed
    std::string LastModified;   // raw values of "last-modified" and "date"
    std::string DateValue;
    std::vector<std::string> Lines;    // every line received, without its line end
    std::vector<std::string> Cookies;  // values of the "set-cookie" headers, in order

    // Takes one line (a trailing CR LF or LF is ignored). A status line starts a new response
    // and forgets the previous one, so interim 1xx responses leave nothing behind. Returns
    // true for the blank line that ends a header.
    bool AddLine(std::string_view line);
    // The document date: "last-modified", else "date"; 0 when neither holds a date.
    core::TDateTime DocDate() const;
};

// "HTTP/1.x 200 OK" into code and reason; false when the line is not a status line.
bool ParseStatusLine(std::string_view line, int& code, std::string& reason);
// A "content-length" value: the number, or 0 when the value is not a non-negative number.
std::int64_t ParseContentLength(std::string_view value);
// An HTTP date (RFC 1123, also RFC 850 and asctime forms) as a UTC date-time; 0 when the text
// is not a valid date.
core::TDateTime ParseHttpDate(std::string_view value);
// Standard Base64 with padding.
std::string Base64Encode(std::string_view bytes);

// Extra trusted certificates (a PEM file) that every worker gives its client from now on; empty
// (the default) trusts the system store alone. One setting for the whole process: the hook that
// tests use to trust their own server, and that a future option can set. Any thread may call.
void SetExtraCaFile(std::string path);
std::string ExtraCaFile();

// The libcurl handles of one connection: an easy handle driven by a private multi handle that
// keeps at most one connection alive.
struct TCurlPair;

// What the clients of one run share: the idle connections, each ready for the next request to
// the origin it was last used for, and libcurl's DNS and TLS session caches. The idle and busy
// connections together stay within the capacity (the run's `Connections`): a client that finds
// none for its origin closes the oldest idle one before it opens its own. libcurl cannot share
// one connection cache between threads, so each connection travels with its own handles.
// Any thread may call; the pool outlives every client that uses it (they hold it shared).
class TConnectionPool final {
public:
    explicit TConnectionPool(int capacity = 1);
    ~TConnectionPool();
    TConnectionPool(const TConnectionPool&) = delete;
    TConnectionPool& operator=(const TConnectionPool&) = delete;

    void SetCapacity(int connections);
    int IdleCount() const;
    // Closes every idle connection (the end of a run).
    void CloseIdle();

    // -- For THttpCli. `origin` names where the connection goes (scheme, host, port, proxy).
    // A pair for `origin`, idle or new; nullptr only when libcurl cannot make handles. The
    // pair's options are reset and its share set.
    std::unique_ptr<TCurlPair> Take(const std::string& origin, std::string* error);
    void Give(std::unique_ptr<TCurlPair> pair, std::string origin);

private:
    struct TState;
    std::unique_ptr<TState> state_;
};

class THttpCli final {
    friend struct TClientHooks;

public:
    // Client states; the worker shows state + 4 from its message list.
    enum : int {
        httpReady = 0,
        httpNotConnected = 1,
        httpConnected = 2,
        httpDnsLookup = 3,
        httpDnsLookupDone = 4,
        httpWaitingHeader = 5,
        httpWaitingBody = 6,
        httpAborting = 7,
    };
    static constexpr int kAbortedStatus = 404;
    static constexpr const char* kAbortedReason = "Connection aborted on request";
    static constexpr const char* kAccept =
        "image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*";
    // Relocations one Get follows at most; the worker's own limit for 301/302 is lower, but
    // other 3xx codes would otherwise loop for ever.
    static constexpr int kMaxRelocations = 20;

    THttpCli();
    ~THttpCli();
    THttpCli(const THttpCli&) = delete;
    THttpCli& operator=(const THttpCli&) = delete;

    // -- Settings, written before Get.
    std::string URL;            // the URL to fetch; Get replaces it by each relocation target
    std::string Agent;          // "User-Agent"
    std::string Sender;         // "From"
    std::string Reference;      // "Referer"
    std::string Proxy;          // proxy host; empty = no proxy (also ignores the environment)
    std::string ProxyPort;      // as text; empty or invalid = the port in Proxy, else 1080
    std::string ProxyUsername;  // sent to the proxy only
    std::string ProxyPassword;
    std::string Username;  // site login, sent only to the host of the URL Get started with
    std::string Password;
    std::string Cookie;      // sent as "Cookie"; emptied before each relocation
    int LingerTimeout = -1;  // SO_LINGER seconds of the connection; -1 = system default
    std::string CaFile;      // extra trusted certificates (PEM); empty = the system store
    // Where connections come from and go back to; none = this client's own, kept for its
    // next Get only.
    std::shared_ptr<TConnectionPool> Pool;

    // -- Events, called on the thread that runs Get.
    std::function<void(const char* data, std::size_t length)> OnDocData;  // a block of the body
    std::function<void()> OnStateChange;                                  // State() changed
    std::function<void()> OnHeaderEnd;  // once per response, after its header, before its body
    std::function<void(std::string_view value)> OnCookie;  // once per "set-cookie" header

    // Blocking GET of URL. A 3xx response with a "location" is followed (up to kMaxRelocations):
    // URL becomes the target, Cookie is emptied, the next response raises OnHeaderEnd again, and
    // the followed response's own body is never delivered. False where the request did not complete
    // with a final status below 400: an error status, an abort (status 404 then), a transport
    // or certificate failure, a malformed response or a body shorter than announced.
    bool Get();
    // Ends the request as soon as possible, from any thread; sticky for this client's life.
    void Abort();
    int State() const { return state_.load(std::memory_order_acquire); }

    // -- Results of the last response, valid on the Get thread during the events and after Get.
    int StatusCode = 0;
    std::string ReasonPhrase;
    std::int64_t ContentLength = -1;  // -1 until "content-length" gives one, 0 for a non-number
    std::string ContentType;          // lower case
    std::string ContentEncoding;      // lower case; when set, ContentLength counts encoded bytes
    std::vector<std::string> RcvdHeader;  // the header lines of the last response
    std::string Location;         // the requested URL, or the absolute target of a relocation
    core::TDateTime DocDate = 0;  // "last-modified", else "date", else 0
    std::string ErrorText;        // why Get returned false, for logs and tests

private:
    static std::size_t HeaderCallback(char* data, std::size_t size, std::size_t count, void* self);
    static std::size_t WriteCallback(char* data, std::size_t size, std::size_t count, void* self);
    static int ProgressCallback(void* self, std::int64_t, std::int64_t, std::int64_t, std::int64_t);
    bool Perform(bool& followed);
    bool HeaderDone();
    bool DeliverBody(const char* data, std::size_t length);
    void SetState(int state);
    void ApplyHeadToResults();
    bool SameLoginHost(std::string_view url) const;
    bool Prepare();
    void Release();
    // Sets one option; a refused one fails the request with `name` in ErrorText.
    template <typename T>
    bool SetOption(int option, const char* name, T value);
    bool AddHeader(std::string_view line);

    std::unique_ptr<TCurlPair> curl_;
    std::mutex curlMu_;  // guards the curl_ pointer against Abort() from another thread
    std::shared_ptr<TConnectionPool> ownPool_;  // without Pool: this client's own connection
    std::string origin_;
    std::atomic<int> state_{httpReady};
    std::atomic<bool> aborted_{false};
    std::string loginUrl_;  // the URL Get started with: the only host that gets the login
    THttpHead head_;
    bool headerEnded_ = false;  // this response's OnHeaderEnd has run
    bool follow_ = false;       // this response is a relocation that Get follows
    bool badResponse_ = false;
    bool bodyComplete_ = false;  // the declared length arrived; the rest is not read
    bool lenient_ = false;       // "content-length" is not a number: read to the close
    bool retryLenient_ = false;
    bool broken_ = false;        // libcurl kept the handles: they go nowhere after this request  //
                                 // libcurl refused such a length: ask again, leniently
    std::int64_t received_ = 0;  // body bytes of this response received so far, as sent
    TBodyDecoder decoder_;       // this response's content coding
    std::string followTarget_;
    std::string prefix_;  // first bytes of a response without status line, until judged
    int relocations_ = 0;
};

}  // namespace fetch
