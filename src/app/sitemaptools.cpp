/*
 * Builds the text and decisions behind the window's site-map and start-list commands, away from
 * the widgets. A node's details line is assembled from its state bits and counters, and
 * NotFetchedReason re-runs the project's present rules on the node's URL in a fixed order: level
 * limit, link admission, then stored-name filters. The first rule that refuses names the reason.
 * Start-list lines are cleaned before use, stored files can be rewritten with CR LF line ends, and
 * caption|pattern dialog filters are turned into Qt name filters. Only ConvertFileLineEnds touches
 * the disk.
 */
#include "app/sitemaptools.h"

#include <algorithm>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <system_error>
#include <utility>

#include "core/admission.h"
#include "core/text.h"
#include "fetch/naming.h"

namespace app {

namespace {

// A folder met only on the way to deeper URLs has no page of its own to fetch.
constexpr int kPassThroughLevel = 99;

// Lists the word of every bit set in `bits`, in the order given, as "; label=[a,b]". With State
// bits Loaded|Dir this appends "; State=[Loaded,Dir]". When no listed bit is set nothing is
// appended, not even the label.
void AppendWords(std::string& out, const char* label,
                 std::initializer_list<std::pair<unsigned, const char*>> words, unsigned bits) {
    std::string list;
    for (const auto& [bit, word] : words) {
        if ((bits & bit) != 0) {
            if (!list.empty()) {
                list += ',';
            }
            list += word;
        }
    }
    // An empty list leaves `out` as it was, so the details line carries only the fields that say
    // something.
    if (!list.empty()) {
        out += "; ";
        out += label;
        out += "=[";
        out += list;
        out += ']';
    }
}

// Zero and negative counters are left out, so a node never fetched shows no Size, SizeOrig or
// CountRetry.
void AppendPositive(std::string& out, const char* label, std::int64_t value) {
    if (value > 0) {
        out += "; ";
        out += label;
        out += '=';
        out += std::to_string(value);
    }
}

}  // namespace

std::string NodeDetails(const core::tNodeObj& node, const std::string& levelCaption) {
    using N = core::tNodeObj;
    std::string out = levelCaption + "=" + std::to_string(node.Level);
    AppendWords(out, "State",
                {{N::None, "None"},
                 {N::Loading, "Loading"},
                 {N::Loaded, "Loaded"},
                 {N::Error, "Error"},
                 {N::Aborted, "Aborted"},
                 {N::Deleted, "Deleted"},
                 {N::Dir, "Dir"}},
                node.State);
    // Only the first DirIn entry is described.
    AppendWords(out, "DirIn", {{core::dirin::Host, "Host"}, {core::dirin::Dir, "Dir"}},
                node.DirIn[0]);
    if (!node.File.empty()) {
        out += "; File=" + node.File;
    }
    AppendPositive(out, "Size", node.Size);
    AppendPositive(out, "SizeOrig", node.SizeOrig);
    AppendPositive(out, "CountRetry", node.CountRetry);
    return out;
}

std::string NotFetchedReason(const core::TParamProObj& params, const core::TListObj& siteMap,
                             const core::tNodeObj& node) {
    using N = core::tNodeObj;
    // No reason is given for nodes above depth 1, nodes already stored, in progress or failed on
    // their own, and pass-through folders, since none of them waits on the rules.
    if (node.Depth < 1 || (node.State & (N::Loaded | N::Loading | N::Error)) != 0 ||
        node.Level == kPassThroughLevel) {
        return {};
    }
    // A limit of 0 or less means no limit. With LevelLimit 3, a node at level 4 gets "beyond the
    // link level limit (3)".
    if (params.LevelLimit > 0 && node.Level > params.LevelLimit) {
        return "beyond the link level limit (" + std::to_string(params.LevelLimit) + ")";
    }
    // The walk rebuilds the node's full URL from the site map. MoveTo takes a non-const pointer,
    // hence the cast; the walk only reads.
    core::TSiteWalk walk(siteMap);
    walk.MoveTo(const_cast<core::tNodeObj*>(&node));
    const std::string url = walk.CurrentUrl();
    // Start URLs (level 0) are never put to the admission test.
    if (node.Level > 0 && !core::IsAdmissible(params, siteMap, url, 0, true)) {
        return "refused by the project's scope, filter or file type rules";
    }
    // The stored-name filters see the node as a folder when its Dir bit is set. The computed local
    // name itself is not used; only the refusal matters.
    fetch::TNameInput in;
    const std::string fetchUrl = node.Url();
    in.Url = fetchUrl;
    in.DirNode = (node.State & N::Dir) != 0;
    fetch::TLocalName name;
    if (!fetch::NameLocalFile(params, in, name)) {
        return "skipped by the stored-name filters";
    }
    return {};
}

std::string NodeDetailsWithReason(const core::TParamProObj& params, const core::TListObj& siteMap,
                                  const core::tNodeObj& node, const std::string& levelCaption) {
    std::string out = NodeDetails(node, levelCaption);
    const std::string why = NotFetchedReason(params, siteMap, node);
    if (!why.empty()) {
        out += "; Not fetched: " + why;
    }
    return out;
}

std::string CleanStartLine(std::string_view line) {
    std::size_t begin = 0;
    std::size_t end = line.size();
    // Every byte up to the space, control characters included, counts as a blank at either end.
    while (begin < end && static_cast<unsigned char>(line[begin]) <= ' ') {
        ++begin;
    }
    while (end > begin && static_cast<unsigned char>(line[end - 1]) <= ' ') {
        --end;
    }
    if (begin == end) {
        return {};
    }
    const std::size_t last = end - 1;
    std::size_t first = begin;
    // Bytes above 'z' are dropped only at the start. This also drops '{', '|', '}' and '~'.
    while (first<end&& static_cast<unsigned char>(line[first])> 'z') {
        ++first;
    }
    // With `last` the final kept index, first == last means one usable character is left, so a
    // lone "x" (or "  x  ") gives an empty result.
    if (first >= last) {
        return {};
    }
    return std::string(line.substr(first, end - first));
}

std::string CurrentStartUrl(const std::vector<std::string>& lines, int caretLine) {
    // A usable caret line wins. Otherwise the scan starts again from the top, which may meet the
    // caret line again and skip it as before.
    if (caretLine >= 0 && caretLine < static_cast<int>(lines.size())) {
        std::string url = CleanStartLine(lines[static_cast<std::size_t>(caretLine)]);
        if (!url.empty()) {
            return url;
        }
    }
    for (const std::string& line : lines) {
        std::string url = CleanStartLine(line);
        if (!url.empty()) {
            return url;
        }
    }
    return {};
}

std::string LineEndsToCrLf(std::string_view bytes) {
    std::string out;
    // Reserves one extra byte per 32 for lines that grow from one end byte to two.
    out.reserve(bytes.size() + bytes.size() / 32);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const char ch = bytes[i];
        if (ch != '\r' && ch != '\n') {
            out += ch;
            continue;
        }
        // CR LF and LF CR are one line end each; a lone CR or LF is one too.
        const bool pair = i + 1 < bytes.size() && ((ch == '\r' && bytes[i + 1] == '\n') ||
                                                   (ch == '\n' && bytes[i + 1] == '\r'));
        // The partner byte is consumed with the first. "a\n\rb\rc" becomes "a\r\nb\r\nc", while
        // "\n\n" stays two line ends because a pair needs two different bytes.
        if (pair) {
            ++i;
        }
        out += "\r\n";
    }
    return out;
}

