/*
 * Gives the program its plain helpers: ASCII case-insensitive text tests, splitting and trimming,
 * lenient number parsing, file-name and URL-head handling, date-times counted in days from 30
 * December 1899 with the time as the fraction, and file reading and atomic writing. The date
 * functions share one path: a value is split into whole days and milliseconds of the day, and days
 * are turned into calendar fields with the civil-day formulas. TAtomicFile writes a temporary file
 * beside its target and only a successful Commit or CommitIf puts it in the target's place. A
 * failed or abandoned write removes the temporary file.
 */
#include "core/text.h"

#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace core {

namespace {

constexpr std::int64_t kMsPerDay = 86400000;
// Day number of 1 January 1970 counted from 30 December 1899.
constexpr std::int64_t kUnixEpochDays = 25569;

// Days since 1 January 1970 of a proleptic Gregorian date (H. Hinnant's days_from_civil).
std::int64_t DaysFromCivil(std::int64_t y, int m, int d) {
    // Counting the year from March puts the leap day last, so the month lengths before it never
    // change. Traced for 1 January 1970: y becomes 1969, era 4, yoe 369, doy 306, doe 135080, and
    // 4*146097 + 135080 - 719468 gives 0.
    y -= m <= 2 ? 1 : 0;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    const std::int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// The inverse of DaysFromCivil: day 0 gives year 1970, month 1, day 1. The era step rounds toward
// minus infinity, so negative day counts before 1970 decode too.
void CivilFromDays(std::int64_t z, int& year, int& month, int& day) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(yoe + era * 400 + (month <= 2 ? 1 : 0));
}

bool IsLeap(int y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int DaysInMonth(int y, int m) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

// A date-time as whole days and milliseconds of the day. Before 30 December 1899 the stored value
// keeps the day negative and the time of day positive (-1.25 is 29 December, 06:00).
struct TDayMs {
    std::int64_t Day = 0;
    std::int64_t Ms = 0;
};

// Values that are not finite or lie more than 1e9 days from zero decode as day 0 at midnight. The
// milliseconds come from the fraction's absolute value, which gives the layout described above for
// negative values.
TDayMs SplitDateTime(TDateTime value) {
    if (!std::isfinite(value) || std::fabs(value) > 1e9) {
        return {};
    }
    const double whole = std::trunc(value);
    TDayMs r;
    r.Day = static_cast<std::int64_t>(whole);
    r.Ms = std::llround(std::fabs(value - whole) * static_cast<double>(kMsPerDay));
    // For example, a fraction of 0.9999999999 rounds to 86400000 ms and becomes 00:00 of the next
    // day.
    if (r.Ms >= kMsPerDay) {
        // Rounding reached midnight: the next calendar day.
        r.Ms -= kMsPerDay;
        r.Day += 1;
    }
    return r;
}

// The inverse of SplitDateTime: for a negative day the time is subtracted, so (-1, 21600000) gives
// -1.25 again.
TDateTime JoinDateTime(std::int64_t day, std::int64_t ms) {
    const double t = static_cast<double>(ms) / static_cast<double>(kMsPerDay);
    return day >= 0 ? static_cast<double>(day) + t : static_cast<double>(day) - t;
}

// One entry of the table-driven, bit-reflected CRC form: eight shift-and-xor steps over the byte's
// value.
std::uint32_t CrcTableEntry(std::uint32_t n) {
    std::uint32_t c = n;
    for (int k = 0; k < 8; ++k) {
        c = (c & 1U) != 0 ? 0xEDB88320U ^ (c >> 1) : c >> 1;
    }
    return c;
}

// Built once on first use; initialization of a function-local static is thread-safe in C++.
const std::array<std::uint32_t, 256>& CrcTable() {
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            t[n] = CrcTableEntry(n);
        }
        return t;
    }();
    return table;
}

// Builds the result in a separate string, so text produced by `with` is never searched again. With
// a nonempty pattern, `from` stays 0 only when nothing matched, and then `text` is left alone
// without being copied.
void ReplaceAll(std::string& text, std::string_view pattern, std::string_view with) {
    std::string out;
    std::size_t from = 0;
    for (;;) {
        const std::size_t pos = text.find(pattern, from);
        if (pos == std::string::npos) {
            break;
        }
        out.append(text, from, pos - from);
        out.append(with);
        from = pos + pattern.size();
    }
    if (from == 0) {
        return;
    }
    out.append(text, from, std::string::npos);
    text = std::move(out);
}

