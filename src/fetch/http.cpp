/*
 * Runs one HTTP/1.1 GET through libcurl's multi interface, follows relocations itself, and hands
 * the document to the caller's hooks as it arrives. THttpCli::Get takes a handle pair for the
 * URL's origin from a TConnectionPool, sets the fixed options in Prepare, and loops over Perform.
 * libcurl calls back into HeaderCallback, which feeds each line to THttpHead::AddLine, and into
 * WriteCallback, which passes body bytes through the decoder to OnDocData. A relocation, an abort
 * or a bad response is signalled by a callback refusing data; Perform then reads the flags it left
 * to decide the outcome. Release returns the pair to the pool under its origin, so its open
 * connection can serve the next request there.
 */
#include "fetch/http.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <utility>

#include <curl/curl.h>
#include <sys/socket.h>

namespace fetch {

namespace {

// Strips any run of trailing CR and LF, so "Date: x\r\n" and "Date: x\n" both yield "Date: x".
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

// An empty text is not a number, so callers that test digits never accept an empty field.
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

// Callers check the digits first; from_chars leaves `value` at 0 on failure, so the result never
// rests on an uninitialised int.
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
    // Unwritten seconds stay 0, so "08:49" reads as 08:49:00.
    int fields[3] = {0, 0, 0};
    int count = 0;
    std::size_t start = 0;
    // Splits at each colon into at most three fields of one or two digits: "08:49:37" gives 8, 49
    // and 37, and "8:5" gives 8 and 5.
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
        // A colon after the third field means a fourth one, as in "08:49:37:00", which is refused.
        if (count == 3) {
            return false;
        }
    }
    // A second of 60 passes the range test and is stored as 59 below, so "23:59:60" becomes
    // 23:59:59.
    if (count < 2 || fields[0] > 23 || fields[1] > 59 || fields[2] > 60) {
        return false;
    }
    parts.Hour = fields[0];
    parts.Minute = fields[1];
    parts.Second = fields[2] == 60 ? 59 : fields[2];
    return true;
}

// Compares the word's start to each three-letter month, so "Nov" and "November" both give 11.
// Returns 0 for no month or for words under three characters.
int MonthOf(std::string_view word) {
    static constexpr std::array<const char*, 12> kMonths = {
        "jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec"};
    // Without this test a one- or two-letter word would never reach the prefix test with a month
    // name.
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
    // Only the first three letters are tested, so "Sun" and "Sunday" both pass.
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
    // Gregorian rule: 2000 is a leap year, 1900 is not, 2024 is.
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[month - 1];
}

}  // namespace

// Accepts "HTTP/1.1 200 OK" as code 200 with reason "OK", and "HTTP/1.0 404" with an empty reason.
// The code must be exactly three digits followed by a space or the line's end, so "HTTP/1.1 2000"
// is refused.
bool ParseStatusLine(std::string_view line, int& code, std::string& reason) {
    line = StripLineEnd(line);
    if (line.size() < 5 || line.substr(0, 5) != "HTTP/") {
        return false;
    }
    std::size_t pos = line.find(' ');
    if (pos == std::string_view::npos) {
        return false;
    }
    // Several spaces may stand between the version and the code.
    while (pos < line.size() && line[pos] == ' ') {
        ++pos;
    }
    if (pos + 3 > line.size() || !AllDigits(line.substr(pos, 3)) ||
        (pos + 3 < line.size() && line[pos + 3] != ' ')) {
        return false;
    }
    code = DigitsValue(line.substr(pos, 3));
    // The reason is everything after the code, trimmed, so spaces inside it stay.
    reason = std::string(core::Trim(line.substr(pos + 3)));
    return true;
}

// Returns 0 for anything but a whole non-negative number: "12a", "-5", an empty value and an
// overflowing number all give 0. AddLine tells a real "0" from these by its digits.
std::int64_t ParseContentLength(std::string_view value) {
    value = core::Trim(value);
    std::int64_t n = 0;
    const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
    // `end` must reach the value's end, so trailing junk fails even after valid leading digits.
    if (ec != std::errc() || end != value.data() + value.size() || n < 0 || value.empty()) {
        return 0;
    }
    return n;
}

// Reads the three HTTP date forms. "Sun, 06 Nov 1994 08:49:37 GMT" splits into Sun, 06, Nov, 1994,
// 08:49:37 and GMT. "Sunday, 06-Nov-94 08:49:37 GMT" gives 06, Nov and 94. "Sun Nov  6 08:49:37
// 1994" gives Nov, 6 and 1994. The result is 0 for any token it cannot place.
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
            // Splits "06-Nov-94" into its pieces. Doubled dashes leave empty pieces, which the
            // next loop refuses.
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
    // The first one- or two-digit number is the day and the next two- or four-digit one is the
    // year. Any further number, a second clock, or an unknown word makes the whole date invalid.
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
            // "+0130" gives 1 * 60 + 30 = 90 minutes, and "-0500" gives -300.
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
                // Two-digit years pivot at 70: "94" is 1994 and "05" is 2005.
                if (token.size() == 2) {
                    year += year < 70 ? 2000 : 1900;
                }
            } else {
                return 0;
            }
        } else if (IsAlpha(token[0])) {
            // A second month word, as in "Nov Dec", passes only if it is a weekday or zone name;
            // otherwise the date is refused.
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
    // Day 31 of April or 29 February 1900 fail here, and so does a date without a clock.
    if (!clock || month == 0 || year < 1 || day < 1 || day > DaysInMonth(year, month)) {
        return 0;
    }
    parts.Year = year;
    parts.Month = month;
    parts.Day = day;
    // The offset is taken off in fractions of a day, so a local time at +0130 is moved back 90
    // minutes. The result is in the same units as EncodeDateTime, as the division implies.
    return core::EncodeDateTime(parts) - offsetMinutes / (24.0 * 60.0);
}

