/*
 * Finds relative links in HTML or CSS text by plain substring search on a lowercased copy, then
 * resolves them on disk. TakeValues pulls out the value after each key together with its position.
 * RelativeLinks gathers these for every key plus split srcset lists, orders them by position and
 * keeps only relative, non-blank addresses. BrokenLocalLinks walks a folder, applies a page's
 * relative base tag to its starting folder, strips the fragment and query from each link,
 * percent-decodes it and reports the ones that name no regular file.
 */
#include "local_links.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>

#include "tempdir.h"

namespace testsupport {

namespace {

bool IsRelative(const std::string& link) {
    if (link.empty() || link[0] == '#' || link[0] == '/') {
        return false;
    }
    const auto colon = link.find(':');
    const auto slash = link.find('/');
    return colon == std::string::npos || (slash != std::string::npos && slash < colon);
}

char LowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Keys are found in `lowered` but values are cut from `html`, so matching ignores case while
// values keep theirs. A key also matches inside a longer name, so "href=" finds "xlink:href=".
// Each value is stored with the key's position.
void TakeValues(const std::string& html, const std::string& lowered, const std::string& key,
                std::vector<std::pair<std::size_t, std::string>>& out) {
    const bool attribute = key.back() == '=';
    for (std::size_t at = lowered.find(key); at != std::string::npos;
         at = lowered.find(key, at + 1)) {
        // An attribute counts inside a tag only, not in text such as "&lt;a href=...&gt;".
        const std::size_t open = html.rfind('<', at);
        const std::size_t close = html.rfind('>', at);
        // An attribute key is skipped when no '<' comes before it or a '>' closes the last one;
        // keys such as "url(" and "@import " are taken anywhere.
        if (attribute &&
            (open == std::string::npos || (close != std::string::npos && close > open))) {
            continue;
        }
        std::size_t p = at + key.size();
        while (p < html.size() && html[p] == ' ') {
            ++p;
        }
        char quote = 0;
        if (p < html.size() && (html[p] == '"' || html[p] == '\'')) {
            quote = html[p++];
        }
        // In an attribute a url()'s quotes may be written "&quot;".
        if (html.compare(p, 6, "&quot;") == 0) {
            const std::size_t closing = html.find("&quot;", p + 6);
            if (closing != std::string::npos) {
                out.push_back({at, html.substr(p + 6, closing - p - 6)});
                continue;
            }
        }
        // A quoted value runs to the matching quote; an unquoted one stops at a space, '>', ')' or
        // ';'.
        std::size_t end = p;
        while (end < html.size() && (quote ? html[end] != quote
                                           : (html[end] != ' ' && html[end] != '>' &&
                                              html[end] != ')' && html[end] != ';'))) {
            ++end;
        }
        out.push_back({at, html.substr(p, end - p)});
    }
}

}  // namespace

// Only a '%' followed by two hex digits is decoded: "a%2Fb" becomes "a/b", while "%zz" or a
// trailing "%4" is copied as it stands.
std::string PercentDecode(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() &&
            std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::vector<std::string> RelativeLinks(const std::string& html) {
    // Lowered once so that every key search below ignores case.
    std::string lowered(html.size(), ' ');
    for (std::size_t i = 0; i < html.size(); ++i) {
        lowered[i] = LowerAscii(html[i]);
    }
    std::vector<std::pair<std::size_t, std::string>> found;
    for (const char* key :
         {"href=", "src=", "url(", "@import ", "poster=", "data=", "background="}) {
        TakeValues(html, lowered, key, found);
    }
    // Every address of a srcset list: "a.png 1x, b.png 2x".
    std::vector<std::pair<std::size_t, std::string>> sets;
    TakeValues(html, lowered, "srcset=", sets);
    // Each address runs up to a space, comma or newline, and the scan then jumps past the next
    // comma to skip the descriptor. In "a.png 1x, b.png 2x" it takes "a.png" ending at 5, resumes
    // after the comma at 8 and takes "b.png".
    for (const auto& [at, list] : sets) {
        std::size_t p = 0;
        while (p < list.size()) {
            while (p < list.size() && (list[p] == ' ' || list[p] == ',' || list[p] == '\n')) {
                ++p;
            }
            const std::size_t end = list.find_first_of(" ,\n", p);
            if (p < list.size()) {
                found.push_back({at, list.substr(p, end - p)});
            }
            p = list.find(',', end == std::string::npos ? list.size() : end);
            p = p == std::string::npos ? list.size() : p + 1;
        }
    }
    // Sorting by key position restores page order across the keys; entries from one srcset share a
    // position and so sort by their text.
    std::sort(found.begin(), found.end());
    std::vector<std::string> links;
    for (auto& [at, link] : found) {
        // "@import url(x)": its url( is taken on its own.
        std::string head = link.substr(0, 4);
        for (char& c : head) {
            c = LowerAscii(c);
        }
        // A mail address ("a@b.org" in a link tag's rev) names no file; it is left as it is.
        const bool blank = link.find_first_not_of(" \t\r\n") == std::string::npos;
        // "@import url(x)" yields "url(x" from the @import key; its head "url(" drops it, because
        // the url( key already gave "x".
        if (!blank && IsRelative(link) && head != "url(" && link.find('@') == std::string::npos) {
            links.push_back(link);
        }
    }
    return links;
}

std::vector<TBrokenLink> BrokenLocalLinks(const std::filesystem::path& root) {
    std::vector<TBrokenLink> broken;
    std::error_code ec;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root, ec)) {
        const auto ext = entry.path().extension().string();
        if (!entry.is_regular_file() || (ext != ".htm" && ext != ".html" && ext != ".css")) {
            continue;
        }
        const std::string html = ReadFileBytes(entry.path());
        // A relative base tag moves where the page's other links lead; it names a folder.
        std::filesystem::path from = entry.path().parent_path();
        std::string base;
        std::string lowered(html.size(), ' ');
        std::transform(html.begin(), html.end(), lowered.begin(), LowerAscii);
        // Only the first href at or after "<base " is taken as the base. A base that is not
        // relative leaves the page's folder as it is.
        const std::size_t baseTag = lowered.find("<base ");
        if (baseTag != std::string::npos) {
            std::vector<std::pair<std::size_t, std::string>> href;
            TakeValues(html, lowered, "href=", href);
            for (const auto& [at, value] : href) {
                if (at < baseTag) {
                    continue;
                }
                if (IsRelative(value)) {
                    base = value;
                    from = (from / PercentDecode(value)).lexically_normal();
                    // A relative base that names no folder is reported as broken itself.
                    if (!std::filesystem::is_directory(from, ec)) {
                        broken.push_back(
                            {std::filesystem::relative(entry.path(), root).string(), value});
                    }
                }
                break;
            }
        }
        for (const std::string& link : RelativeLinks(html)) {
            // The base's own value is not checked as a file.
            if (!base.empty() && link == base) {
                continue;
            }
            // The fragment and then the query are cut, so "list.php?a=1#top" is looked up as
            // list.php; a bare query such as "?page=2" leaves nothing and is skipped.
            std::string target = link.substr(0, link.find('#'));
            target = target.substr(0, target.find('?'));
            if (target.empty()) {
                continue;
            }
            const auto path = (from / PercentDecode(target)).lexically_normal();
            if (!std::filesystem::is_regular_file(path, ec)) {
                broken.push_back({std::filesystem::relative(entry.path(), root).string(), link});
            }
        }
    }
    return broken;
}

}  // namespace testsupport
