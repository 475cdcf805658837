#pragma once

// Small stateless text, URL, date and file helpers shared by the project files, the site map,
// the fetch worker and the windows. Strings are bytes; comparisons are ASCII-only.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace core {

// Date-times are days since 30 December 1899; the fraction is the time of day.
using TDateTime = double;

// Calendar fields of a date-time, as the settings files and the file dates need them.
struct TDateParts {
    int Year = 1899;
    int Month = 12;
    int Day = 30;
    int Hour = 0;
    int Minute = 0;
    int Second = 0;
    int Millisecond = 0;
};

// Fills `list` with the parts of `text` between `separator`s, each trimmed of blanks.
// A trailing separator adds one more empty item; an empty text gives none.
void Split(char separator, std::string_view text, std::vector<std::string>& list);

// Joins a folder and a name with exactly one `separator` at the seam.
std::string PathJoin(std::string_view folder, std::string_view name, char separator);

// Every "/" replaced by "\".
std::string SlashesToBackslashes(std::string_view text);

// "?", "://", ":\\" and "&" written as "%" plus the hex codes of their characters.
std::string EscapeUrlChars(std::string_view text);

// The stored-name hash: CRC-32's table with an addition where CRC-32 assigns. "abc" gives
// 1821220161; file names already stored depend on it.
std::uint32_t NameHash(std::string_view text);

// Replaces the query part of a path (from the first "?", "=", ":" or "*") by the decimal
// NameHash of what follows it, dropping the extension of what precedes it.
void QueryToFileName(std::string& path);

// -1 when `second` is earlier, 1 when later, 0 when equal, comparing the calendar fields
// year..millisecond down to field `precision` (0..6); 7 compares the raw values.
int CompareAtPrecision(int precision, TDateTime first, TDateTime second);

// Creates every missing folder of an absolute path; true when all of them exist afterwards.
bool CreatePath(std::string_view path);

// Four "."-separated decimal parts of up to three digits, optionally with one trailing ".".
bool IsDottedQuad(std::string_view text);

// The decimal form of n; for 0 "0" when zeroAsDigit, else the empty text.
std::string IntOrEmpty(std::int64_t n, bool zeroAsDigit);

// The decimal value of a trimmed text; 0 when it is not a valid integer.
int ParseIntOrZero(std::string_view text);
std::int64_t ParseInt64OrZero(std::string_view text);

// Bytes as kilobytes with one decimal ("12.5"); 0 as "0" or empty like IntOrEmpty.
std::string KiloBytesText(bool zeroAsDigit, std::int64_t bytes);

// Size of a file in bytes, 0 when it is not found.
std::int64_t FileSize64(std::string_view fileName);

// ASCII-only case helpers for URLs and names.
char LowerAscii(char c);
std::string LowerCase(std::string_view text);
std::string UpperCase(std::string_view text);
bool SameText(std::string_view a, std::string_view b);
bool StartsWithText(std::string_view text, std::string_view prefix);
bool EndsWithText(std::string_view text, std::string_view suffix);
// Position of `needle` in `text` ignoring ASCII case, from `from`; npos when absent.
std::size_t FindText(std::string_view text, std::string_view needle, std::size_t from = 0);
// Blanks and control characters (<= ' ') removed at both ends.
std::string_view Trim(std::string_view text);

// Date-time conversions; the date is proleptic Gregorian.
TDateTime EncodeDateTime(const TDateParts& parts);
TDateParts DecodeDateTime(TDateTime value);
// Seconds since the Unix epoch (UTC) to a date-time and back.
TDateTime UnixToDateTime(std::int64_t seconds);
std::int64_t DateTimeToUnix(TDateTime value);
// "dd.mm.yyyy" and "hh:nn:ss", the forms the settings files use whatever the locale.
std::string FormatDate(TDateTime value);
std::string FormatTime(TDateTime value);
// Lenient readers of those forms: false (and `out` untouched) when the text is malformed.
bool ParseDate(std::string_view text, TDateTime& out);
bool ParseTime(std::string_view text, TDateTime& out);