// Standard Base64 with "=" padding, as Basic authorization needs: "Man" gives "TWFu", "Ma" gives
// "TWE=" and "M" gives "TQ==".
std::string Base64Encode(std::string_view bytes) {
    static constexpr char kTable[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Four output characters per started group of three bytes: 5 bytes reserve 8.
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
    // One or two bytes are left over. The unused bits of `n` are zero, so the last emitted
    // character carries only real bits, followed by one or two "=".
    if (i < bytes.size()) {
        unsigned n = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) {
            n |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        }
        out += kTable[(n >> 18) & 63];
        out += kTable[(n >> 12) & 63];
        // With two bytes left, the third character is real and one "=" follows. With one byte
        // left, two "=" follow.
        out += i + 1 < bytes.size() ? kTable[(n >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

namespace {

// Function-local statics are built on first use, so setting the path before other statics exist
// cannot hit an unbuilt mutex.
std::mutex& ExtraCaMutex() {
    static std::mutex mu;
    return mu;
}
std::string& ExtraCaPath() {
    static std::string path;  // guarded by ExtraCaMutex()
    return path;
}

}  // namespace

// Any thread may set or read the path; each access holds the mutex for the copy only.
void SetExtraCaFile(std::string path) {
    std::scoped_lock lock(ExtraCaMutex());
    ExtraCaPath() = std::move(path);
}

std::string ExtraCaFile() {
    std::scoped_lock lock(ExtraCaMutex());
    return ExtraCaPath();
}

// Takes one header line and returns true only at the empty line that ends a header block. A status
// line restarts the whole head, so the lines of an interim response such as "HTTP/1.1 100
// Continue" are dropped when the final status line arrives.
bool THttpHead::AddLine(std::string_view line) {
    line = StripLineEnd(line);
    // A line that starts like a status line but does not parse is kept below as an ordinary line.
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
    // The blank line ends the block and is not stored in Lines.
    if (line.empty()) {
        return true;
    }
    Lines.emplace_back(line);
    const std::size_t colon = line.find(':');
    // Lines without a colon stay in Lines for RcvdHeader but set no field.
    if (colon == std::string_view::npos) {
        return false;
    }
    const std::string name = core::LowerCase(core::Trim(line.substr(0, colon)));
    const std::string_view value = core::Trim(line.substr(colon + 1));
    if (name == "content-length") {
        ContentLength = ParseContentLength(value);
        // DeclaredLength is -1 when the value is not a number. For "0" or "000", ContentLength is
        // 0 and zero is true, so DeclaredLength is 0. For "abc", ContentLength is also 0 but
        // DeclaredLength is -1.
        const bool zero = !value.empty() && value.find_first_not_of('0') == std::string_view::npos;
        DeclaredLength = ContentLength > 0 || zero ? ContentLength : -1;
    } else if (name == "content-type") {
        ContentType = core::LowerCase(value);
    } else if (name == "content-encoding") {
        ContentEncoding = core::LowerCase(value);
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

// Last-Modified wins over Date; with neither, or with an unreadable one, the result is 0.
core::TDateTime THttpHead::DocDate() const {
    if (!LastModified.empty()) {
        return ParseHttpDate(LastModified);
    }
    if (!DateValue.empty()) {
        return ParseHttpDate(DateValue);
    }
    return 0;
}

// One transfer's libcurl handles and the header lists whose pointers the easy handle holds as
// options. Members are destroyed in reverse order of declaration.
struct TCurlPair {
    using TList = std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)>;
    // Declared so that the multi handle (closing its connection) goes first, then the easy
    // handle, then the lists it pointed to.
    TList headers{nullptr, &curl_slist_free_all};
    TList proxyHeaders{nullptr, &curl_slist_free_all};
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> easy{curl_easy_init(), &curl_easy_cleanup};
    std::unique_ptr<CURLM, decltype(&curl_multi_cleanup)> multi{curl_multi_init(),
                                                                &curl_multi_cleanup};
    // libcurl writes its message for a failed transfer here once CURLOPT_ERRORBUFFER points at it;
    // Perform clears the first byte before each transfer.
    std::array<char, CURL_ERROR_SIZE> error{};
};

// The pool's shared part, kept on the heap so the address given to the share as user data stays
// fixed for the share's life.
struct TConnectionPool::TState {
    // The locks outlive the share, whose cleanup takes them; the share outlives the idle
    // handles that use it.
    std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;
    std::unique_ptr<CURLSH, decltype(&curl_share_cleanup)> share{curl_share_init(),
                                                                 &curl_share_cleanup};
    bool shared = false;  // the share took every setting; else pairs go without it
    mutable std::mutex mu;
    int capacity = 1;  // guarded by mu
    int busy = 0;      // guarded by mu: pairs taken and not given back
    std::deque<std::pair<std::string, std::unique_ptr<TCurlPair>>> idle;  // guarded; oldest first

    // libcurl passes the kind of data to lock; each kind has its own mutex, so DNS and TLS session
    // locks do not block each other.
    static void Lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
        static_cast<TState*>(self)
            ->locks[static_cast<std::size_t>(data) % CURL_LOCK_DATA_LAST]
            .lock();
    }
    static void Unlock(CURL*, curl_lock_data data, void* self) {
        static_cast<TState*>(self)
            ->locks[static_cast<std::size_t>(data) % CURL_LOCK_DATA_LAST]
            .unlock();
    }
    // Idle pairs beyond the capacity, oldest first, moved to `out` to be closed unlocked.
    void Trim(std::vector<std::unique_ptr<TCurlPair>>& out) {
        // Pairs in use count against the capacity too. With capacity 2, one busy pair and three
        // idle ones, the two oldest idle pairs are closed.
        while (!idle.empty() && static_cast<int>(idle.size()) + busy > capacity) {
            out.push_back(std::move(idle.front().second));
            idle.pop_front();
        }
    }
};

// A capacity below 1 is raised to 1.
TConnectionPool::TConnectionPool(int capacity) : state_(std::make_unique<TState>()) {
    TState& s = *state_;
    s.capacity = std::max(capacity, 1);
    CURLSH* share = s.share.get();
    // Stops at the first setting the share refuses, and pairs then run without the share rather
    // than with a half-set one.
    s.shared = share != nullptr && curl_share_setopt(share, CURLSHOPT_USERDATA, &s) == CURLSHE_OK &&
               curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &TState::Lock) == CURLSHE_OK &&
               curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &TState::Unlock) == CURLSHE_OK &&
               curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS) == CURLSHE_OK &&
               curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION) == CURLSHE_OK;
}

