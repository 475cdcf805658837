#pragma once

// The link scanner: one forward pass over the bytes of a page that records every text that may
// be a link, with the position where it stands. It is not an HTML parser: it knows a fixed set of
// tags, attributes and script idioms and tracks quotes. HTML pages and style sheets have a mode
// each. Pure functions of their input; any thread may call them.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace fetch {

// One recorded text. Pos is 1-based: the text stands in the document at index Pos - 1, exactly as
// recorded. Convert only through PosToIndex/IndexToPos.
struct TFoundLink {
    std::string Text;
    std::size_t Pos = 0;
    bool StyleSheet = false;  // names a style sheet: a link tag's rel="stylesheet", an @import
};
constexpr std::size_t PosToIndex(std::size_t pos) {
    return pos - 1;
}
constexpr std::size_t IndexToPos(std::size_t index) {
    return index + 1;
}

// What a scan yields: the texts in the order met, and the page's base tag.
struct TScanResult {
    std::vector<TFoundLink> Found;
    std::string BaseHref;    // folder part of the base tag's href (FolderOfHref), or empty
    std::string BaseTarget;  // the base tag's target, or empty
    int BaseIndex = -1;      // index in Found of the base tag's raw href, -1 without one
};

// Hooks of a scan, both optional. Stop is asked between tags (HTML) or blocks (style sheets) and
// ends the scan when it returns true. Progress gets the cursor offset and the offset of the last
// byte, at most once per 1000 bytes of HTML.
struct TScanHooks {
    std::function<bool()> Stop;
    std::function<void(std::size_t cursor, std::size_t last)> Progress;
};

// HTML mode: tags, their link attributes, script blocks and comments.
void ScanHtml(std::string_view doc, TScanResult& result, const TScanHooks& hooks = {});
// Style-sheet mode: url(...) values inside blocks.
void ScanCss(std::string_view doc, TScanResult& result, const TScanHooks& hooks = {});

// Finds the next `name`=value pair (name compared without case) in text[cursor..end] (end
// inclusive). With `styleSheet`, "(" and ":" also separate name and value. On success `value`
// views the value in `text` and `cursor` is left on its first character.
bool AttrValue(std::string_view text, std::size_t& cursor, std::size_t end, std::string_view name,
               bool styleSheet, std::string_view& value, bool* openQuote = nullptr);

// An attribute value as a browser reads it: the character references "&#47;", "&#x2F;", "&amp;",
// "&quot;", "&apos;", "&lt;" and "&gt;" stand for their characters (UTF-8). Returns `text` itself
// when it holds no "&", else `storage` filled with the decoded value.
std::string_view DecodeCharRefs(std::string_view text, std::string& storage);

// The plausibility test for a candidate link text.
bool IsLinkText(std::string_view text);

// Finds "</name" (name compared without case, as a prefix) from `cursor`, outside quotes and
// braces; `close` is the index of its "<".
bool FindClosingTag(std::string_view text, std::size_t cursor, std::string_view name,
                    std::size_t& close);

// The folder part of a base tag's href: up to its last "/" (before any "*", "=" or "?").
std::string FolderOfHref(std::string_view href);

}  // namespace fetch