// Writes one "%" and then two upper-case hex digits for each byte: "?" gives "%3F" and "://" gives
// "%3A2F2F".
std::string HexEscape(std::string_view pattern) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out = "%";
    for (char ch : pattern) {
        const auto b = static_cast<unsigned char>(ch);
        out += kHex[b >> 4];
        out += kHex[b & 15];
    }
    return out;
}

// Reads 1..maxDigits decimal digits at `pos`; false when there are none or too many.
bool ReadNumber(std::string_view text, std::size_t& pos, std::size_t maxDigits, int& value) {
    const std::size_t start = pos;
    value = 0;
    // The limit is checked before each digit is added, so three digits against a limit of two
    // fail, with `value` holding the first two.
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
        if (pos - start >= maxDigits) {
            return false;
        }
        value = value * 10 + (text[pos] - '0');
        ++pos;
    }
    return pos > start;
}

template <typename Int>
Int ParseOrZero(std::string_view text) {
    // std::from_chars takes a '-' but no '+', so one leading '+' is removed here. A second sign
    // after it ("+-5") gives 0.
    text = Trim(text);
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
            return 0;
        }
    }
    Int value = 0;
    const char* end = text.data() + text.size();
    const auto res = std::from_chars(text.data(), end, value);
    // Empty text, trailing characters ("12a") and values out of range for Int all give 0.
    if (res.ec != std::errc() || res.ptr != end) {
        return 0;
    }
    return value;
}

}  // namespace

// Each piece is trimmed. Empty fields stay: "a,,b" gives "a", "", "b". Empty text gives no item at
// all.
void Split(char separator, std::string_view text, std::vector<std::string>& list) {
    list.clear();
    if (text.empty()) {
        return;
    }
    std::string_view rest = text;
    while (!rest.empty()) {
        const std::size_t pos = rest.find(separator);
        if (pos == std::string_view::npos) {
            list.emplace_back(Trim(rest));
            rest = {};
        } else {
            list.emplace_back(Trim(rest.substr(0, pos)));
            rest.remove_prefix(pos + 1);
        }
    }
    // The loop stops when the text is used up, so it never adds a field after a final separator;
    // "a,b," gets its third, empty item here.
    if (text.back() == separator) {
        list.emplace_back();
    }
}

// Exactly one separator lands between the two parts: ("a/", "/b"), ("a", "b") and ("a/", "b") all
// give "a/b". An empty side gives the other side unchanged.
std::string PathJoin(std::string_view folder, std::string_view name, char separator) {
    const bool folderEnds = !folder.empty() && folder.back() == separator;
    const bool nameBegins = !name.empty() && name.front() == separator;
    std::string out(folder);
    if (folderEnds && nameBegins) {
        out.append(name.substr(1));
    } else if (!folderEnds && !nameBegins && !folder.empty() && !name.empty()) {
        out += separator;
        out.append(name);
    } else {
        out.append(name);
    }
    return out;
}

std::string SlashesToBackslashes(std::string_view text) {
    std::string out(text);
    for (char& ch : out) {
        if (ch == '/') {
            ch = '\\';
        }
    }
    return out;
}

// The patterns' escapes contain only "%" and hex digits, so a later pattern never matches an
// earlier one's output. ":\\\\" is a colon followed by two backslashes.
std::string EscapeUrlChars(std::string_view text) {
    std::string out(text);
    for (std::string_view pattern : {std::string_view("?"), std::string_view("://"),
                                     std::string_view(":\\\\"), std::string_view("&")}) {
        ReplaceAll(out, pattern, HexEscape(pattern));
    }
    return out;
}

std::uint32_t NameHash(std::string_view text) {
    const auto& table = CrcTable();
    std::uint32_t h = 0xFFFFFFFFU;
    for (char ch : text) {
        const auto b = static_cast<unsigned char>(ch);
        // Each step adds the CRC step to h instead of replacing h with it, so the result is not
        // the CRC-32 of the text. Names built from it depend on this exact formula.
        h = h + (table[(h ^ b) & 0xFFU] ^ (h >> 8));
    }
    return ~h;
}