// Idle pairs are closed here. Pairs still held by a client are not in the pool, and the state they
// would return to is destroyed with it.
TConnectionPool::~TConnectionPool() {
    CloseIdle();
}

// `closing` is declared before the lock, so it is destroyed after the lock is released and the
// pairs close unlocked.
void TConnectionPool::SetCapacity(int connections) {
    std::vector<std::unique_ptr<TCurlPair>> closing;
    std::scoped_lock lock(state_->mu);
    state_->capacity = std::max(connections, 1);
    state_->Trim(closing);
}

int TConnectionPool::IdleCount() const {
    std::scoped_lock lock(state_->mu);
    return static_cast<int>(state_->idle.size());
}

// Swaps the idle list out under the lock; the pairs close when `closing` goes out of scope after
// the lock.
void TConnectionPool::CloseIdle() {
    std::deque<std::pair<std::string, std::unique_ptr<TCurlPair>>> closing;
    std::scoped_lock lock(state_->mu);
    closing.swap(state_->idle);
}

// Returns a pair counted as busy, or null with `error` set. Every non-null result must come back
// through Give, whether or not the pair is passed.
std::unique_ptr<TCurlPair> TConnectionPool::Take(const std::string& origin, std::string* error) {
    TState& s = *state_;
    std::unique_ptr<TCurlPair> pair;
    std::unique_ptr<TCurlPair> evicted;  // closed after the lock is released
    {
        std::scoped_lock lock(s.mu);
        // Searches newest first, so the most recently used connection to the origin is reused.
        for (auto it = s.idle.rbegin(); it != s.idle.rend(); ++it) {
            if (it->first == origin) {
                pair = std::move(it->second);
                // Converting a reverse iterator with base() points one past its element, hence
                // std::next first.
                s.idle.erase(std::next(it).base());
                break;
            }
        }
        // With no match and a full pool, the oldest idle pair makes room. With capacity 1 and one
        // idle pair for another origin, that pair is closed and a fresh one is built.
        if (!pair && !s.idle.empty() && static_cast<int>(s.idle.size()) + s.busy >= s.capacity) {
            evicted = std::move(s.idle.front().second);
            s.idle.pop_front();
        }
        // Counted busy before any failure below; `fail` undoes it through Give(nullptr).
        ++s.busy;
    }
    // Closing a connection may block, so it happens after the lock is released.
    evicted.reset();
    // Each path that gives up after the count was raised goes through Give with no pair, so busy
    // never stays one too high.
    const auto fail = [&](const char* why) {
        *error = why;
        Give(nullptr, std::string());
        return nullptr;
    };
    if (!pair) {
        try {
            pair = std::make_unique<TCurlPair>();
        } catch (const std::bad_alloc&) {
            return fail("out of memory for a connection");
        }
        if (!pair->easy || !pair->multi) {
            return fail("libcurl cannot create a transfer");
        }
        if (curl_multi_setopt(pair->multi.get(), CURLMOPT_MAXCONNECTS, 1L) != CURLM_OK) {
            return fail("libcurl refused CURLMOPT_MAXCONNECTS");
        }
    } else {
        // A reused pair keeps its connection but drops every option of its last request.
        curl_easy_reset(pair->easy.get());
    }
    // Set again after a reset, which clears the share option along with the rest.
    if (s.shared && curl_easy_setopt(pair->easy.get(), CURLOPT_SHARE, s.share.get()) != CURLE_OK) {
        return fail("libcurl refused CURLOPT_SHARE");
    }
    return pair;
}

// Always lowers busy; a null pair only does that.
void TConnectionPool::Give(std::unique_ptr<TCurlPair> pair, std::string origin) {
    std::vector<std::unique_ptr<TCurlPair>> closing;
    {
        std::scoped_lock lock(state_->mu);
        --state_->busy;
        // Newest at the back, matching the newest-first search in Take and the oldest-first
        // trimming.
        if (pair) {
            state_->idle.emplace_back(std::move(origin), std::move(pair));
        }
        state_->Trim(closing);
    }
}

