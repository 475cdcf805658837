#include "fetch/http.h"

#include <array>
#include <charconv>
#include <memory>
#include <mutex>
#include <new>
#include <utility>

#include <curl/curl.h>
#include <sys/socket.h>

namespace fetch {

namespace {

std::string_view StripLineEnd(std::string_view line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
        line.remove_suffix(1);
    }
    return line;
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}
bool IsAlpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool AllDigits(std::string_view text) {
    if (text.empty()) {
        return false;
    }
    for (char c : text) {
        if (!IsDigit(c)) {
            return false;
        }
    }
    return true;
}

int DigitsValue(std::string_view text) {
    int value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

// Header values go on one line: a CR or LF taken from a page or a setting would start a header
// line of its own choosing.
std::string OneLine(std::string_view value) {
    std::string out(value);
    for (char& c : out) {
        if (c == '\r' || c == '\n') {
            c = ' ';
        }
    }
    return out;
}

// "hh:mm" or "hh:mm:ss".
bool ParseClock(std::string_view text, core::TDateParts& parts) {
    int fields[3] = {0, 0, 0};
    int count = 0;
    std::size_t start = 0;
    while (count < 3) {
        const std::size_t colon = text.find(':', start);
        const std::string_view part = text.substr(
            start, colon == std::string_view::npos ? std::string_view::npos : colon - start);
        if (part.empty() || part.size() > 2 || !AllDigits(part)) {
            return false;
        }
        fields[count++] = DigitsValue(part);
        if (colon == std::string_view::npos) {
            break;
        }
        start = colon + 1;
        if (count == 3) {
            return false;
        }
    }
    if (count < 2 || fields[0] > 23 || fields[1] > 59 || fields[2] > 60) {
        return false;
    }
    parts.Hour = fields[0];
    parts.Minute = fields[1];
    parts.Second = fields[2] == 60 ? 59 : fields[2];
    return true;
}

int MonthOf(std::string_view word) {
    static constexpr std::array<const char*, 12> kMonths = {
        "jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec"};
    if (word.size() < 3) {
        return 0;
    }
    for (std::size_t i = 0; i < kMonths.size(); ++i) {
        if (core::StartsWithText(word, kMonths[i])) {
            return static_cast<int>(i) + 1;
        }
    }
    return 0;
}

// Weekday names (short or long) and the UTC zone names carry nothing the date needs.
bool IsWeekdayOrZone(std::string_view word) {
    static constexpr std::array<const char*, 7> kDays = {"mon", "tue", "wed", "thu",
                                                         "fri", "sat", "sun"};
    for (const char* d : kDays) {
        if (core::StartsWithText(word, d)) {
            return true;
        }
    }
    return core::SameText(word, "gmt") || core::SameText(word, "utc") ||
           core::SameText(word, "ut") || core::SameText(word, "z");
}

int DaysInMonth(int year, int month) {
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[month - 1];
}

}  // namespace

bool ParseStatusLine(std::string_view line, int& code, std::string& reason) {
    line = StripLineEnd(line);
    if (line.size() < 5 || line.substr(0, 5) != "HTTP/") {
        return false;
    }
    std::size_t pos = line.find(' ');
    if (pos == std::string_view::npos) {
        return false;
    }
    while (pos < line.size() && line[pos] == ' ') {
        ++pos;
    }
    if (pos + 3 > line.size() || !AllDigits(line.substr(pos, 3)) ||
        (pos + 3 < line.size() && line[pos + 3] != ' ')) {
        return false;
    }
    code = DigitsValue(line.substr(pos, 3));
    reason = std::string(core::Trim(line.substr(pos + 3)));
    return true;
}

std::int64_t ParseContentLength(std::string_view value) {
    value = core::Trim(value);
    std::int64_t n = 0;
    const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
    if (ec != std::errc() || end != value.data() + value.size() || n < 0 || value.empty()) {
        return 0;
    }
    return n;
}

core::TDateTime ParseHttpDate(std::string_view value) {
    core::TDateParts parts;
    int day = 0;
    int month = 0;
    int year = -1;
    bool clock = false;
    int offsetMinutes = 0;
    std::vector<std::string_view> tokens;
    std::size_t i = 0;
    while (i < value.size()) {
        while (i < value.size() && (value[i] == ' ' || value[i] == ',' || value[i] == '\t')) {
            ++i;
        }
        const std::size_t start = i;
        while (i < value.size() && value[i] != ' ' && value[i] != ',' && value[i] != '\t') {
            ++i;
        }
        if (i == start) {
            continue;
        }
        const std::string_view token = value.substr(start, i - start);
        // RFC 850 writes the date as "06-Nov-94"; a zone offset starts with its sign.
        if (token.find('-') != std::string_view::npos && token[0] != '-' && token[0] != '+') {
            std::size_t s = 0;
            for (;;) {
                const std::size_t dash = token.find('-', s);
                tokens.push_back(token.substr(s, dash == std::string_view::npos ? dash : dash - s));
                if (dash == std::string_view::npos) {
                    break;
                }
                s = dash + 1;
            }
        } else {
            tokens.push_back(token);
        }
    }
    for (std::string_view token : tokens) {
        if (token.empty()) {
            return 0;
        }
        if (token.find(':') != std::string_view::npos) {
            if (clock || !ParseClock(token, parts)) {
                return 0;
            }
            clock = true;
        } else if ((token[0] == '+' || token[0] == '-') && token.size() == 5 &&
                   AllDigits(token.substr(1))) {
            const int hhmm = DigitsValue(token.substr(1));
            offsetMinutes = (hhmm / 100) * 60 + hhmm % 100;
            if (token[0] == '-') {
                offsetMinutes = -offsetMinutes;
            }
        } else if (AllDigits(token)) {
            if (day == 0 && token.size() <= 2) {
                day = DigitsValue(token);
            } else if (year < 0 && (token.size() == 2 || token.size() == 4)) {
                year = DigitsValue(token);
                if (token.size() == 2) {
                    year += year < 70 ? 2000 : 1900;
                }
            } else {
                return 0;
            }
        } else if (IsAlpha(token[0])) {
            const int m = MonthOf(token);
            if (m != 0 && month == 0) {
                month = m;
            } else if (!IsWeekdayOrZone(token)) {
                return 0;
            }
        } else {
            return 0;
        }
    }
    if (!clock || month == 0 || year < 1 || day < 1 || day > DaysInMonth(year, month)) {
        return 0;
    }
    parts.Year = year;
    parts.Month = month;
    parts.Day = day;
    return core::EncodeDateTime(parts) - offsetMinutes / (24.0 * 60.0);
}

std::string Base64Encode(std::string_view bytes) {
    static constexpr char kTable[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        const unsigned n = static_cast<unsigned char>(bytes[i]) << 16 |
                           static_cast<unsigned char>(bytes[i + 1]) << 8 |
                           static_cast<unsigned char>(bytes[i + 2]);
        out += kTable[(n >> 18) & 63];
        out += kTable[(n >> 12) & 63];
        out += kTable[(n >> 6) & 63];
        out += kTable[n & 63];
    }
    if (i < bytes.size()) {
        unsigned n = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) {
            n |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        }
        out += kTable[(n >> 18) & 63];
        out += kTable[(n >> 12) & 63];
        out += i + 1 < bytes.size() ? kTable[(n >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

namespace {

std::mutex& ExtraCaMutex() {
    static std::mutex mu;
    return mu;
}
std::string& ExtraCaPath() {
    static std::string path;  // guarded by ExtraCaMutex()
    return path;
}

}  // namespace

void SetExtraCaFile(std::string path) {
    std::scoped_lock lock(ExtraCaMutex());
    ExtraCaPath() = std::move(path);
}

std::string ExtraCaFile() {
    std::scoped_lock lock(ExtraCaMutex());
    return ExtraCaPath();
}

bool THttpHead::AddLine(std::string_view line) {
    line = StripLineEnd(line);
    if (line.size() >= 5 && line.substr(0, 5) == "HTTP/") {
        int code = 0;
        std::string reason;
        if (ParseStatusLine(line, code, reason)) {
            *this = THttpHead();
            StatusSeen = true;
            StatusCode = code;
            ReasonPhrase = std::move(reason);
            Lines.emplace_back(line);
            return false;
        }
    }
    if (line.empty()) {
        return true;
    }
    Lines.emplace_back(line);
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) {
        return false;
    }
    const std::string name = core::LowerCase(core::Trim(line.substr(0, colon)));
    const std::string_view value = core::Trim(line.substr(colon + 1));
    if (name == "content-length") {
        ContentLength = ParseContentLength(value);
        const bool zero = !value.empty() && value.find_first_not_of('0') == std::string_view::npos;
        DeclaredLength = ContentLength > 0 || zero ? ContentLength : -1;
    } else if (name == "content-type") {
        ContentType = core::LowerCase(value);
    } else if (name == "location") {
        HasLocation = true;
        LocationValue = std::string(value);
    } else if (name == "last-modified") {
        LastModified = std::string(value);
    } else if (name == "date") {
        DateValue = std::string(value);
    } else if (name == "set-cookie") {
        Cookies.emplace_back(value);
    }
    return false;
}

core::TDateTime THttpHead::DocDate() const {
    if (!LastModified.empty()) {
        return ParseHttpDate(LastModified);
    }
    if (!DateValue.empty()) {
        return ParseHttpDate(DateValue);
    }
    return 0;
}

// libcurl's handles of one client: an easy handle driven by a private multi handle, so that
// Abort() can wake a transfer that waits on a silent server.
struct THttpCli::TCurl {
    CURL* easy = nullptr;
    CURLM* multi = nullptr;
    curl_slist* headers = nullptr;
    curl_slist* proxyHeaders = nullptr;
    std::array<char, CURL_ERROR_SIZE> error{};

    TCurl() : easy(curl_easy_init()), multi(curl_multi_init()) {}
    ~TCurl() {
        curl_multi_cleanup(multi);
        curl_easy_cleanup(easy);
        curl_slist_free_all(headers);
        curl_slist_free_all(proxyHeaders);
    }
    TCurl(const TCurl&) = delete;
    TCurl& operator=(const TCurl&) = delete;

    static curl_socket_t OpenSocket(void* self, curlsocktype, curl_sockaddr* address) {
        static_cast<THttpCli*>(self)->SetState(httpDnsLookupDone);
        return socket(address->family, address->socktype, address->protocol);
    }
    static int SocketOptions(void* self, curl_socket_t fd, curlsocktype) {
        const int seconds = static_cast<THttpCli*>(self)->LingerTimeout;
        if (seconds >= 0) {
            const linger value{1, seconds};
            setsockopt(fd, SOL_SOCKET, SO_LINGER, &value, sizeof value);
        }
        return CURL_SOCKOPT_OK;
    }
    static int Prerequest(void* self, char*, char*, int, int) {
        THttpCli& cli = *static_cast<THttpCli*>(self);
        cli.SetState(httpConnected);
        cli.SetState(httpWaitingHeader);
        return CURL_PREREQFUNC_OK;
    }
};

namespace {

struct TUrlHost {
    std::string Host;  // lower case
    std::string Port;  // empty for the scheme's default port
};

// Host and explicit non-default port of a URL; false when libcurl cannot parse it.
bool UrlHost(std::string_view url, TUrlHost& out) {
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> u(curl_url(), &curl_url_cleanup);
    if (!u || curl_url_set(u.get(), CURLUPART_URL, std::string(url).c_str(),
                           CURLU_GUESS_SCHEME | CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
        return false;
    }
    char* part = nullptr;
    if (curl_url_get(u.get(), CURLUPART_HOST, &part, 0) != CURLUE_OK) {
        return false;
    }
    out.Host = core::LowerCase(part);
    curl_free(part);
    std::string scheme;
    if (curl_url_get(u.get(), CURLUPART_SCHEME, &part, 0) == CURLUE_OK) {
        scheme = core::LowerCase(part);
        curl_free(part);
    }
    out.Port.clear();
    if (curl_url_get(u.get(), CURLUPART_PORT, &part, 0) == CURLUE_OK) {
        out.Port = part;
        curl_free(part);
    }
    if ((scheme == "http" && out.Port == "80") || (scheme == "https" && out.Port == "443")) {
        out.Port.clear();
    }
    return true;
}

// A relocation target made absolute against the URL that answered; empty when it can't be.
std::string ResolveLocation(std::string_view base, std::string_view location) {
    std::string escaped;
    for (char c : location) {
        if (c == ' ') {
            escaped += "%20";
        } else {
            escaped += c;
        }
    }
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> u(curl_url(), &curl_url_cleanup);
    if (!u ||
        curl_url_set(u.get(), CURLUPART_URL, std::string(base).c_str(),
                     CURLU_GUESS_SCHEME | CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK ||
        curl_url_set(u.get(), CURLUPART_URL, escaped.c_str(), CURLU_NON_SUPPORT_SCHEME) !=
            CURLUE_OK) {
        return std::string();
    }
    char* full = nullptr;
    if (curl_url_get(u.get(), CURLUPART_URL, &full, 0) != CURLUE_OK) {
        return std::string();
    }
    std::string result(full);
    curl_free(full);
    return result;
}

}  // namespace

THttpCli::THttpCli() : curl_(new TCurl) {
    if (curl_->easy == nullptr || curl_->multi == nullptr) {
        delete curl_;
        throw std::bad_alloc();
    }
}

THttpCli::~THttpCli() {
    delete curl_;
}

void THttpCli::Abort() {
    aborted_.store(true, std::memory_order_release);
    curl_multi_wakeup(curl_->multi);
}

void THttpCli::SetState(int state) {
    if (state_.exchange(state, std::memory_order_acq_rel) != state && OnStateChange) {
        OnStateChange();
    }
}

bool THttpCli::SameLoginHost(std::string_view url) const {
    if (url == loginUrl_) {
        return true;
    }
    TUrlHost a;
    TUrlHost b;
    return UrlHost(loginUrl_, a) && UrlHost(url, b) && a.Host == b.Host && a.Port == b.Port;
}

void THttpCli::ApplyHeadToResults() {
    StatusCode = head_.StatusCode;
    ReasonPhrase = head_.ReasonPhrase;
    ContentLength = head_.ContentLength;
    ContentType = head_.ContentType;
    RcvdHeader = head_.Lines;
    DocDate = head_.DocDate();
}

std::size_t THttpCli::HeaderCallback(char* data, std::size_t size, std::size_t count, void* self) {
    THttpCli& cli = *static_cast<THttpCli*>(self);
    const std::size_t n = size * count;
    if (cli.aborted_.load(std::memory_order_acquire)) {
        return 0;
    }
    const std::size_t cookies = cli.head_.Cookies.size();
    const bool end = cli.head_.AddLine(std::string_view(data, n));
    if (cli.head_.Cookies.size() > cookies && cli.OnCookie) {
        cli.OnCookie(cli.head_.Cookies.back());
    }
    if (!end) {
        return n;
    }
    if (!cli.head_.StatusSeen) {
        cli.badResponse_ = true;
        cli.ErrorText = "response header without a status line";
        return 0;
    }
    if (cli.head_.StatusCode >= 100 && cli.head_.StatusCode < 200) {
        return n;  // an interim response; the real one follows
    }
    return cli.HeaderDone() ? n : 0;
}

bool THttpCli::HeaderDone() {
    ApplyHeadToResults();
    std::string target;
    if (StatusCode >= 300 && StatusCode < 400 && head_.HasLocation &&
        !head_.LocationValue.empty()) {
        target = ResolveLocation(URL, head_.LocationValue);
        if (!target.empty()) {
            Location = target;
        }
    }
    SetState(httpWaitingBody);
    headerEnded_ = true;
    if (OnHeaderEnd) {
        OnHeaderEnd();
    }
    if (aborted_.load(std::memory_order_acquire)) {
        return false;
    }
    if (!target.empty() && relocations_ < kMaxRelocations) {
        // The body of a relocation is never part of the document: stop reading it.
        follow_ = true;
        followTarget_ = std::move(target);
        return false;
    }
    return true;
}

bool THttpCli::DeliverBody(const char* data, std::size_t length) {
    if (aborted_.load(std::memory_order_acquire)) {
        return false;
    }
    // libcurl ignores "content-length" (it refuses a response whose value is not a number), so
    // the declared length is applied here: what comes after it is not part of the document.
    const std::int64_t declared = head_.DeclaredLength;
    if (declared >= 0 && static_cast<std::int64_t>(length) >= declared - received_) {
        length = static_cast<std::size_t>(declared - received_);
        bodyComplete_ = true;
    }
    received_ += static_cast<std::int64_t>(length);
    if (OnDocData && length > 0) {
        OnDocData(data, length);
    }
    return !bodyComplete_ && !aborted_.load(std::memory_order_acquire);
}

std::size_t THttpCli::WriteCallback(char* data, std::size_t size, std::size_t count, void* self) {
    THttpCli& cli = *static_cast<THttpCli*>(self);
    const std::size_t n = size * count;
    if (cli.follow_) {
        return 0;
    }
    if (!cli.headerEnded_) {
        // No status line: libcurl hands the whole response over as body. Only an HTML page
        // ("<HTML>" first) is taken; anything else is a malformed response.
        cli.prefix_.append(data, n);
        if (cli.prefix_.size() < 6) {
            return n;
        }
        if (!core::StartsWithText(cli.prefix_, "<HTML>")) {
            cli.badResponse_ = true;
            cli.ErrorText = "response without a status line";
            return 0;
        }
        cli.head_ = THttpHead();
        cli.head_.StatusSeen = true;
        cli.head_.StatusCode = 200;
        cli.head_.ReasonPhrase = "OK";
        cli.head_.ContentType = "text/html";
        if (!cli.HeaderDone()) {
            return 0;
        }
        const std::string first = std::move(cli.prefix_);
        cli.prefix_.clear();
        return cli.DeliverBody(first.data(), first.size()) ? n : 0;
    }
    return cli.DeliverBody(data, n) ? n : 0;
}

int THttpCli::ProgressCallback(void* self, std::int64_t, std::int64_t, std::int64_t, std::int64_t) {
    return static_cast<THttpCli*>(self)->aborted_.load(std::memory_order_acquire) ? 1 : 0;
}

bool THttpCli::Perform(bool& followed) {
    followed = false;
    head_ = THttpHead();
    headerEnded_ = false;
    follow_ = false;
    badResponse_ = false;
    bodyComplete_ = false;
    received_ = 0;
    prefix_.clear();
    StatusCode = 0;
    ReasonPhrase.clear();
    ContentLength = -1;
    ContentType.clear();
    RcvdHeader.clear();
    DocDate = 0;

    CURL* easy = curl_->easy;
    curl_slist_free_all(curl_->headers);
    curl_->headers = nullptr;
    auto add = [this](const std::string& line) {
        curl_slist* grown = curl_slist_append(curl_->headers, line.c_str());
        if (grown == nullptr) {
            throw std::bad_alloc();
        }
        curl_->headers = grown;
    };
    // Exactly these lines, each only with a value; libcurl adds "Host" (with a non-default
    // port) and, through a proxy, "Proxy-Authorization". The empty "Proxy-Connection:" stops
    // libcurl's own keep-alive line.
    if (!Sender.empty()) {
        add("From: " + OneLine(Sender));
    }
    add(std::string("Accept: ") + kAccept);
    if (!Reference.empty()) {
        add("Referer: " + OneLine(Reference));
    }
    if (!Agent.empty()) {
        add("User-Agent: " + OneLine(Agent));
    }
    if ((!Username.empty() || !Password.empty()) && SameLoginHost(URL)) {
        add("Authorization: Basic " + Base64Encode(Username + ":" + Password));
    }
    if (!Cookie.empty()) {
        add("Cookie: " + OneLine(Cookie));
    }
    add("Proxy-Connection:");
    if (curl_->proxyHeaders == nullptr) {
        curl_->proxyHeaders = curl_slist_append(nullptr, "Proxy-Connection:");
    }

    curl_easy_setopt(easy, CURLOPT_URL, URL.c_str());
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, curl_->headers);
    curl_easy_setopt(easy, CURLOPT_PROXYHEADER, curl_->proxyHeaders);
    curl_easy_setopt(easy, CURLOPT_PROXY, Proxy.c_str());
    if (!Proxy.empty()) {
        const int port = core::ParseIntOrZero(ProxyPort);
        curl_easy_setopt(easy, CURLOPT_PROXYPORT,
                         static_cast<long>(port > 0 && port < 65536 ? port : 0));
        curl_easy_setopt(easy, CURLOPT_PROXYUSERNAME, ProxyUsername.c_str());
        curl_easy_setopt(easy, CURLOPT_PROXYPASSWORD, ProxyPassword.c_str());
        curl_easy_setopt(easy, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_BASIC));
    }
    if (!CaFile.empty()) {
        curl_easy_setopt(easy, CURLOPT_CAINFO, CaFile.c_str());
    }
    curl_->error[0] = '\0';

    if (aborted_.load(std::memory_order_acquire)) {
        return false;
    }
    SetState(httpDnsLookup);
    CURLM* multi = curl_->multi;
    if (curl_multi_add_handle(multi, easy) != CURLM_OK) {
        ErrorText = "cannot start the transfer";
        return false;
    }
    CURLcode result = CURLE_OK;
    bool done = false;
    while (!done && !aborted_.load(std::memory_order_acquire)) {
        int running = 0;
        if (curl_multi_perform(multi, &running) != CURLM_OK) {
            result = CURLE_FAILED_INIT;
            break;
        }
        int left = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
            if (msg->msg == CURLMSG_DONE) {
                result = msg->data.result;
                done = true;
            }
        }
        if (done || running == 0) {
            break;
        }
        curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
    }
    curl_multi_remove_handle(multi, easy);

    if (aborted_.load(std::memory_order_acquire)) {
        return false;
    }
    if (follow_) {
        followed = true;
        return true;
    }
    if (badResponse_) {
        return false;
    }
    if (bodyComplete_) {
        result = CURLE_OK;
    }
    if (result != CURLE_OK) {
        ErrorText = curl_->error[0] != '\0' ? curl_->error.data() : curl_easy_strerror(result);
        return false;
    }
    if (!prefix_.empty() || !headerEnded_) {
        ErrorText = "response without a status line";
        return false;
    }
    const bool bodyless = StatusCode == 204 || StatusCode == 304;
    if (!bodyless && head_.DeclaredLength >= 0 && received_ < head_.DeclaredLength) {
        ErrorText = "connection closed after " + std::to_string(received_) + " of " +
                    std::to_string(head_.DeclaredLength) + " bytes";
        return false;
    }
    return true;
}

bool THttpCli::Get() {
    CURL* easy = curl_->easy;
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_0));
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy, CURLOPT_HTTP09_ALLOWED, 1L);
    curl_easy_setopt(easy, CURLOPT_HTTP_CONTENT_DECODING, 0L);
    curl_easy_setopt(easy, CURLOPT_IGNORE_CONTENT_LENGTH, 1L);
    curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(easy, CURLOPT_HEADEROPT, static_cast<long>(CURLHEADER_SEPARATE));
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_PATH_AS_IS, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, curl_->error.data());
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &THttpCli::HeaderCallback);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &THttpCli::WriteCallback);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &THttpCli::ProgressCallback);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, this);
    // The client states "DNS lookup done" and "connected" come from the socket being opened
    // after the name was resolved and from the request being about to go out.
    curl_easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, &TCurl::OpenSocket);
    curl_easy_setopt(easy, CURLOPT_OPENSOCKETDATA, this);
    curl_easy_setopt(easy, CURLOPT_SOCKOPTFUNCTION, &TCurl::SocketOptions);
    curl_easy_setopt(easy, CURLOPT_SOCKOPTDATA, this);
    curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, &TCurl::Prerequest);
    curl_easy_setopt(easy, CURLOPT_PREREQDATA, this);

    relocations_ = 0;
    loginUrl_ = URL;
    Location = URL;
    ErrorText.clear();
    for (;;) {
        bool followed = false;
        const bool ok = Perform(followed);
        if (aborted_.load(std::memory_order_acquire)) {
            StatusCode = kAbortedStatus;
            ReasonPhrase = kAbortedReason;
            ErrorText = kAbortedReason;
            SetState(httpAborting);
            SetState(httpReady);
            return false;
        }
        SetState(httpNotConnected);
        if (followed) {
            ++relocations_;
            URL = followTarget_;
            Cookie.clear();
            continue;
        }
        SetState(httpReady);
        if (!ok) {
            return false;
        }
        if (StatusCode >= 400) {
            ErrorText = std::to_string(StatusCode) + " " + ReasonPhrase;
            return false;
        }
        return true;
    }
}

}  // namespace fetch