// The head of a URL, split the one way the site map, the file naming and the scope rules share.
// The scheme is the text up to and including "://" when that starts within the first nine
// characters. The host runs to the first "/". A ":" followed by nothing but digits up to that "/"
// (or the end) is a port and belongs to the host, unless the host before it holds "?", "=" or
// ":" (bracketed IPv6 literals aside). The scheme's default port (80 for http or no scheme, 443
// for https) is dropped, so "http://h:80/x" and "http://h/x" name the same page.
struct TUrlHead {
    std::string_view Scheme;  // "http://"; empty when the URL has none
    std::string_view Host;    // the host name without a port; all up to the first "/" when no port
    std::string_view
        Port;  // the port's digits without leading zeros; empty for none or the default
    std::string_view Rest;  // from the "/" (or, after a port, "?") after the host on; may be empty
    bool HasPort = false;   // a port was written, even a dropped default one
};
TUrlHead SplitUrlHead(std::string_view url);
// The same for `text`, the URL after "scheme://"; `scheme` ("http", "https", ...) decides which
// port is the default. Every reader of hosts and ports splits through here. Scheme stays empty.
TUrlHead SplitHostPort(std::string_view scheme, std::string_view text);
// An IPv6 literal ("[::1]").
bool IsBracketedHost(std::string_view host);
// Host and kept port as one name: "h:8080", or "h" when there is no port or it is the default.
std::string HostWithPort(const TUrlHead& head);

// Reads a whole file as bytes; false when it cannot be opened.
bool ReadFileBytes(std::string_view fileName, std::string& out);
// True when the file can be read or does not exist. A file that is there but cannot be read must
// not be taken for an empty one: saving over it would destroy what it holds.
bool ReadableOrMissing(std::string_view fileName, std::string* error = nullptr);
// Splits text into lines at CR LF, LF or a lone CR; a final line without an end is kept.
std::vector<std::string> SplitLines(std::string_view text);
// Writes `bytes` to `fileName` through a temporary file in the same folder that is renamed over
// the old file only when complete, so a failed write never destroys what was saved before.
// On failure returns false with a message in `error` (when given) and leaves the old file.
bool WriteFileAtomic(std::string_view fileName, std::string_view bytes,
                     std::string* error = nullptr);

// The streaming form of WriteFileAtomic: Open creates "<name>.tmp<random>" beside the target,
// Write appends, Commit flushes it to disk and renames it over the target. Destroying the object
// (or Discard) before Commit removes the temporary file and leaves the old file untouched.
class TAtomicFile {
public:
    TAtomicFile() = default;
    // Without `durable`, Commit skips the flushes to disk: the replacement stays all or nothing
    // for a crash of the program, at the cost of a power loss, which suits the thousands of
    // documents a crawl stores.
    explicit TAtomicFile(bool durable) : durable_(durable) {}
    ~TAtomicFile();
    TAtomicFile(const TAtomicFile&) = delete;
    TAtomicFile& operator=(const TAtomicFile&) = delete;

    bool Open(std::string_view fileName, std::string* error = nullptr);
    bool Write(std::string_view bytes, std::string* error = nullptr);
    bool Commit(std::string* error = nullptr);
    // Commit that stores the file only when no file is at the target, or when `mayReplace`
    // accepts the one there (it gets that file's current path). Testing and storing are one step
    // for the file system: a file another thread stores under the name meanwhile is never
    // overwritten. Returns false (EEXIST) when the file there stays.
    bool CommitIf(const std::function<bool(const std::string& path)>& mayReplace,
                  std::string* error = nullptr);
    void Discard();
    bool IsOpen() const { return fd_ >= 0; }

private:
    // Flushes (when durable) and closes the temporary file; on failure it is removed.
    bool CloseTemp(std::string* error);

    std::string target_;
    std::string temp_;
    int fd_ = -1;
    bool durable_ = true;
};

}  // namespace core