namespace {

struct TUrlHost {
    std::string Scheme;  // lower case
    std::string Host;    // lower case
    std::string Port;    // empty for the scheme's default port
};

// Host and explicit non-default port of a URL; false when libcurl cannot parse it.
bool UrlHost(std::string_view url, TUrlHost& out) {
    // CURLU_GUESS_SCHEME lets "example.com/x" parse, and CURLU_NON_SUPPORT_SCHEME allows schemes
    // libcurl cannot fetch.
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
    std::string& scheme = out.Scheme;
    scheme.clear();
    if (curl_url_get(u.get(), CURLUPART_SCHEME, &part, 0) == CURLUE_OK) {
        scheme = core::LowerCase(part);
        curl_free(part);
    }
    out.Port.clear();
    // The port is asked without CURLU_DEFAULT_PORT, so it comes back only when the URL writes one.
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
    // libcurl's URL parser refuses raw spaces, so "/new page" is sent as "/new%20page".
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

// The key under which a connection waits in the pool: where its socket goes.
std::string OriginKey(const THttpCli& cli) {
    TUrlHost u;
    std::string key = UrlHost(cli.URL, u) ? u.Scheme + "://" + u.Host + ":" + u.Port : cli.URL;
    // Proxy, port and user name join the key, so a connection made through one proxy login is
    // never reused for another.
    if (!cli.Proxy.empty()) {
        key += " via " + cli.Proxy + ":" + cli.ProxyPort + " as " + cli.ProxyUsername;
    }
    return key;
}

}  // namespace

// libcurl's callbacks, which report the client states "DNS lookup done" (a socket is opened
// after the name was resolved) and "connected" (the request is about to go out).
struct TClientHooks {
    // Runs when libcurl needs a socket, which is after the name was resolved. Creating the socket
    // here keeps libcurl's own behaviour, with the state report added.
    static curl_socket_t OpenSocket(void* self, curlsocktype, curl_sockaddr* address) {
        static_cast<THttpCli*>(self)->SetState(THttpCli::httpDnsLookupDone);
        return socket(address->family, address->socktype, address->protocol);
    }
    // A LingerTimeout of 0 or more turns SO_LINGER on with that many seconds; a negative one
    // leaves the system default.
    static int SocketOptions(void* self, curl_socket_t fd, curlsocktype) {
        const int seconds = static_cast<THttpCli*>(self)->LingerTimeout;
        if (seconds >= 0) {
            const linger value{1, seconds};
            setsockopt(fd, SOL_SOCKET, SO_LINGER, &value, sizeof value);
        }
        return CURL_SOCKOPT_OK;
    }
    // Reports both states in order, so an observer sees "connected" before "waiting for header".
    static int Prerequest(void* self, char*, char*, int, int) {
        THttpCli& cli = *static_cast<THttpCli*>(self);
        cli.SetState(THttpCli::httpConnected);
        cli.SetState(THttpCli::httpWaitingHeader);
        return CURL_PREREQFUNC_OK;
    }
};

THttpCli::THttpCli() = default;

THttpCli::~THttpCli() {
    Release();
}

// Callable from another thread while Get runs. The flag is set before the lock, so a callback
// already running sees it even while the wake-up waits.
void THttpCli::Abort() {
    aborted_.store(true, std::memory_order_release);
    // The lock keeps curl_ from being moved out by Prepare or Release while the multi handle is
    // woken.
    std::scoped_lock lock(curlMu_);
    // Should the wake-up fail, the transfer loop still looks at the flag within a second.
    if (curl_ && curl_multi_wakeup(curl_->multi.get()) != CURLM_OK) {
        return;
    }
}

// OnStateChange fires only when the state really changes, so setting the same state twice reports
// it once.
void THttpCli::SetState(int state) {
    if (state_.exchange(state, std::memory_order_acq_rel) != state && OnStateChange) {
        OnStateChange();
    }
}

// Credentials go only to the host and port Get started with. A relocation to another host, or to
// the same host on another port, drops the Authorization line. The scheme is not compared.
bool THttpCli::SameLoginHost(std::string_view url) const {
    if (url == loginUrl_) {
        return true;
    }
    TUrlHost a;
    TUrlHost b;
    return UrlHost(loginUrl_, a) && UrlHost(url, b) && a.Host == b.Host && a.Port == b.Port;
}

// Copies the parsed head into the public results for callers and hooks to read.
void THttpCli::ApplyHeadToResults() {
    StatusCode = head_.StatusCode;
    ReasonPhrase = head_.ReasonPhrase;
    ContentLength = head_.ContentLength;
    ContentType = head_.ContentType;
    // "identity" means no encoding, so it is reported as none.
    ContentEncoding = head_.ContentEncoding == "identity" ? std::string() : head_.ContentEncoding;
    RcvdHeader = head_.Lines;
    DocDate = head_.DocDate();
}

// On failure ErrorText names the option through the text SET_OPTION makes of it, such as "libcurl
// refused CURLOPT_URL: ...".
template <typename T>
bool THttpCli::SetOption(int option, const char* name, T value) {
    const CURLcode rc = curl_easy_setopt(curl_->easy.get(), static_cast<CURLoption>(option), value);
    if (rc == CURLE_OK) {
        return true;
    }
    ErrorText = std::string("libcurl refused ") + name + ": " + curl_easy_strerror(rc);
    return false;
}

// Turns the option's name into the text used in the error message.
#define SET_OPTION(option, value) SetOption(option, #option, value)

// Appends a line to the request header list. On failure the list is left as it was, still owned,
// and the request stops.
bool THttpCli::AddHeader(std::string_view line) {
    // curl_slist_append returns the list's head: the same pointer when the list existed, a new one
    // when it was empty.
    curl_slist* grown = curl_slist_append(curl_->headers.get(), std::string(line).c_str());
    if (grown == nullptr) {
        ErrorText = "out of memory for the request header";
        return false;
    }
    // The list grew in place or was created: it is owned either way.
    static_cast<void>(curl_->headers.release());
    // Releasing first keeps the unique_ptr from freeing a list that `grown` may still point to.
    curl_->headers.reset(grown);
    return true;
}

// Returning anything but `n` makes libcurl stop the transfer with a write error; Perform then
// reads the flags set here to tell why.
std::size_t THttpCli::HeaderCallback(char* data, std::size_t size, std::size_t count, void* self) {
    THttpCli& cli = *static_cast<THttpCli*>(self);
    const std::size_t n = size * count;
    if (cli.aborted_.load(std::memory_order_acquire)) {
        // An abort stops the transfer at the next header line.
        return 0;
    }
    const std::size_t cookies = cli.head_.Cookies.size();
    const bool end = cli.head_.AddLine(std::string_view(data, n));
    // Each Set-Cookie line is reported as it arrives, including those of interim and relocation
    // responses.
    if (cli.head_.Cookies.size() > cookies && cli.OnCookie) {
        cli.OnCookie(cli.head_.Cookies.back());
    }
    if (!end) {
        return n;
    }
    // A header block that ended without a valid status line is refused.
    if (!cli.head_.StatusSeen) {
        cli.badResponse_ = true;
        cli.ErrorText = "response header without a status line";
        return 0;
    }
    // 1xx responses are passed over; the next status line resets the head in AddLine.
    if (cli.head_.StatusCode >= 100 && cli.head_.StatusCode < 200) {
        return n;  // an interim response; the real one follows
    }
    // Reached once per final response, at the blank line after its header.
    return cli.HeaderDone() ? n : 0;
}

// Called once for the final header, whether it was read or made up for a bare HTML page. Returns
// false to stop the transfer: on an abort, on a relocation to follow, or on an encoding the
// decoder cannot read.
bool THttpCli::HeaderDone() {
    ApplyHeadToResults();
    std::string target;
    // Location keeps the URL it had when the value cannot be resolved, and the response is then
    // treated as a document.
    if (StatusCode >= 300 && StatusCode < 400 && head_.HasLocation &&
        !head_.LocationValue.empty()) {
        target = ResolveLocation(URL, head_.LocationValue);
        if (!target.empty()) {
            Location = target;
        }
    }
    // Observers are told, and OnHeaderEnd runs, before the relocation is decided, so they see the
    // 3xx response's results too.
    SetState(httpWaitingBody);
    headerEnded_ = true;
    if (OnHeaderEnd) {
        OnHeaderEnd();
    }
    if (aborted_.load(std::memory_order_acquire)) {
        return false;
    }
    // Past kMaxRelocations the relocation response itself becomes the result, and its body is read
    // as the document.
    if (!target.empty() && relocations_ < kMaxRelocations) {
        // The body of a relocation is never part of the document: stop reading it.
        follow_ = true;
        followTarget_ = std::move(target);
        return false;
    }
    // Starts the decoder for this response's encoding; an encoding it cannot read makes the
    // response bad.
    if (!decoder_.Start(head_.ContentEncoding)) {
        badResponse_ = true;
        ErrorText = decoder_.Error();
        return false;
    }
    return true;
}

// Returns false to stop the transfer on an abort, on a decoding error, or when the lenient length
// rule has reached the end of the document.
bool THttpCli::DeliverBody(const char* data, std::size_t length) {
    if (aborted_.load(std::memory_order_acquire)) {
        return false;
    }
    // libcurl ends the body where "content-length" says. Where it was told to ignore the header
    // (its value is not a number), a number in a later line still ends the document here.
    const std::int64_t declared = head_.DeclaredLength;
    // With 100 bytes declared and 60 received, a 50-byte chunk is cut to 40, and the body is
    // complete. The false return then stops libcurl, and Perform treats that as success.
    if (lenient_ && declared >= 0 && static_cast<std::int64_t>(length) >= declared - received_) {
        length = static_cast<std::size_t>(declared - received_);
        bodyComplete_ = true;
    }
    received_ += static_cast<std::int64_t>(length);
    // Decoded blocks go to OnDocData as they come out. The sink's false return after an abort ends
    // the feed.
    const bool fed = decoder_.Feed(data, length, [this](const char* block, std::size_t n) {
        if (OnDocData) {
            OnDocData(block, n);
        }
        return !aborted_.load(std::memory_order_acquire);
    });
    if (!fed && !aborted_.load(std::memory_order_acquire)) {
        badResponse_ = true;
        ErrorText = decoder_.Error();
    }
    // A complete lenient body stops the transfer here, as the document ends at the declared
    // length.
    return fed && !bodyComplete_ && !aborted_.load(std::memory_order_acquire);
}

// Returning 0 makes libcurl stop the transfer with a write error, which Perform reads through the
// flags set here.
std::size_t THttpCli::WriteCallback(char* data, std::size_t size, std::size_t count, void* self) {
    THttpCli& cli = *static_cast<THttpCli*>(self);
    const std::size_t n = size * count;
    // The body of a relocation being followed is dropped at its first byte.
    if (cli.follow_) {
        return 0;
    }
    if (!cli.headerEnded_) {
        // No status line: libcurl hands the whole response over as body. Only an HTML page
        // ("<HTML>" first) is taken; anything else is a malformed response.
        cli.prefix_.append(data, n);
        // Waits for six bytes before deciding, so "<HT" split across chunks is judged whole.
        if (cli.prefix_.size() < 6) {
            return n;
        }
        if (!core::StartsWithText(cli.prefix_, "<HTML>")) {
            cli.badResponse_ = true;
            cli.ErrorText = "response without a status line";
            return 0;
        }
        // Made-up head for a page sent without a status line: 200 OK as text/html.
        cli.head_ = THttpHead();
        cli.head_.StatusSeen = true;
        cli.head_.StatusCode = 200;
        cli.head_.ReasonPhrase = "OK";
        cli.head_.ContentType = "text/html";
        if (!cli.HeaderDone()) {
            return 0;
        }
        // A moved-from string is in an unspecified state, so prefix_ is cleared explicitly;
        // Perform takes a non-empty prefix_ to mean the response ended before six bytes.
        const std::string first = std::move(cli.prefix_);
        cli.prefix_.clear();
        return cli.DeliverBody(first.data(), first.size()) ? n : 0;
    }
    return cli.DeliverBody(data, n) ? n : 0;
}

// A non-zero return makes libcurl abort the transfer; the counts are not used.
int THttpCli::ProgressCallback(void* self, std::int64_t, std::int64_t, std::int64_t, std::int64_t) {
    return static_cast<THttpCli*>(self)->aborted_.load(std::memory_order_acquire) ? 1 : 0;
}

// Takes the handles for this Get's origin and sets what stays the same for all its requests.
bool THttpCli::Prepare() {
    // Without a caller's Pool, a private pool of one connection is made once and kept across Gets.
    if (!Pool && !ownPool_) {
        ownPool_ = std::make_shared<TConnectionPool>(1);
    }
    TConnectionPool& pool = Pool ? *Pool : *ownPool_;
    origin_ = OriginKey(*this);
    // On failure Take has already filled ErrorText.
    std::unique_ptr<TCurlPair> pair = pool.Take(origin_, &ErrorText);
    if (!pair) {
        return false;
    }
    {
        // curlMu_ orders this against Abort. The options below hold for every Perform until
        // Release. libcurl's own relocation and content decoding are off because Get and the
        // decoder do that work. HTTP/0.9 is allowed so a body without a status line reaches
        // WriteCallback. CONNECT headers are kept from HeaderCallback, so a proxy's status line
        // does not replace the server's. Server headers are kept apart from proxy headers.
        std::scoped_lock lock(curlMu_);
        curl_ = std::move(pair);
    }
    // Compressed bodies are decoded here (TBodyDecoder), not by libcurl.
    return SET_OPTION(CURLOPT_NOSIGNAL, 1L) && SET_OPTION(CURLOPT_HTTPGET, 1L) &&
           SET_OPTION(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1)) &&
           SET_OPTION(CURLOPT_FOLLOWLOCATION, 0L) && SET_OPTION(CURLOPT_HTTP09_ALLOWED, 1L) &&
           SET_OPTION(CURLOPT_HTTP_CONTENT_DECODING, 0L) &&
           SET_OPTION(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L) &&
           SET_OPTION(CURLOPT_HEADEROPT, static_cast<long>(CURLHEADER_SEPARATE)) &&
           SET_OPTION(CURLOPT_PROTOCOLS_STR, "http,https") && SET_OPTION(CURLOPT_PATH_AS_IS, 1L) &&
           SET_OPTION(CURLOPT_SSL_VERIFYPEER, 1L) && SET_OPTION(CURLOPT_SSL_VERIFYHOST, 2L) &&
           SET_OPTION(CURLOPT_BUFFERSIZE, 64L * 1024) &&
           SET_OPTION(CURLOPT_ERRORBUFFER, curl_->error.data()) &&
           SET_OPTION(CURLOPT_HEADERFUNCTION, &THttpCli::HeaderCallback) &&
           SET_OPTION(CURLOPT_HEADERDATA, this) &&
           SET_OPTION(CURLOPT_WRITEFUNCTION, &THttpCli::WriteCallback) &&
           SET_OPTION(CURLOPT_WRITEDATA, this) && SET_OPTION(CURLOPT_NOPROGRESS, 0L) &&
           SET_OPTION(CURLOPT_XFERINFOFUNCTION, &THttpCli::ProgressCallback) &&
           SET_OPTION(CURLOPT_XFERINFODATA, this) &&
           SET_OPTION(CURLOPT_OPENSOCKETFUNCTION, &TClientHooks::OpenSocket) &&
           SET_OPTION(CURLOPT_OPENSOCKETDATA, this) &&
           SET_OPTION(CURLOPT_SOCKOPTFUNCTION, &TClientHooks::SocketOptions) &&
           SET_OPTION(CURLOPT_SOCKOPTDATA, this) &&
           SET_OPTION(CURLOPT_PREREQFUNCTION, &TClientHooks::Prerequest) &&
           SET_OPTION(CURLOPT_PREREQDATA, this);
}