// Cuts the path at its first '?', '=', ':' or '*' and appends the decimal hash of everything after
// that character. "dir/page.php?id=3" keeps "dir/page" and loses its extension. In "dir.x/page?x"
// the last mark is the '/', so nothing more is cut.
void QueryToFileName(std::string& path) {
    const std::size_t pos = path.find_first_of("?=:*");
    if (pos == std::string::npos) {
        return;
    }
    std::string head = path.substr(0, pos);
    const std::string_view tail = std::string_view(path).substr(pos + 1);
    const std::uint32_t hash = NameHash(tail);
    const std::size_t mark = head.find_last_of("/\\.");
    if (mark != std::string::npos && head[mark] == '.') {
        head.resize(mark);
    }
    head += std::to_string(hash);
    path = std::move(head);
}

// The result tells where `second` lies relative to `first`: -1 earlier, 1 later. The precision is
// the last field compared, in the order year, month, day, hour, minute, second, millisecond; 2
// compares through the day. Values of 7 or more, and negative ones, compare the raw numbers.
int CompareAtPrecision(int precision, TDateTime first, TDateTime second) {
    if (precision >= 7 || precision < 0) {
        if (second < first) {
            return -1;
        }
        return second > first ? 1 : 0;
    }
    const TDateParts a = DecodeDateTime(first);
    const TDateParts b = DecodeDateTime(second);
    const int fa[] = {a.Year, a.Month, a.Day, a.Hour, a.Minute, a.Second, a.Millisecond};
    const int fb[] = {b.Year, b.Month, b.Day, b.Hour, b.Minute, b.Second, b.Millisecond};
    for (int i = 0; i <= precision; ++i) {
        if (fb[i] < fa[i]) {
            return -1;
        }
        if (fb[i] > fa[i]) {
            return 1;
        }
    }
    return 0;
}

// Texts shorter than two characters, such as "/" or "", are refused. True also when the folder
// already existed, and false when the path names something that is not a directory.
bool CreatePath(std::string_view path) {
    if (path.size() < 2) {
        return false;
    }
    const std::filesystem::path p{std::string(path)};
    std::error_code ec;
    std::filesystem::create_directories(p, ec);
    return std::filesystem::is_directory(p, ec);
}

// Only the shape is checked: four groups of one to three digits joined by dots, with one optional
// trailing dot ("10.0.0.1."). Any other trailing text fails.
bool IsDottedQuad(std::string_view text) {
    std::size_t pos = 0;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (pos >= text.size() || text[pos] != '.') {
                return false;
            }
            ++pos;
        }
        int value = 0;
        if (!ReadNumber(text, pos, 3, value)) {
            return false;
        }
    }
    if (pos < text.size() && text[pos] == '.') {
        ++pos;
    }
    return pos == text.size();
}

std::string IntOrEmpty(std::int64_t n, bool zeroAsDigit) {
    if (n == 0) {
        return zeroAsDigit ? "0" : "";
    }
    return std::to_string(n);
}

int ParseIntOrZero(std::string_view text) {
    return ParseOrZero<int>(text);
}

std::int64_t ParseInt64OrZero(std::string_view text) {
    return ParseOrZero<std::int64_t>(text);
}

// One decimal in KiB: 1536 bytes gives "1.5". Zero gives "" unless zeroAsDigit.
std::string KiloBytesText(bool zeroAsDigit, std::int64_t bytes) {
    if (bytes == 0) {
        return zeroAsDigit ? "0" : "";
    }
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.1f", static_cast<double>(bytes) / 1024.0);
    return buf;
}

// Missing files, directories and any error all read as size 0.
std::int64_t FileSize64(std::string_view fileName) {
    std::error_code ec;
    const std::filesystem::path p{std::string(fileName)};
    if (!std::filesystem::is_regular_file(p, ec)) {
        return 0;
    }
    const auto size = std::filesystem::file_size(p, ec);
    return ec ? 0 : static_cast<std::int64_t>(size);
}

// Only ASCII letters change. Bytes at or above 0x80, such as UTF-8 sequences, compare as they are
// in every case-insensitive helper below.
char LowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string LowerCase(std::string_view text) {
    std::string out(text);
    for (char& ch : out) {
        ch = LowerAscii(ch);
    }
    return out;
}

std::string UpperCase(std::string_view text) {
    std::string out(text);
    for (char& ch : out) {
        if (ch >= 'a' && ch <= 'z') {
            ch = static_cast<char>(ch - 'a' + 'A');
        }
    }
    return out;
}