bool ConvertFileLineEnds(const std::string& fileName, std::string* error) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(fileName, ec)) {
        return false;
    }
    std::string bytes;
    // An empty file is not rewritten and counts as a failure.
    if (!core::ReadFileBytes(fileName, bytes) || bytes.empty()) {
        return false;
    }
    const std::uintmax_t size = std::filesystem::file_size(fileName, ec);
    // Comparing with the size on disk keeps a partial read from replacing the whole file with its
    // first part.
    if (ec || bytes.size() < size) {
        return false;  // a short read is never written back
    }
    std::string converted = LineEndsToCrLf(bytes);
    // Unchanged bytes mean the file already uses CR LF throughout, so nothing is written.
    if (converted == bytes) {
        return false;
    }
    // `error` is filled, if at all, only by the atomic write; the earlier false returns leave it
    // as it was.
    return core::WriteFileAtomic(fileName, converted, error);
}

std::string StoredFileOf(const core::TParamProObj& params, const core::tNodeObj& node) {
    std::optional<std::string_view> file;
    // A name is passed when the node has one or is Loaded. A Loaded node with no File passes an
    // empty name, which differs from passing none.
    if (!node.File.empty() || (node.State & core::tNodeObj::Loaded) != 0) {
        file = node.File;
    }
    return fetch::StoredDocument(params, node.Url(), file).Path();
}

std::string QtNameFilter(std::string_view filter) {
    std::vector<std::string> parts;
    core::Split('|', filter, parts);
    std::string out;
    // Parts are taken two at a time as caption and patterns. A trailing caption with no patterns
    // is dropped.
    for (std::size_t i = 0; i + 1 < parts.size(); i += 2) {
        std::string caption(core::Trim(parts[i]));
        // The caption's own "(*.txt)" would hide the patterns that really apply.
        if (!caption.empty() && caption.back() == ')') {
            const auto open = caption.rfind('(');
            if (open != std::string::npos) {
                caption = std::string(core::Trim(std::string_view(caption).substr(0, open)));
            }
        }
        std::vector<std::string> patterns;
        std::vector<std::string> given;
        core::Split(';', parts[i + 1], given);
        for (const std::string& raw : given) {
            const std::string p(core::Trim(raw));
            if (p.empty()) {
                continue;
            }
            // "*.*" becomes Qt's "*". Any other pattern is kept as written and in lower and upper
            // case, with duplicates skipped in first-seen order. "Pages|*.htm;*.HTM" yields "Pages
            // (*.htm *.HTM)".
            const std::vector<std::string> forms =
                p == "*.*" ? std::vector<std::string>{"*"}
                           : std::vector<std::string>{p, core::LowerCase(p), core::UpperCase(p)};
            for (const std::string& form : forms) {
                if (std::find(patterns.begin(), patterns.end(), form) == patterns.end()) {
                    patterns.push_back(form);
                }
            }
        }
        if (!out.empty()) {
            out += ";;";
        }
        // An empty caption leaves only the bracketed patterns, as "(*.txt)".
        out += caption.empty() ? "(" : caption + " (";
        for (std::size_t k = 0; k < patterns.size(); ++k) {
            out += (k == 0 ? "" : " ") + patterns[k];
        }
        out += ')';
    }
    return out;
}

}  // namespace app