// Leaves the handles, with the connection they keep, for the next request to the same origin.
void THttpCli::Release() {
    // Safe to call more than once: the destructor and Get's guard may both call it, and the second
    // call finds no pair.
    std::unique_ptr<TCurlPair> pair;
    {
        std::scoped_lock lock(curlMu_);
        pair = std::move(curl_);
    }
    if (!pair) {
        return;
    }
    TConnectionPool& pool = Pool ? *Pool : *ownPool_;
    // Set when libcurl would not release the easy handle. Such a pair is closed, and Give(nullptr)
    // only frees its busy slot.
    if (broken_) {
        // Closed instead: the multi handle's cleanup lets go of the easy handle first.
        broken_ = false;
        pair.reset();
        pool.Give(nullptr, std::string());
        return;
    }
    // The lists die with this request; a reset clears the options that point to them.
    curl_easy_reset(pair->easy.get());
    pair->headers.reset();
    pair->proxyHeaders.reset();
    pool.Give(std::move(pair), origin_);
}

// One request to URL. Returns false with ErrorText set on failure, or true with `followed` set
// when a relocation should be followed.
bool THttpCli::Perform(bool& followed) {
    followed = false;
    // Every per-response flag and public result is cleared, so a failure leaves no values from the
    // previous response.
    head_ = THttpHead();
    headerEnded_ = false;
    follow_ = false;
    badResponse_ = false;
    bodyComplete_ = false;
    retryLenient_ = false;
    // An empty encoding resets the decoder until the header names the real one.
    decoder_.Start({});
    received_ = 0;
    prefix_.clear();
    StatusCode = 0;
    ReasonPhrase.clear();
    ContentLength = -1;
    ContentType.clear();
    ContentEncoding.clear();
    RcvdHeader.clear();
    DocDate = 0;

    // The header list is built anew for each request, as Referer, Cookie and Authorization can
    // change between relocations.
    curl_->headers.reset();
    // Exactly these lines, each only with a value; libcurl adds "Host" (with a non-default
    // port) and, through a proxy, "Proxy-Authorization". The empty "Proxy-Connection:" stops
    // libcurl's own line of that name.
    if (!AddHeader(std::string("Accept-Encoding: ") + TBodyDecoder::Accepted()) ||
        (!Sender.empty() && !AddHeader("From: " + OneLine(Sender))) ||
        !AddHeader(std::string("Accept: ") + kAccept) ||
        (!Reference.empty() && !AddHeader("Referer: " + OneLine(Reference))) ||
        (!Agent.empty() && !AddHeader("User-Agent: " + OneLine(Agent))) ||
        ((!Username.empty() || !Password.empty()) && SameLoginHost(URL) &&
         !AddHeader("Authorization: Basic " + Base64Encode(Username + ":" + Password))) ||
        (!Cookie.empty() && !AddHeader("Cookie: " + OneLine(Cookie))) ||
        !AddHeader("Proxy-Connection:")) {
        return false;
    }
    // Built once per taken pair and kept across Performs; Release frees it.
    if (!curl_->proxyHeaders) {
        curl_->proxyHeaders.reset(curl_slist_append(nullptr, "Proxy-Connection:"));
        if (!curl_->proxyHeaders) {
            ErrorText = "out of memory for the request header";
            return false;
        }
    }

    // In lenient mode the connection is not kept, since the body ran to the close.
    bool set = SET_OPTION(CURLOPT_URL, URL.c_str()) &&
               SET_OPTION(CURLOPT_HTTPHEADER, curl_->headers.get()) &&
               SET_OPTION(CURLOPT_PROXYHEADER, curl_->proxyHeaders.get()) &&
               SET_OPTION(CURLOPT_PROXY, Proxy.c_str()) &&
               // A "content-length" that is not a number: the body runs to the close, and
               // nothing after it can be trusted on that connection.
               SET_OPTION(CURLOPT_IGNORE_CONTENT_LENGTH, lenient_ ? 1L : 0L) &&
               SET_OPTION(CURLOPT_FORBID_REUSE, lenient_ ? 1L : 0L);
    // A port outside 1..65535, or one that is not a number, is passed as 0.
    if (set && !Proxy.empty()) {
        const int port = core::ParseIntOrZero(ProxyPort);
        set =
            SET_OPTION(CURLOPT_PROXYPORT, static_cast<long>(port > 0 && port < 65536 ? port : 0)) &&
            SET_OPTION(CURLOPT_PROXYUSERNAME, ProxyUsername.c_str()) &&
            SET_OPTION(CURLOPT_PROXYPASSWORD, ProxyPassword.c_str()) &&
            SET_OPTION(CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_BASIC));
    }
    if (set && !CaFile.empty()) {
        set = SET_OPTION(CURLOPT_CAINFO, CaFile.c_str());
    }
    if (!set) {
        return false;
    }
    // An empty message here means libcurl wrote none for this transfer.
    curl_->error[0] = '\0';

    // An abort that came during setup ends the request before any connection is opened.
    if (aborted_.load(std::memory_order_acquire)) {
        return false;
    }
    SetState(httpDnsLookup);
    CURL* easy = curl_->easy.get();
    CURLM* multi = curl_->multi.get();
    // The easy handle is in the multi handle only for the span of this loop.
    if (const CURLMcode rc = curl_multi_add_handle(multi, easy); rc != CURLM_OK) {
        ErrorText = std::string("cannot start the transfer: ") + curl_multi_strerror(rc);
        return false;
    }
    CURLcode result = CURLE_OK;
    CURLMcode multiResult = CURLM_OK;
    bool done = false;
    // Each pass runs libcurl until it would block, collects a finish message, then waits up to
    // 1000 ms for socket activity or Abort's wake-up.
    while (!done && !aborted_.load(std::memory_order_acquire)) {
        int running = 0;
        multiResult = curl_multi_perform(multi, &running);
        if (multiResult != CURLM_OK) {
            break;
        }
        int left = 0;
        // Reads every queued message so none is left for the next request on this pair.
        while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
            if (msg->msg == CURLMSG_DONE) {
                result = msg->data.result;
                done = true;
            }
        }
        // running at 0 without a finish message also ends the loop, with result still CURLE_OK.
        if (done || running == 0) {
            break;
        }
        multiResult = curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
        if (multiResult != CURLM_OK) {
            break;
        }
    }
    // Done on every path after the add, including an abort, so a kept pair is never left inside
    // its multi handle.
    if (const CURLMcode rc = curl_multi_remove_handle(multi, easy); rc != CURLM_OK) {
        // Handles libcurl would not let go of are not trusted with another request.
        broken_ = true;
        multiResult = rc;
    }
    // The checks run in this order. An abort wins over all else, and a relocation wins over the
    // write error its refused body caused. A callback's bad-response error wins over libcurl's
    // message, and a complete lenient body cancels the write error that ended it.
    if (aborted_.load(std::memory_order_acquire)) {
        return false;
    }
    if (multiResult != CURLM_OK) {
        ErrorText = std::string("transfer failed: ") + curl_multi_strerror(multiResult);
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
    // libcurl's own message is preferred to the generic text for its code.
    if (result != CURLE_OK) {
        ErrorText = curl_->error[0] != '\0' ? curl_->error.data() : curl_easy_strerror(result);
        // A retry with the lenient rule is asked only once per Get: when libcurl refused the
        // header over its Content-Length before the header ended and lenient mode is not already
        // on.
        retryLenient_ = result == CURLE_WEIRD_SERVER_REPLY && !headerEnded_ && !lenient_ &&
                        ErrorText.find("Content-Length") != std::string::npos;
        return false;
    }
    // Catches a response shorter than six bytes that never got as far as the "<HTML>" test.
    if (!prefix_.empty() || !headerEnded_) {
        ErrorText = "response without a status line";
        return false;
    }
    // 204 and 304 have no body, so a declared length is not owed.
    const bool bodyless = StatusCode == 204 || StatusCode == 304;
    // With 1000 bytes declared and 600 received: "connection closed after 600 of 1000 bytes".
    if (!bodyless && head_.DeclaredLength >= 0 && received_ < head_.DeclaredLength) {
        ErrorText = "connection closed after " + std::to_string(received_) + " of " +
                    std::to_string(head_.DeclaredLength) + " bytes";
        return false;
    }
    // A compressed body that stops early is refused even when no length was declared.
    if (!bodyless && received_ > 0 && !decoder_.Complete()) {
        ErrorText = "the compressed body ends before its stream does";
        return false;
    }
    return true;
}