bool SameText(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (LowerAscii(a[i]) != LowerAscii(b[i])) {
            return false;
        }
    }
    return true;
}

bool StartsWithText(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && SameText(text.substr(0, prefix.size()), prefix);
}

bool EndsWithText(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() &&
           SameText(text.substr(text.size() - suffix.size()), suffix);
}

// A case-insensitive search that starts at `from`. A start past the end, or a needle longer than
// what is left, gives npos; an empty needle matches at `from`.
std::size_t FindText(std::string_view text, std::string_view needle, std::size_t from) {
    if (from > text.size() || needle.size() > text.size() - from) {
        return std::string_view::npos;
    }
    const std::size_t last = text.size() - needle.size();
    for (std::size_t i = from; i <= last; ++i) {
        if (SameText(text.substr(i, needle.size()), needle)) {
            return i;
        }
    }
    return std::string_view::npos;
}

// Strips every byte up to and including space, control characters too. The unsigned cast keeps
// bytes of 0x80 and above, which a signed char would make negative.
std::string_view Trim(std::string_view text) {
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ') {
        text.remove_prefix(1);
    }
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') {
        text.remove_suffix(1);
    }
    return text;
}

// The parts are not checked: an hour of 25 simply adds its milliseconds past the end of the day.
// ParseDate checks dates before calling this.
TDateTime EncodeDateTime(const TDateParts& parts) {
    const std::int64_t day = DaysFromCivil(parts.Year, parts.Month, parts.Day) + kUnixEpochDays;
    const std::int64_t ms =
        ((static_cast<std::int64_t>(parts.Hour) * 60 + parts.Minute) * 60 + parts.Second) * 1000 +
        parts.Millisecond;
    return JoinDateTime(day, ms);
}

TDateParts DecodeDateTime(TDateTime value) {
    const TDayMs dm = SplitDateTime(value);
    TDateParts parts;
    CivilFromDays(dm.Day - kUnixEpochDays, parts.Year, parts.Month, parts.Day);
    std::int64_t ms = dm.Ms;
    parts.Millisecond = static_cast<int>(ms % 1000);
    ms /= 1000;
    parts.Second = static_cast<int>(ms % 60);
    ms /= 60;
    parts.Minute = static_cast<int>(ms % 60);
    parts.Hour = static_cast<int>(ms / 60);
    return parts;
}

TDateTime UnixToDateTime(std::int64_t seconds) {
    // C++ division truncates toward zero, so a negative remainder is moved to the day before: -1
    // second gives day -1 and 86399 seconds, 23:59:59 on the day before the epoch.
    std::int64_t day = seconds / 86400;
    std::int64_t rem = seconds % 86400;
    if (rem < 0) {
        rem += 86400;
        day -= 1;
    }
    return JoinDateTime(day + kUnixEpochDays, rem * 1000);
}

std::int64_t DateTimeToUnix(TDateTime value) {
    const TDayMs dm = SplitDateTime(value);
    // Milliseconds from the Unix epoch: the day count is moved from the 1899 origin to 1970 first.
    const std::int64_t ms = (dm.Day - kUnixEpochDays) * kMsPerDay + dm.Ms;
    // Round half away from zero to whole seconds.
    return ms >= 0 ? (ms + 500) / 1000 : -((-ms + 500) / 1000);
}

std::string FormatDate(TDateTime value) {
    const TDateParts p = DecodeDateTime(value);
    char buf[32];
    // Day.month.year with leading zeros. FormatTime below drops the milliseconds without rounding.
    std::snprintf(buf, sizeof buf, "%02d.%02d.%04d", p.Day, p.Month, p.Year);
    return buf;
}

std::string FormatTime(TDateTime value) {
    const TDateParts p = DecodeDateTime(value);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", p.Hour, p.Minute, p.Second);
    return buf;
}

bool ParseDate(std::string_view text, TDateTime& out) {
    text = Trim(text);
    std::size_t pos = 0;
    int day = 0;
    int month = 0;
    int year = 0;
    // Accepts one or two digits for day and month and one to four for the year, so "1.2.33" parses
    // as year 33. Nothing may follow the year.
    if (!ReadNumber(text, pos, 2, day) || pos >= text.size() || text[pos++] != '.' ||
        !ReadNumber(text, pos, 2, month) || pos >= text.size() || text[pos++] != '.' ||
        !ReadNumber(text, pos, 4, year) || pos != text.size()) {
        return false;
    }
    // Day 29 of February is accepted only in a leap year, and day 31 is refused in 30-day months.
    if (year < 1 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month)) {
        return false;
    }
    TDateParts parts;
    parts.Year = year;
    parts.Month = month;
    parts.Day = day;
    out = EncodeDateTime(parts);
    return true;
}

bool ParseTime(std::string_view text, TDateTime& out) {
    text = Trim(text);
    std::size_t pos = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    // Seconds are optional: "7:05" and "07:05:30" both parse. Only a time of day is produced:
    // 12:00 gives 0.5, with no date part.
    if (!ReadNumber(text, pos, 2, hour) || pos >= text.size() || text[pos++] != ':' ||
        !ReadNumber(text, pos, 2, minute)) {
        return false;
    }
    if (pos < text.size()) {
        if (text[pos++] != ':' || !ReadNumber(text, pos, 2, second) || pos != text.size()) {
            return false;
        }
    }
    if (hour > 23 || minute > 59 || second > 59) {
        return false;
    }
    out = static_cast<double>((hour * 60 + minute) * 60 + second) / 86400.0;
    return true;
}

TUrlHead SplitUrlHead(std::string_view url) {
    const std::size_t mark = url.find("://");
    // A "://" counts as the scheme mark only within the first nine characters, so one inside a
    // path or query leaves the URL without a scheme. The scheme kept in the result includes "://";
    // SplitHostPort gets the name alone for its default-port check.
    if (mark == std::string_view::npos || mark > 8) {
        return SplitHostPort({}, url);
    }
    TUrlHead head = SplitHostPort(url.substr(0, mark), url.substr(mark + 3));
    head.Scheme = url.substr(0, mark + 3);
    return head;
}

TUrlHead SplitHostPort(std::string_view scheme, std::string_view text) {
    TUrlHead head;
    const std::size_t slash = text.find('/');
    // Until a valid port is found, the host is everything before the first '/', a colon included;
    // each early return below keeps that.
    head.Host = text.substr(0, slash);
    if (slash != std::string_view::npos) {
        head.Rest = text.substr(slash);
    }
    // An IPv6 literal holds ":"; the host is the bracketed text, and a port comes after it.
    const bool bracketed = !text.empty() && text.front() == '[';
    const std::size_t close = bracketed ? text.find(']') : std::string_view::npos;
    if (bracketed && close != std::string_view::npos &&
        text.substr(1, close - 1).find_first_of("?=/[") == std::string_view::npos) {
        head.Host = text.substr(0, close + 1);
        head.Rest = text.substr(close + 1);
    }
    // A port runs to the first "/" or "?": "h:8080?x=1" is the host h:8080 and the query.
    const std::size_t colon = bracketed ? (close == std::string_view::npos ? close : close + 1)
                                        : text.substr(0, text.find_first_of("/?")).rfind(':');
    // For "[::1]:8080/x" the colon is the character right after ']'. Unbracketed, it is the last
    // ':' before the first '/' or '?'.
    if (colon == std::string_view::npos || colon >= text.size() || text[colon] != ':' ||
        (slash != std::string_view::npos && colon > slash)) {
        return head;
    }
    std::size_t digitsEnd = colon + 1;
    while (digitsEnd < text.size() && text[digitsEnd] >= '0' && text[digitsEnd] <= '9') {
        ++digitsEnd;
    }
    // The port must be one digit or more, ending the text or followed by '/' or '?': "h:80x" keeps
    // "h:80x" as the host.
    if (digitsEnd == colon + 1 ||
        (digitsEnd < text.size() && text[digitsEnd] != '/' && text[digitsEnd] != '?')) {
        return head;
    }
    const std::string_view host = text.substr(0, colon);
    if (!bracketed && host.find_first_of("?=:") != std::string_view::npos) {
        return head;
    }
    // The host's only character from the set after the opening '[' must be its closing ']'.
    if (bracketed && host.find_first_of("?=/[]", 1) != host.size() - 1) {
        return head;
    }
    head.Host = host;
    head.Rest = text.substr(digitsEnd);
    head.HasPort = true;
    std::string_view digits = text.substr(colon + 1, digitsEnd - colon - 1);
    // Leading zeros name the same port: "h:08080" is "h:8080" for the site map and the folder.
    while (digits.size() > 1 && digits.front() == '0') {
        digits.remove_prefix(1);
    }
    head.Port = digits;
    const bool http = scheme.empty() || SameText(scheme, "http");
    // The default port becomes an empty Port while HasPort stays true, so "h:80" and "h" give the
    // same HostWithPort. With no scheme, http's port 80 is the default.
    if ((http && digits == "80") || (SameText(scheme, "https") && digits == "443")) {
        head.Port = {};
    }
    return head;
}