// Fetches URL and follows relocations. Returns true only for a status below 400 with the whole
// body delivered; StatusCode, Location and ErrorText hold the outcome either way.
bool THttpCli::Get() {
    relocations_ = 0;
    // Credentials are tied to the first URL for the whole chain of relocations.
    loginUrl_ = URL;
    Location = URL;
    ErrorText.clear();
    lenient_ = false;
    // Hands the handles back to the pool on every return path below.
    struct TRelease {
        THttpCli& cli;
        ~TRelease() { cli.Release(); }
    } release{*this};
    if (!Prepare()) {
        SetState(httpReady);
        return false;
    }
    // Each pass is one request. It repeats for the lenient retry and for each relocation followed.
    for (;;) {
        bool followed = false;
        const bool ok = Perform(followed);
        // Checked before any other outcome, so an aborted Get always reports the aborted status,
        // even after a relocation or a retry.
        if (aborted_.load(std::memory_order_acquire)) {
            StatusCode = kAbortedStatus;
            ReasonPhrase = kAbortedReason;
            ErrorText = kAbortedReason;
            SetState(httpAborting);
            SetState(httpReady);
            return false;
        }
        if (retryLenient_) {
            // libcurl refuses a "content-length" that is not a number; such a response is read
            // to its end like one without the header.
            lenient_ = true;
            continue;
        }
        // The lenient rule applies only to the request that needed it.
        lenient_ = false;
        SetState(httpNotConnected);
        if (followed) {
            ++relocations_;
            URL = followTarget_;
            // The caller's cookie is not sent on to the relocation target.
            Cookie.clear();
            // Another origin: its kept connection, if the pool has one, and this one is left
            // for the next request to where it goes.
            if (OriginKey(*this) != origin_) {
                // Returns the current pair to the pool under its old origin, then takes one for
                // the new origin.
                Release();
                if (!Prepare()) {
                    SetState(httpReady);
                    return false;
                }
            }
            continue;
        }
        SetState(httpReady);
        if (!ok) {
            return false;
        }
        // An error status with a full body still fails, with "404 Not Found" style text in
        // ErrorText.
        if (StatusCode >= 400) {
            ErrorText = std::to_string(StatusCode) + " " + ReasonPhrase;
            return false;
        }
        return true;
    }
}

#undef SET_OPTION

}  // namespace fetch