bool IsBracketedHost(std::string_view host) {
    return host.size() >= 2 && host.front() == '[' && host.back() == ']';
}

std::string HostWithPort(const TUrlHead& head) {
    std::string out(head.Host);
    if (!head.Port.empty()) {
        out += ':';
        out.append(head.Port);
    }
    return out;
}

namespace {

// Always returns false, so callers can write `return Fail(...)`. The message is `what`, a colon
// and the error's text.
bool Fail(std::string* error, const std::string& what, int err) {
    if (error != nullptr) {
        *error = what + ": " + std::generic_category().message(err);
    }
    return false;
}

}  // namespace

bool ReadFileBytes(std::string_view fileName, std::string& out) {
    const int fd = ::open(std::string(fileName).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        return false;
    }
    // One read for a regular file; the spare byte sees its end without growing the buffer.
    std::string bytes(S_ISREG(st.st_mode) && st.st_size > 0
                          ? static_cast<std::size_t>(st.st_size) + 1
                          : std::size_t{65536},
                      '\0');
    std::size_t used = 0;
    for (;;) {
        if (used == bytes.size()) {
            bytes.resize(bytes.size() * 2);
        }
        const ssize_t n = ::read(fd, bytes.data() + used, bytes.size() - used);
        // A read interrupted by a signal is retried rather than treated as an error.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            ::close(fd);
            return false;
        }
        if (n == 0) {
            break;
        }
        used += static_cast<std::size_t>(n);
    }
    ::close(fd);
    bytes.resize(used);
    out = std::move(bytes);
    return true;
}

bool ReadableOrMissing(std::string_view fileName, std::string* error) {
    const std::string name(fileName);
    struct stat st {};
    if (::stat(name.c_str(), &st) != 0) {
        // A missing file counts as fine, since loading treats it as an empty tree. Any other stat
        // error fails with its message.
        return errno == ENOENT || Fail(error, "Cannot read " + name, errno);
    }
    if (S_ISDIR(st.st_mode)) {
        return Fail(error, "Cannot read " + name, EISDIR);
    }
    // Opening proves the permission; the file is closed again at once without reading.
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return Fail(error, "Cannot read " + name, errno);
    }
    ::close(fd);
    return true;
}

// CR, LF and CRLF each end a line. A final line without an ending is kept, and an ending at the
// very end adds no empty line: "a\n\nb" gives "a", "", "b".
std::vector<std::string> SplitLines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char ch = text[i];
        if (ch == '\r' || ch == '\n') {
            lines.emplace_back(text.substr(start, i - start));
            if (ch == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
                ++i;
            }
            start = i + 1;
        }
    }
    if (start < text.size()) {
        lines.emplace_back(text.substr(start));
    }
    return lines;
}

// Destroying an uncommitted file removes its temporary file, so an early return leaves nothing
// beside the target.
TAtomicFile::~TAtomicFile() {
    Discard();
}

bool TAtomicFile::Open(std::string_view fileName, std::string* error) {
    Discard();
    target_.assign(fileName);
    if (target_.empty()) {
        return Fail(error, "Cannot write a file without a name", EINVAL);
    }
    std::random_device rd;
    for (int attempt = 0; attempt < 100; ++attempt) {
        // The name is the target plus ".tmp" and a random number. O_EXCL never reuses an existing
        // file; a name taken by one retries with another, up to 100 times. Any other open error
        // ends the attempt.
        temp_ = target_ + ".tmp" + std::to_string(rd() % 1000000000U);
        fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd_ >= 0) {
            return true;
        }
        if (errno != EEXIST) {
            const int err = errno;
            temp_.clear();
            return Fail(error, "Cannot create " + target_ + ".tmp", err);
        }
    }
    temp_.clear();
    return Fail(error, "Cannot create a temporary file beside " + target_, EEXIST);
}

// write may take fewer bytes than asked, so the loop goes on until all are written. An error
// discards the temporary file, so later Write or Commit calls fail as not open.
bool TAtomicFile::Write(std::string_view bytes, std::string* error) {
    if (fd_ < 0) {
        return Fail(error, "Cannot write " + target_ + ": not open", EBADF);
    }
    const char* data = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd_, data, left);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            const int err = errno;
            Discard();
            return Fail(error, "Cannot write " + target_, err);
        }
        data += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

bool TAtomicFile::CloseTemp(std::string* error) {
    if (fd_ < 0) {
        return Fail(error, "Cannot save " + target_ + ": not open", EBADF);
    }
    if (durable_ && ::fsync(fd_) != 0) {
        const int err = errno;
        Discard();
        return Fail(error, "Cannot flush " + target_, err);
    }
    // fd_ is cleared before close, so Discard never closes the descriptor a second time, even when
    // close fails.
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) {
        const int err = errno;
        Discard();
        return Fail(error, "Cannot close " + target_, err);
    }
    return true;
}

bool TAtomicFile::Commit(std::string* error) {
    if (!CloseTemp(error)) {
        return false;
    }
    // rename replaces the target in one step: readers see the old file or the new one, never part
    // of either.
    if (::rename(temp_.c_str(), target_.c_str()) != 0) {
        const int err = errno;
        Discard();
        return Fail(error, "Cannot replace " + target_, err);
    }
    temp_.clear();
    if (!durable_) {
        return true;
    }
    // Make the rename itself durable; a failure here does not undo the save.
    const std::string folder = std::filesystem::path(target_).parent_path().string();
    const int dirFd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return true;
}

bool TAtomicFile::CommitIf(const std::function<bool(const std::string& path)>& mayReplace,
                           std::string* error) {
    if (!CloseTemp(error)) {
        return false;
    }
    // Some file systems lack the flags of renameat2; a hard link also fails on an existing name.
    int rc = ::renameat2(AT_FDCWD, temp_.c_str(), AT_FDCWD, target_.c_str(), RENAME_NOREPLACE);
    // When the file system refuses the flags, a hard link gives the same no-replace rule. After
    // it, Discard removes only the temporary name and the target keeps the data.
    if (rc != 0 && errno == EINVAL && ::link(temp_.c_str(), target_.c_str()) == 0) {
        Discard();
        return true;
    }
    if (rc == 0) {
        temp_.clear();
        return true;
    }
    // Here errno comes from renameat2, or from the failed link in the fallback; EEXIST sends both
    // to the replace path.
    if (errno != EEXIST) {
        const int err = errno;
        Discard();
        return Fail(error, "Cannot create " + target_, err);
    }
    // Look at the file there, swap it out, and put it back if what came out was stored by
    // somebody else between the look and the swap.
    if (!mayReplace(target_)) {
        Discard();
        return Fail(error, "Cannot replace " + target_, EEXIST);
    }
    // RENAME_EXCHANGE swaps the two names, so temp_ then holds what was the target and can be
    // checked a second time.
    rc = ::renameat2(AT_FDCWD, temp_.c_str(), AT_FDCWD, target_.c_str(), RENAME_EXCHANGE);
    // Without exchange support a plain rename replaces the target. Clearing temp_ keeps Discard
    // from removing the new file.
    if (rc != 0 && errno == EINVAL) {
        rc = ::rename(temp_.c_str(), target_.c_str());
        if (rc == 0) {
            temp_.clear();
        }
    } else if (rc == 0 && !mayReplace(temp_)) {
        ::renameat2(AT_FDCWD, temp_.c_str(), AT_FDCWD, target_.c_str(), RENAME_EXCHANGE);
        rc = -1;
        errno = EEXIST;
    }
    const int err = errno;
    // After a kept exchange, temp_ names the old target file, so this Discard deletes it.
    Discard();
    return rc == 0 || Fail(error, "Cannot replace " + target_, err);
}

// Safe to call more than once: each part is released only while it is still held.
void TAtomicFile::Discard() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!temp_.empty()) {
        ::unlink(temp_.c_str());
        temp_.clear();
    }
}

bool WriteFileAtomic(std::string_view fileName, std::string_view bytes, std::string* error) {
    TAtomicFile file;
    // Each step runs only after the one before succeeded. On any failure the target is untouched,
    // and the temporary file is removed by the failing step or by the destructor.
    return file.Open(fileName, error) && file.Write(bytes, error) && file.Commit(error);
}

}  // namespace core
