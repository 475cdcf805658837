/*
 * Finds the link addresses in an HTML page or a style sheet and records each one with its place in
 * the text. ScanHtml and ScanCss run a TScanner over the document. Html jumps from "<" to "<" and
 * stores each tag's range in tagStart_ and tagEnd_; HandleTag calls the readers for that tag name,
 * which look values up with AttrValue and test them with IsLinkText before appending them to the
 * result. Comments, scripts, style blocks and titles return a later resume position, so their
 * contents get their own scans or none. The hooks are polled to stop and told of progress.
 */
#include "fetch/extract.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <utility>

#include "core/text.h"

namespace fetch {
namespace {

// Bytes from 0x80 up become 128..255 here, so a test such as "below 0x21" does not catch them, as
// it would catch a negative char.
inline unsigned char Byte(char c) {
    return static_cast<unsigned char>(c);
}
// Blanks and control characters: everything below "!".
inline bool BelowBang(char c) {
    return Byte(c) < 0x21;
}
// Attribute names: "-" and the code range "A".."z" (brackets, backslash, caret, underscore and
// grave accent included).
inline bool IsNameChar(char c) {
    // Digits and ":" are not name characters, and the backward name scan in AttrValue stops at
    // them. So "xlink:href" reads as "href", and a name ending in a digit reads as empty and
    // matches nothing.
    return c == '-' || (c >= 'A' && c <= 'z');
}
// The characters a link text may not hold.
inline bool IsRefused(char c) {
    // A script string or a url() value that holds one of these is not taken; IsLinkText lets a ";"
    // through only inside a character reference.
    switch (c) {
        case '<':
        case '>':
        case '[':
        case ']':
        case '(':
        case ')':
        case '"':
        case ';':
            return true;
        default:
            return false;
    }
}
// Character classes of the tag and attribute scans, looked up once per byte.
enum : std::uint8_t {
    kEquals = 1,  // "="
    kDQuote = 2,  // double quote
    kSQuote = 4,  // single quote
    kCssSep = 8,  // "(" and ":", separators in style-sheet values
    kCloseParen = 16,
    kGt = 32,
    kBlank = 64,  // below "!"
    kLt = 128,
};
// Built at compile time. Bytes from 0x80 up and every character not listed have class 0, which the
// scans pass over with one test.
constexpr std::array<std::uint8_t, 256> kClass = [] {
    std::array<std::uint8_t, 256> t{};
    for (int c = 0; c < 0x21; ++c) {
        t[static_cast<std::size_t>(c)] = kBlank;
    }
    t['='] = kEquals;
    t['"'] = kDQuote;
    t['\''] = kSQuote;
    t['('] = kCssSep;
    t[':'] = kCssSep;
    t[')'] = kCloseParen;
    t['>'] = kGt;
    t['<'] = kLt;
    return t;
}();
inline std::uint8_t ClassOf(char c) {
    return kClass[static_cast<unsigned char>(c)];
}
// The characters that can end a tag or open a quote in it.
inline bool IsTagStop(char c) {
    return (ClassOf(c) & (kDQuote | kSQuote | kLt | kGt)) != 0;
}
inline char LowerChar(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

// Equal ignoring ASCII case; inline, the scanner asks it for every attribute name.
inline bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (LowerChar(a[i]) != LowerChar(b[i])) {
            return false;
        }
    }
    return true;
}

// `word` stands at text[at] (ASCII case ignored).
bool MatchAt(std::string_view text, std::size_t at, std::string_view word) {
    if (at > text.size() || text.size() - at < word.size()) {
        return false;
    }
    for (std::size_t i = 0; i < word.size(); ++i) {
        if (LowerChar(text[at + i]) != LowerChar(word[i])) {
            return false;
        }
    }
    return true;
}

// Case-sensitive, unlike MatchAt; a prefix longer than the text compares the whole text and fails.
bool StartsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// One scan of one document. result_ and hooks_ are references, so both must outlive the scanner.
// tagStart_ and tagEnd_ hold the current tag's range [start, end) for every handler; dq_ and sq_
// carry the quote state of the style-sheet scans from one call to the next.
class TScanner {
public:
    TScanner(std::string_view doc, TScanResult& result, const TScanHooks& hooks)
        : doc_(doc), n_(doc.size()), result_(result), hooks_(hooks) {}

    void Html();
    // Style-sheet mode over doc[from, to): the whole sheet, or a style block of a page.
    void Css(std::size_t from, std::size_t to);

private:
    // The text is copied, so the record outlives the document; the byte index is turned into the
    // result's position form by IndexToPos.
    void Append(std::string_view text, std::size_t index) {
        result_.Found.push_back({std::string(text), IndexToPos(index)});
    }
    // Polled once per tag and once per style-sheet block; without a Stop hook the scan never stops
    // early.
    bool Stopped() const { return hooks_.Stop && hooks_.Stop(); }

    // Returns where the scan resumes.
    std::size_t HandleTag(std::string_view name);
    void AttrLink(std::string_view name);
    bool LinksStyleSheet() const;
    void SrcSet(std::string_view name = "srcset");
    void MetaRefresh();
    std::size_t TagClose() const;
    void ImageSetStrings(std::size_t from, std::size_t to);
    void JsAttr(std::string_view name);
    void BaseTag();
    void StyleUrl();
    bool HasUrlCall() const;
    std::size_t CommentSkip() const;
    std::size_t ScriptBlock();
    std::size_t StyleBlock();
    void ImportRule(std::size_t from, std::size_t to);
    bool AddItem(std::size_t& p, std::size_t close);
    bool HttpLiteral(std::size_t& p, std::size_t close);
    bool WindowOpen(std::size_t& p, std::size_t close);
    void ScriptStrings(std::size_t from, std::size_t to, std::size_t base, bool comment);
    void CssUrls(std::size_t from, std::size_t to);

    std::string_view doc_;
    std::size_t n_;
    TScanResult& result_;
    const TScanHooks& hooks_;
    std::size_t tagStart_ = 0;
    std::size_t tagEnd_ = 0;
    bool dq_ = false;  // style-sheet mode: inside double quotes
    bool sq_ = false;  // style-sheet mode: inside single quotes
};

void TScanner::Html() {
    constexpr std::size_t kNameMax = 16;  // longer names match no table entry
    std::size_t i = 0;
    std::size_t lastReport = 0;
    // Reports when the cursor is more than 1000 bytes past the last report: once after a jump
    // over a tag, every 1001 bytes while it walks through text.
    auto report = [&](std::size_t cursor) {
        if (n_ > 1001 && cursor - lastReport > 1000) {
            lastReport = cursor;
            if (hooks_.Progress) {
                hooks_.Progress(cursor, n_ - 1);
            }
        }
    };
    // Example: with lastReport at 0 and a "<" at 3500, this reports 1001, 2002 and 3003, then
    // stops, since 3500 - 3003 is not above 1000.
    auto walkText = [&](std::size_t to) {
        while (n_ > 1001 && to - lastReport > 1000) {
            report(lastReport + 1001);
        }
    };
    while (i < n_) {
        report(i);
        // The text between tags is skipped in one search; only tags are read.
        const void* hit = std::memchr(doc_.data() + i, '<', n_ - i);
        if (hit == nullptr) {
            walkText(n_ - 1);
            break;
        }
        i = static_cast<std::size_t>(static_cast<const char*>(hit) - doc_.data());
        walkText(i);
        if (Stopped()) {
            return;
        }

        tagStart_ = i;
        char name[kNameMax];
        std::size_t nameLen = 0;
        bool isMeta = false;
        bool comment = false;
        bool dq = false;
        bool sq = false;
        bool ended = false;
        // A tag that never closes runs to the end of the document.
        tagEnd_ = n_;
        std::size_t j = i + 1;
        // The name: characters from "!" upward until a blank. Quotes, "<" and ">" are never
        // part of it; a carriage return is ignored.
        for (; j < n_; ++j) {
            const char c = doc_[j];
            const std::uint8_t k = ClassOf(c);
            // Quotes are never added to the name, but they toggle the state that decides whether a
            // later "<" or ">" ends the tag.
            if (k == kDQuote) {
                if (!sq) {
                    dq = !dq;
                }
                continue;
            }
            if (k == kSQuote) {
                if (!dq) {
                    sq = !sq;
                }
                continue;
            }
            if (k == kLt || k == kGt) {
                if (!dq && !sq) {
                    tagEnd_ = k == kLt ? j : j + 1;  // a "<" starts the next tag
                    ended = true;
                    break;
                }
                continue;
            }
            if (k == kBlank) {
                if (c == '\r') {
                    continue;
                }
                // A name that begins with "!--" and is followed by a blank marks a comment: its
                // tag ends right after that blank, and CommentSkip finds its "-->".
                if (nameLen >= 3 && name[0] == '!' && name[1] == '-' && name[2] == '-') {
                    comment = true;
                    tagEnd_ = j + 1;
                    ended = true;
                }
                // Only a name of exactly "meta" gets the short tag end below.
                isMeta = nameLen == 4 && std::string_view(name, 4) == "meta";
                ++j;
                break;
            }
            // A name longer than kNameMax keeps being counted but is no longer stored, so the
            // length test at the dispatch skips it.
            if (nameLen < kNameMax) {
                name[nameLen] = LowerChar(c);
            }
            ++nameLen;
        }
        // After the name only quotes, "<" and ">" matter; in a meta tag also the next blank.
        while (!ended && j < n_) {
            if (!isMeta) {
                if (dq || sq) {
                    // Inside quotes the scan jumps to the closing quote; when there is none, the
                    // tag runs to the end of the document.
                    const void* q = std::memchr(doc_.data() + j, dq ? '"' : '\'', n_ - j);
                    if (q == nullptr) {
                        break;
                    }
                    j = static_cast<std::size_t>(static_cast<const char*>(q) - doc_.data()) + 1;
                    dq = false;
                    sq = false;
                    continue;
                }
                // Only quotes, "<" and ">" can change anything here, so the bytes between them are
                // passed over in one step.
                while (j < n_ && !IsTagStop(doc_[j])) {
                    ++j;
                }
                if (j == n_) {
                    break;
                }
            }
            const char c = doc_[j];
            const std::uint8_t k = ClassOf(c);
            if (k == kDQuote) {
                if (!sq) {
                    dq = !dq;
                }
            } else if (k == kSQuote) {
                if (!dq) {
                    sq = !sq;
                }
            } else if ((k == kLt || k == kGt) && !dq && !sq) {
                tagEnd_ = k == kLt ? j : j + 1;
                ended = true;
            } else if (isMeta && k == kBlank && c != '\r') {
                // A meta tag reaches only to the end of its first attribute.
                tagEnd_ = j + 1;
                ended = true;
            }
            ++j;
        }

        std::size_t resume = tagEnd_;
        if (comment) {
            resume = HandleTag("!--");
        } else if (nameLen > 0 && nameLen <= kNameMax) {
            resume = HandleTag(std::string_view(name, nameLen));
        }
        // Every handler leaves the scan at or after the tag's start; a tag that ends on the next
        // "<" would otherwise be read again.
        i = std::max(resume, tagStart_ + 1);
    }
}

std::size_t TScanner::HandleTag(std::string_view name) {
    // Names are compared only against entries of their own length. An unknown name gets only the
    // style check at the end and resumes at tagEnd_.
    switch (name.size()) {
        case 1:
            if (name == "a") {
                AttrLink("href");
                JsAttr("onmouseover");
                // "onmouseclick" is read only when "javascript:" appears within the first 50 bytes
                // from the tag's "<".
                if (doc_.substr(tagStart_, 50).find("javascript:") != std::string_view::npos) {
                    JsAttr("onmouseclick");
                }
            }
            break;
        case 2:
            if (name == "td") {
                AttrLink("href");
                AttrLink("background");
                JsAttr("onmouseover");
                StyleUrl();
            }
            break;
        case 3:
            if (name == "!--") {
                return CommentSkip();
            }
            if (name == "img") {
                AttrLink("src");
                AttrLink("dynsrc");
                SrcSet();
                JsAttr("onmouseover");
            } else if (name == "use") {
                // An SVG symbol of another file ("icons.svg#home"); "#home" alone is this page.
                AttrLink("href");
            }
            break;
        case 4:
            if (name == "area" || name == "link") {
                // Counting entries before and after tells whether the href was taken; only then is
                // that entry marked as a style sheet.
                const std::size_t before = result_.Found.size();
                AttrLink("href");
                if (name == "link" && result_.Found.size() > before && LinksStyleSheet()) {
                    result_.Found.back().StyleSheet = true;
                }
                if (name == "link") {
                    SrcSet("imagesrcset");  // a preloaded responsive image
                }
                JsAttr("onmouseover");
            } else if (name == "base") {
                BaseTag();
            } else if (name == "body") {
                AttrLink("background");
                JsAttr("onload");
            } else if (name == "form") {
                AttrLink("action");
            } else if (name == "meta") {
                AttrLink("url");
                MetaRefresh();
            }
            break;
        case 5:
            if (name == "csobj") {
                AttrLink("csref");
            } else if (name == "embed") {
                AttrLink("src");
            } else if (name == "frame") {
                AttrLink("src");
                JsAttr("onmouseover");
            } else if (name == "image") {
                AttrLink("src");
                AttrLink("dynsrc");
                // SVG's image: "href", or "xlink:href" (a name read up to its ":").
                AttrLink("href");
                JsAttr("onmouseover");
            } else if (name == "input") {
                AttrLink("src");
                JsAttr("onfocus");
            } else if (name == "video" || name == "audio" || name == "track") {
                AttrLink("src");
                if (name == "video") {
                    AttrLink("poster");
                }
            } else if (name == "table") {
                AttrLink("background");
                JsAttr("onmouseover");
                StyleUrl();
            } else if (name == "style") {
                return StyleBlock();
            } else if (name == "title") {
                // The title's text is skipped up to its "</title", so markup-like text in it
                // yields no links; without a "</title" the scan resumes after the tag.
                std::size_t close = 0;
                if (FindClosingTag(doc_, tagEnd_, "title", close)) {
                    return close;
                }
            }
            break;
        case 6:
            if (name == "iframe" || name == "object") {
                AttrLink(name == "iframe" ? "src" : "data");
                JsAttr("onmouseover");
            } else if (name == "script") {
                return ScriptBlock();
            } else if (name == "source") {
                // The sources of a picture, video or audio element.
                AttrLink("src");
                SrcSet();
            }
            break;
        case 7:
            if (name == "bgsound") {
                AttrLink("src");
            }
            break;
        default:
            break;
    }
    // Any other tag's style may name an image too ("<div style="background: url(hero.jpg)">").
    // A tag without "url(" in it is passed by at the cost of one search.
    if (name != "td" && name != "table" && HasUrlCall()) {
        StyleUrl();
    }
    return tagEnd_;
}

bool TScanner::HasUrlCall() const {
    const std::size_t end = std::min(tagEnd_, n_);
    // Starting three bytes into the tag keeps i - 3 inside it. Each "(" is checked for "url" right
    // before it, in any case, so "URL(" counts and "u rl(" does not.
    for (std::size_t i = tagStart_ + 3; i < end; ++i) {
        const void* hit = std::memchr(doc_.data() + i, '(', end - i);
        if (hit == nullptr) {
            return false;
        }
        i = static_cast<std::size_t>(static_cast<const char*>(hit) - doc_.data());
        if (core::SameText(doc_.substr(i - 3, 3), "url")) {
            return true;
        }
    }
    return false;
}

// The link tag's rel holds "stylesheet": what it links is scanned as a style sheet, whatever
// its address looks like.
bool TScanner::LinksStyleSheet() const {
    std::size_t cursor = tagStart_;
    std::string_view rel;
    // The search ignores case and position, so "Stylesheet" and "alternate stylesheet" both count.
    return AttrValue(doc_, cursor, tagEnd_, "rel", false, rel) &&
           core::FindText(rel, "stylesheet") != std::string_view::npos;
}

void TScanner::AttrLink(std::string_view name) {
    std::size_t cursor = tagStart_;
    std::string_view value;
    // Only the first value of that name that AttrValue accepts is tried; the entry's place is the
    // value's first byte.
    if (AttrValue(doc_, cursor, tagEnd_, name, false, value) && IsLinkText(value)) {
        Append(value, cursor);
    }
}

// Each address of a srcset list ("a.png 1x, a-2.png 2x") is a link at its own place. A browser
// prefers the list to src, so an address left as it was breaks the image offline.
void TScanner::SrcSet(std::string_view name) {
    std::size_t cursor = tagStart_;
    std::string_view value;
    if (!AttrValue(doc_, cursor, tagEnd_, name, false, value)) {
        return;
    }
    // A line break ends other values, but long lists are often written one candidate a line.
    const char quote = cursor > 0 ? doc_[cursor - 1] : ' ';
    const std::size_t after = cursor + value.size();
    // Example: srcset="a.png 1x,<line break> b.png 2x" first gives "a.png 1x,". The byte after
    // that value is the line break, not the opening quote, so the value is widened to the closing
    // quote, as long as that quote lies within the tag.
    if ((quote == '"' || quote == '\'') && (after >= n_ || doc_[after] != quote)) {
        const std::size_t close = doc_.find(quote, cursor);
        if (close != std::string_view::npos && close <= tagEnd_) {
            value = doc_.substr(cursor, close - cursor);
        }
    }
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    std::size_t i = 0;
    // Example: "a.png 1x, a-2.png 2x" takes "a.png", skips " 1x" to the comma, then takes
    // "a-2.png". Each address is placed at cursor plus its offset in the list.
    while (i < value.size()) {
        while (i < value.size() && (blank(value[i]) || value[i] == ',')) {
            ++i;
        }
        const std::size_t start = i;
        while (i < value.size() && !blank(value[i])) {
            ++i;
        }
        std::string_view address = value.substr(start, i - start);
        // Commas that end the address end the candidate; otherwise a descriptor ("2x", "480w")
        // runs to the next comma.
        const bool ended = !address.empty() && address.back() == ',';
        while (!address.empty() && address.back() == ',') {
            address.remove_suffix(1);
        }
        if (IsLinkText(address)) {
            Append(address, cursor + start);
        }
        if (!ended) {
            while (i < value.size() && value[i] != ',') {
                ++i;
            }
        }
    }
}

void TScanner::JsAttr(std::string_view name) {
    std::size_t cursor = tagStart_;
    std::string_view value;
    if (AttrValue(doc_, cursor, tagEnd_, name, false, value)) {
        // The script scan runs from the value to the end of the tag, not over the value only.
        ScriptStrings(cursor, tagEnd_, cursor, false);
    }
}

void TScanner::BaseTag() {
    std::size_t cursor = tagStart_;
    std::string_view value;
    if (AttrValue(doc_, cursor, tagEnd_, "href", false, value)) {
        // BaseIndex is the entry's index in Found, taken before the append. BaseHref keeps the
        // folder part of the address, as FolderOfHref cuts it.
        result_.BaseHref = FolderOfHref(value);
        result_.BaseIndex = static_cast<int>(result_.Found.size());
        Append(value, cursor);
    }
    // Continues from the href value: a target before the href is not seen.
    if (AttrValue(doc_, cursor, tagEnd_, "target", false, value)) {
        result_.BaseTarget = std::string(value);
    }
}

// The end of the tag that starts at tagStart_: its ">" outside quotes, or the next "<". The
// scan's own end of a meta tag stops at its first attribute.
std::size_t TScanner::TagClose() const {
    bool dq = false;
    bool sq = false;
    // Starts after the "<"; a ">" or "<" inside quotes does not end the tag.
    for (std::size_t j = tagStart_ + 1; j < n_; ++j) {
        const char c = doc_[j];
        if (c == '"' && !sq) {
            dq = !dq;
        } else if (c == '\'' && !dq) {
            sq = !sq;
        } else if ((c == '>' || c == '<') && !dq && !sq) {
            return c == '>' ? j + 1 : j;
        }
    }
    return n_;
}

// <meta http-equiv="refresh" content="5; url=next.htm">: the page a browser moves on to.
void TScanner::MetaRefresh() {
    // The scan's tagEnd_ for a meta tag stops after its first attribute, so both attributes are
    // sought up to the tag's real end.
    const std::size_t end = TagClose();
    std::size_t cursor = tagStart_;
    std::string_view equiv;
    if (!AttrValue(doc_, cursor, end, "http-equiv", false, equiv) ||
        !core::SameText(core::Trim(equiv), "refresh")) {
        return;
    }
    // Each attribute is sought from the tag's start, so http-equiv and content may come in either
    // order.
    cursor = tagStart_;
    std::string_view content;
    if (!AttrValue(doc_, cursor, end, "content", false, content)) {
        return;
    }
    // "<seconds>" then ";" or "," and "url=<address>", the address perhaps quoted.
    const std::size_t sep = content.find_first_of(";,");
    if (sep == std::string_view::npos) {
        return;
    }
    std::size_t i = sep + 1;
    const auto blank = [&](std::size_t k) { return k < content.size() && BelowBang(content[k]); };
    while (blank(i)) {
        ++i;
    }
    // Example: "5; url=next.htm" has its separator at 1; blanks are skipped to 3, "url" and "=" to
    // 7, which leaves "next.htm". Without "url=", the text after the separator is taken as the
    // address.
    if (MatchAt(content, i, "url")) {
        std::size_t k = i + 3;
        while (blank(k)) {
            ++k;
        }
        if (k < content.size() && content[k] == '=') {
            i = k + 1;
            while (blank(i)) {
                ++i;
            }
        }
    }
    std::size_t to = content.size();
    // A quoted address runs to its matching quote, or to the end of the content when none follows.
    if (i < content.size() && (content[i] == '\'' || content[i] == '"')) {
        const std::size_t close = content.find(content[i], i + 1);
        to = close == std::string_view::npos ? content.size() : close;
        ++i;
    }
    while (to > i && BelowBang(content[to - 1])) {
        --to;
    }
    const std::string_view address = content.substr(i, to - i);
    if (IsLinkText(address)) {
        // cursor is the content value's first byte, so cursor + i is the address's place in the
        // document.
        Append(address, cursor + i);
    }
}

// The url() values of a style attribute, as many as it holds. Its quotes may be written as
// character references ("url(&quot;a.png&quot;)"), which are not part of the address.
void TScanner::StyleUrl() {
    std::size_t cursor = tagStart_;
    std::string_view style;
    if (!AttrValue(doc_, cursor, tagEnd_, "style", false, style) || style.empty()) {
        return;
    }
    // A quoted value runs to its own closing quote, whatever other quotes it holds.
    const char open = cursor > 0 ? doc_[cursor - 1] : ' ';
    if (open == '"' || open == '\'') {
        const std::size_t close = doc_.find(open, cursor);
        if (close != std::string_view::npos && close <= tagEnd_) {
            style = doc_.substr(cursor, close - cursor);
        }
    }
    static constexpr std::string_view kQuotes[] = {"&quot;", "&#34;",  "&#x22;", "&apos;",
                                                   "&#39;",  "&#x27;", "\"",     "'"};
    // The closing quote must be written the same way as the opening one. Example:
    // url(&quot;a.png&quot;) gives "a.png"; an unquoted url(a.png) runs to ")" or a blank.
    for (std::size_t at = 0; at + 4 <= style.size(); ++at) {
        if (!MatchAt(style, at, "url(")) {
            continue;
        }
        std::size_t i = at + 4;
        while (i < style.size() && BelowBang(style[i])) {
            ++i;
        }
        std::string_view quote;
        for (const std::string_view q : kQuotes) {
            if (MatchAt(style, i, q)) {
                quote = q;
                break;
            }
        }
        i += quote.size();
        std::size_t to = i;
        if (!quote.empty()) {
            std::size_t close = i;
            while (close < style.size() && !MatchAt(style, close, quote)) {
                ++close;
            }
            to = close;
        } else {
            while (to < style.size() && style[to] != ')' && !BelowBang(style[to])) {
                ++to;
            }
        }
        const std::string_view address = style.substr(i, to - i);
        if (!address.empty() && IsLinkText(address)) {
            Append(address, cursor + i);
        }
        // The search goes on after the address, so every url() in one style is found.
        at = to;
    }
}

std::size_t TScanner::CommentSkip() const {
    // Returns the byte after "-->", e.g. 53 for a "-->" at 50. When there is none, or it ends in
    // the last three bytes, the scan resumes at the document's last byte.
    if (n_ == 0) {
        return 0;
    }
    const std::size_t last = n_ - 1;
    const std::size_t at = doc_.find("-->", tagEnd_);
    if (at != std::string_view::npos && last >= 2 && at < last - 2) {
        return at + 3;
    }
    return last;
}

std::size_t TScanner::ScriptBlock() {
    std::size_t close = 0;
    // The closing tag is sought from the script's own "<", with quotes and braces weighed by
    // FindClosingTag; without one, the script's contents are scanned as HTML from the tag's end.
    if (!FindClosingTag(doc_, tagStart_, "script", close)) {
        return tagEnd_;
    }
    // anchor is where the last tag, comment or found link ended. At each "<", the bytes from
    // anchor up to just before that "<" are searched for src; this picks up the script tag's own
    // src once the next "<" is reached.
    std::size_t anchor = tagStart_;
    for (std::size_t p = tagStart_; p <= close; ++p) {
        const char c = doc_[p];
        if (c == '<') {
            if (anchor < p) {
                std::size_t cursor = anchor;
                std::string_view value;
                if (AttrValue(doc_, cursor, p - 1, "src", false, value)) {
                    Append(value, cursor);
                }
            }
            // An HTML comment inside the script runs to its "-->" or past close. Its quoted
            // strings are scanned with `comment` set, so an href inside one of them is found.
            if (p + 2 < close && MatchAt(doc_, p, "<!--")) {
                std::size_t q = p + 4;
                while (q <= close &&
                       !(doc_[q] == '>' && doc_[q - 1] == '-' && doc_[q - 2] == '-')) {
                    ++q;
                }
                ScriptStrings(p, q, p, true);
                p = q;
            }
            anchor = p;
        } else if (c == 'a' || c == 'A') {
            if (AddItem(p, close)) {
                anchor = p;
            }
        } else if (c == 'h' || c == 'H') {
            if (HttpLiteral(p, close)) {
                anchor = p;
            }
        } else if (c == 'w' || c == 'W') {
            if (WindowOpen(p, close)) {
                anchor = p;
            }
        }
    }
    // The scan resumes at "</script", which is then read as a tag of its own.
    return close;
}

// additem('caption', 'link'): the second argument is the link.
bool TScanner::AddItem(std::size_t& p, std::size_t close) {
    if (!MatchAt(doc_, p, "additem")) {
        return false;
    }
    // Example: additem ('Home', 'index.htm') gives "index.htm"; only spaces may stand between the
    // parts. The caption ends at a quote with no backslash before it, the link at any single
    // quote.
    std::size_t q = p + 7;
    auto skipSpaces = [&] {
        while (q < close && doc_[q] == ' ') {
            ++q;
        }
    };
    auto expect = [&](char want) {
        if (q < close && doc_[q] == want) {
            ++q;
            return true;
        }
        return false;
    };
    skipSpaces();
    if (!expect('(')) {
        return false;
    }
    skipSpaces();
    if (!expect('\'')) {
        return false;
    }
    while (q < close && !(doc_[q] == '\'' && doc_[q - 1] != '\\')) {
        ++q;
    }
    if (!expect('\'')) {
        return false;
    }
    skipSpaces();
    if (!expect(',')) {
        return false;
    }
    skipSpaces();
    if (!expect('\'')) {
        return false;
    }
    const std::size_t start = q;
    while (q < close && doc_[q] != '\'') {
        ++q;
    }
    if (q >= close) {
        return false;
    }
    const std::string_view text = doc_.substr(start, q - start);
    if (!IsLinkText(text)) {
        return false;
    }
    Append(text, start);
    p = q;
    return true;
}

// A literal "http://..." anywhere in the script.
bool TScanner::HttpLiteral(std::size_t& p, std::size_t close) {
    if (!MatchAt(doc_, p, "http://")) {
        return false;
    }
    std::size_t q = p;
    while (q <= close) {
        const char c = doc_[q];
        if (Byte(c) <= 31 || c == '"' || c == '\'' || c == '>' || c == ')' || c == '(') {
            break;
        }
        ++q;
    }
    std::string_view link = doc_.substr(p, q - p);
    // "http://x/a.htm\"" inside an escaped string: the backslash is not part of the link.
    if (q <= close && doc_[q] == '"' && link.size() > 1 && link.back() == '\\') {
        link.remove_suffix(1);
    }
    if (link.empty()) {
        return false;
    }
    Append(link, p);
    p = q;
    return true;
}

// window.open('link' or window.open("link"
bool TScanner::WindowOpen(std::size_t& p, std::size_t close) {
    if (!MatchAt(doc_, p, "window.open")) {
        return false;
    }
    std::size_t q = p + 11;
    while (q < close && doc_[q] == ' ') {
        ++q;
    }
    if (q >= close || doc_[q] != '(') {
        return false;
    }
    ++q;
    while (q < close && doc_[q] == ' ') {
        ++q;
    }
    if (q >= close || (doc_[q] != '\'' && doc_[q] != '"')) {
        return false;
    }
    ++q;
    // The address ends at either kind of quote with no backslash before it, whatever kind opened
    // it; an address that reaches close is not taken.
    const std::size_t start = q;
    while (q < close && !((doc_[q] == '\'' || doc_[q] == '"') && doc_[q - 1] != '\\')) {
        ++q;
    }
    if (q >= close) {
        return false;
    }
    const std::string_view text = doc_.substr(start, q - start);
    if (!IsLinkText(text)) {
        return false;
    }
    Append(text, start);
    p = q;
    return true;
}

void TScanner::ScriptStrings(std::size_t from, std::size_t to, std::size_t base, bool comment) {
    // Collects the text of each quoted string in [from, to), together with each byte's document
    // index. Only strings holding a "." are weighed. A string with a blank, control, refused or
    // "+" character is not taken whole, though inside a comment its href attribute may be. A
    // string still open at `to` is dropped.
    to = std::min(to, n_);
    bool inSingle = false;
    bool inDouble = false;
    std::string s;
    std::vector<std::size_t> at;  // document index of each collected character
    bool dot = false;
    bool bad = false;
    std::size_t remembered = 0;  // offset of the first collected character; 0 means none yet

    auto examine = [&] {
        if (dot) {
            // Example: "../a.htm" and "pic.gif" are candidates; ".htm", "end." and strings that
            // start or end with a double quote are not.
            bool candidate =
                StartsWith(s, "../") || StartsWith(s, "./") ||
                !(s.front() == '.' || s.front() == '"' || s.back() == '.' || s.back() == '"');
            // A string starting with "document." stays a candidate only when it is at most 12
            // bytes long and not "document.all…": "document.gif" stays, "document.x.htm" (14
            // bytes) is dropped.
            if (candidate && core::StartsWithText(s, "document.") &&
                (core::SameText(std::string_view(s).substr(8, 4), ".all") || s.size() > 12)) {
                candidate = false;
            }
            if (candidate && !bad) {
                Append(core::Trim(s), base + remembered);
            } else if (comment) {
                std::size_t cursor = 0;
                std::string_view value;
                // Inside an HTML comment a string such as "<a href=x.htm>" is searched for href;
                // `at` maps the value's offset in s back to its document index.
                if (AttrValue(s, cursor, s.size() - 1, "href", false, value)) {
                    Append(value, cursor < at.size() ? at[cursor] : at.back() + 1);
                }
            }
        }
        s.clear();
        at.clear();
        dot = false;
        bad = false;
        remembered = 0;
    };
    auto closeString = [&] {
        // A blank string is kept: its characters and marks carry over into the next string.
        if (!core::Trim(s).empty()) {
            examine();
        }
    };

    for (std::size_t i = from; i < to; ++i) {
        const char c = doc_[i];
        // A quote of the other kind inside a string is just one of its characters.
        if (c == '\'' && !inDouble) {
            if (inSingle) {
                closeString();
            }
            inSingle = !inSingle;
            continue;
        }
        if (c == '"' && !inSingle) {
            if (inDouble) {
                closeString();
            }
            inDouble = !inDouble;
            continue;
        }
        if (!inSingle && !inDouble) {
            continue;
        }
        s += c;
        at.push_back(i);
        if (c == '.') {
            dot = true;
        }
        if (Byte(c) <= ' ' || IsRefused(c) || c == '+') {
            bad = true;
        }
        if (remembered == 0) {
            remembered = i - from;
        }
    }
}

void TScanner::Css(std::size_t from, std::size_t end) {
    int commentDepth = 0;
    dq_ = false;
    sq_ = false;
    std::size_t i = from;
    while (i < end) {
        const char c = doc_[i];
        // Outside blocks quote characters are not looked at; the flags keep what the last block
        // left in them.
        if (!dq_ && !sq_) {
            // Past the range's end, the next byte reads as "\0", which matches no pair.
            const char next = i + 1 < end ? doc_[i + 1] : '\0';
            if (c == '/' && next == '*') {
                ++commentDepth;
                i += 2;
                continue;
            }
            if (c == '*' && next == '/' && commentDepth > 0) {
                --commentDepth;
                i += 2;
                continue;
            }
            // An imported sheet is the one address outside blocks; @namespace and the like name
            // nothing to fetch.
            if (c == '@' && commentDepth == 0 && core::SameText(doc_.substr(i + 1, 6), "import")) {
                // The rule runs to ";", "{" or the end; ImportRule reads its address from just
                // after the seven bytes of "@import".
                std::size_t stop = i + 7;
                while (stop < end && doc_[stop] != ';' && doc_[stop] != '{') {
                    ++stop;
                }
                ImportRule(i + 7, stop);
                i = stop;
                continue;
            }
            if (c == '{' && commentDepth == 0) {
                if (Stopped()) {
                    return;
                }
                // The block's matching "}" is found outside quotes, with nested braces counted,
                // e.g. an @media block holding rules; CssUrls then reads the whole block once,
                // braces included.
                std::size_t j = i + 1;
                int depth = 1;
                for (; j < end; ++j) {
                    const char b = doc_[j];
                    if (b == '"') {
                        if (!sq_) {
                            dq_ = !dq_;
                        }
                    } else if (b == '\'') {
                        if (!dq_) {
                            sq_ = !sq_;
                        }
                    } else if (!dq_ && !sq_) {
                        if (b == '{') {
                            ++depth;
                        } else if (b == '}' && --depth == 0) {
                            break;
                        }
                    }
                }
                const std::size_t to = j < end ? j + 1 : end;
                CssUrls(i + 1, to);
                i = to;
                continue;
            }
        }
        ++i;
    }
}

void TScanner::CssUrls(std::size_t from, std::size_t to) {
    // Quote state starts fresh for each block. A url( inside quotes is not read, and the quotes
    // around an address are stepped over inside the match without toggling the flags.
    dq_ = false;
    sq_ = false;
    std::size_t i = from;
    while (i < to) {
        const char c = doc_[i];
        if (c == '"') {
            if (!sq_) {
                dq_ = !dq_;
            }
            ++i;
            continue;
        }
        if (c == '\'') {
            if (!dq_) {
                sq_ = !sq_;
            }
            ++i;
            continue;
        }
        if ((c == 'i' || c == 'I' || c == '-') && !dq_ && !sq_) {
            const std::size_t prefix = MatchAt(doc_, i, "image-set(")           ? 10
                                       : MatchAt(doc_, i, "-webkit-image-set(") ? 18
                                                                                : 0;
            // ImageSetStrings reads image-set's own quoted strings. Scanning goes on just after
            // its "(", so the url() values inside it are found by this loop.
            if (prefix > 0 && i + prefix <= to) {
                ImageSetStrings(i + prefix, to);
                i += prefix;
                continue;
            }
        }
        if ((c == 'u' || c == 'U') && !dq_ && !sq_ && i + 3 < to && LowerChar(doc_[i + 1]) == 'r' &&
            LowerChar(doc_[i + 2]) == 'l' && (BelowBang(doc_[i + 3]) || doc_[i + 3] == '(')) {
            // Example: url('img/a.png') skips "url(" and the quote, reads "img/a.png" up to the
            // next quote, and takes it once the ")" after it is found.
            std::size_t j = i + 3;
            while (j < to && BelowBang(doc_[j])) {
                ++j;
            }
            // Quotes around the address, single or double, are not part of it.
            const auto quote = [](char q) { return q == '\'' || q == '"'; };
            if (j < to && doc_[j] == '(') {
                ++j;
                while (j < to && (BelowBang(doc_[j]) || quote(doc_[j]))) {
                    ++j;
                }
            }
            const std::size_t start = j;
            bool bad = false;
            while (j < to && !(BelowBang(doc_[j]) || doc_[j] == ')' || quote(doc_[j]))) {
                if (IsRefused(doc_[j]) || doc_[j] == '+') {
                    bad = true;
                }
                ++j;
            }
            const std::size_t stop = j;
            while (j < to && (BelowBang(doc_[j]) || quote(doc_[j]))) {
                ++j;
            }
            // Without a closing ")" after the address, or with a refused character or "+" in it,
            // nothing is recorded, and the scan resumes after it.
            if (j < to && doc_[j] == ')' && !bad) {
                Append(core::Trim(doc_.substr(start, stop - start)), start);
            }
            i = j;
            continue;
        }
        ++i;
    }
}

// image-set("a.png" 1x, url(b.png) 2x) in doc[from, to), after its "(": the quoted strings at
// its own level are addresses too. The url() values are left to the caller's scan.
void TScanner::ImageSetStrings(std::size_t from, std::size_t to) {
    // Example: image-set("a.png" 1x, url(b.png) 2x) records "a.png" at depth 0. "url(" raises the
    // depth to 1, its ")" lowers it again, and the final ")" ends the scan. A "{", "}" or ";" also
    // ends it, as does a string not closed before `to`.
    int depth = 0;
    for (std::size_t i = from; i < to; ++i) {
        const char c = doc_[i];
        if (c == '(') {
            ++depth;
        } else if (c == ')') {
            if (depth-- == 0) {
                return;
            }
        } else if (c == '"' || c == '\'') {
            const std::size_t close = doc_.find(c, i + 1);
            if (close == std::string_view::npos || close >= to) {
                return;
            }
            const std::string_view address = doc_.substr(i + 1, close - i - 1);
            if (depth == 0 && IsLinkText(address)) {
                Append(address, i + 1);
            }
            i = close;
        } else if (c == '{' || c == '}' || c == ';') {
            return;
        }
    }
}

// The address of "@import url(x.css)" or "@import "x.css"" in doc[from, to).
void TScanner::ImportRule(std::size_t from, std::size_t to) {
    std::size_t i = from;
    while (i < to && BelowBang(doc_[i])) {
        ++i;
    }
    // A quoted address needs its closing quote before `to`; it is marked as a style sheet so that
    // it is scanned as one.
    if (i < to && (doc_[i] == '"' || doc_[i] == '\'')) {
        const std::size_t close = doc_.find(doc_[i], i + 1);
        if (close < to) {
            const std::string_view address = doc_.substr(i + 1, close - i - 1);
            if (IsLinkText(address)) {
                Append(address, i + 1);
                result_.Found.back().StyleSheet = true;
            }
        }
        return;
    }
    // CssUrls resets the quote flags that the caller's loop reads, so they are saved and restored
    // around it; every address it adds here is an imported sheet.
    const bool dq = dq_;
    const bool sq = sq_;
    const std::size_t before = result_.Found.size();
    CssUrls(i, to);
    for (std::size_t k = before; k < result_.Found.size(); ++k) {
        result_.Found[k].StyleSheet = true;
    }
    dq_ = dq;
    sq_ = sq;
}

// A style block is a style sheet of its own. It ends at the first "</style", as browsers read it:
// quotes and braces do not matter there.
std::size_t TScanner::StyleBlock() {
    // The search starts at the end of the "<style" tag; without a "</style", the block runs to the
    // end of the document and the scan resumes there.
    std::size_t close = tagEnd_;
    while (close < n_ &&
           !(doc_[close] == '<' && core::SameText(doc_.substr(close, 7), "</style"))) {
        ++close;
    }
    // Css resets and changes the quote flags, so they are saved and restored around it.
    const bool dq = dq_;
    const bool sq = sq_;
    Css(tagEnd_, close);
    dq_ = dq;
    sq_ = sq;
    return close;
}

}  // namespace

void ScanHtml(std::string_view doc, TScanResult& result, const TScanHooks& hooks) {
    // One scanner per call; entries are appended to the result, which is never cleared here.
    TScanner(doc, result, hooks).Html();
}

void ScanCss(std::string_view doc, TScanResult& result, const TScanHooks& hooks) {
    TScanner(doc, result, hooks).Css(0, doc.size());
}

bool AttrValue(std::string_view text, std::size_t& cursor, std::size_t end, std::string_view name,
               bool styleSheet, std::string_view& value, bool* openQuote) {
    // Finds attribute `name` in text[cursor, end], with end inclusive and clamped to the last
    // byte. On success, `value` is its text without quotes and `cursor` its first byte; on
    // failure, `cursor` lies past the part searched. With styleSheet, "(" and ":" also separate a
    // name from its value, and ")" ends an unquoted value. Example: in <a href="x.htm">, the "="
    // gives the name "href", the quote is skipped, and "x.htm" ends at the closing quote.
    const std::size_t n = text.size();
    if (n == 0) {
        return false;
    }
    end = std::min(end, n - 1);
    // low bounds the backward reading of a name: at first it is the search start, then each
    // value's start, so a name is never taken from inside an earlier value.
    std::size_t low = cursor;
    while (cursor <= end) {
        // 1. The separator. The quote flags toggled here carry into the value.
        bool dq = false;
        bool sq = false;
        const std::uint8_t separators = styleSheet ? (kEquals | kCssSep) : kEquals;
        std::size_t sep = cursor;
        for (; sep <= end; ++sep) {
            const std::uint8_t k = ClassOf(text[sep]);
            if (k == 0) {
                continue;
            }
            if ((k & separators) != 0) {
                break;
            }
            if (k == kDQuote) {
                if (!sq) {
                    dq = !dq;
                }
            } else if (k == kSQuote) {
                if (!dq) {
                    sq = !sq;
                }
            }
        }
        if (sep > end) {
            cursor = sep;
            return false;
        }
        // 2. The name before it.
        std::size_t nameEnd = sep;
        // The name is the run of name characters right before the separator, with blanks allowed
        // between: "href =" gives "href".
        while (nameEnd > low && BelowBang(text[nameEnd - 1])) {
            --nameEnd;
        }
        std::size_t nameStart = nameEnd;
        while (nameStart > low && IsNameChar(text[nameStart - 1])) {
            --nameStart;
        }
        const bool match = SameName(text.substr(nameStart, nameEnd - nameStart), name);
        // 3. The value's start.
        std::size_t v = sep + 1;
        while (v <= end && BelowBang(text[v])) {
            ++v;
        }
        // The opening quote's flag is set; a quote already open before the separator stays open
        // and makes the value quoted too.
        if (v <= end && (text[v] == '"' || text[v] == '\'')) {
            (text[v] == '"' ? dq : sq) = true;
            ++v;
        }
        low = v;
        // 4. The value's end.
        bool ended = false;
        bool counts = true;
        std::size_t i = v;
        const std::uint8_t unquotedEnd = kBlank | kGt | (styleSheet ? kCloseParen : 0);
        for (; i <= end; ++i) {
            const char c = text[i];
            const std::uint8_t k = ClassOf(c);
            if (k == 0) {
                continue;
            }
            // While one kind of quote is open, the other kind opens as well, and the first one to
            // close ends the value. A value closed by a quote with "+" right after it, while the
            // other kind is still open, is part of a joined script string and is not returned.
            if (k == kDQuote) {
                if (dq) {
                    dq = false;
                    ended = true;
                    counts = !(sq && i + 1 < n && text[i + 1] == '+');
                    break;
                }
                dq = true;
            } else if (k == kSQuote) {
                if (sq) {
                    sq = false;
                    ended = true;
                    counts = !(dq && i + 1 < n && text[i + 1] == '+');
                    break;
                }
                sq = true;
            } else if (!dq && !sq) {
                if ((k & unquotedEnd) != 0) {
                    ended = true;
                    break;
                }
            } else if (Byte(c) < ' ') {
                dq = false;
                sq = false;
                ended = true;
                break;
            }
        }
        // 5. Outcome.
        if (match && ended && counts) {
            value = text.substr(v, i - v);
            cursor = v;
            // *openQuote tells whether a quote of the other kind was still open when the value
            // ended; an unquoted value and one ended by a control character give false.
            if (openQuote != nullptr) {
                *openQuote = dq || sq;
            }
            return true;
        }
        // A matching name whose value ran past `end` resumes at that value's start; any other
        // value is passed, and the search resumes after it.
        cursor = (match && !ended) ? v : i + 1;
    }
    return false;
}

namespace {

void AppendUtf8(std::string& out, std::uint32_t code) {
    // Example: U+00E9 gives C3 A9, and U+20AC gives E2 82 AC. Zero, surrogates and values above
    // U+10FFFF become U+FFFD.
    if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
        code = 0xFFFD;  // as a browser replaces it
    }
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// The character reference at the start of `text` ("&..."), appended to `out`; returns the bytes
// it takes, 0 when there is none. A named one needs its ";", a numeric one does not.
std::size_t AppendCharRef(std::string_view text, std::string& out) {
    if (text.size() < 3) {
        return 0;
    }
    if (text[1] == '#') {
        const bool hex = text[2] == 'x' || text[2] == 'X';
        std::size_t i = hex ? 3 : 2;
        const std::size_t digits = i;
        std::uint32_t code = 0;
        for (; i < text.size(); ++i) {
            const char c = text[i];
            int v = -1;
            if (c >= '0' && c <= '9') {
                v = c - '0';
            } else if (hex && ((c | 0x20) >= 'a' && (c | 0x20) <= 'f')) {
                v = (c | 0x20) - 'a' + 10;
            }
            if (v < 0) {
                break;
            }
            // The value is capped at 0x110000, so a long run of digits cannot overflow and ends up
            // as U+FFFD. Example: "&#x41;" appends "A" and returns 6; "&#65", with no ";", returns
            // 4.
            code = std::min<std::uint32_t>(code * (hex ? 16 : 10) + static_cast<std::uint32_t>(v),
                                           0x110000);
        }
        // "&#;" or "&#x" without digits is not a reference; the caller keeps its bytes as they
        // are.
        if (i == digits) {
            return 0;
        }
        AppendUtf8(out, code);
        return i < text.size() && text[i] == ';' ? i + 1 : i;
    }
    // Only these five names are known, each with its ";". MatchAt ignores case, so "&AMP;" counts
    // too.
    static constexpr std::pair<std::string_view, char> kNamed[] = {
        {"&amp;", '&'}, {"&quot;", '"'}, {"&apos;", '\''}, {"&lt;", '<'}, {"&gt;", '>'}};
    for (const auto& [name, c] : kNamed) {
        if (MatchAt(text, 0, name)) {
            out += c;
            return name.size();
        }
    }
    return 0;
}

}  // namespace

std::string_view DecodeCharRefs(std::string_view text, std::string& storage) {
    // Without any "&", the text itself is returned and storage is left as it was; otherwise the
    // result lives in storage and is valid while storage is unchanged. Example: "a&amp;b&x" gives
    // "a&b&x", since an "&" that starts no reference is kept.
    std::size_t at = text.find('&');
    if (at == std::string_view::npos) {
        return text;
    }
    storage.assign(text.substr(0, at));
    while (at < text.size()) {
        const std::size_t used = text[at] == '&' ? AppendCharRef(text.substr(at), storage) : 0;
        if (used == 0) {
            storage += text[at++];
        } else {
            at += used;
        }
    }
    return storage;
}

bool IsLinkText(std::string_view text) {
    if (text.empty()) {
        return false;
    }
    // A leading "." is allowed only as "./" or "..": "./a.htm" and "../a.htm" pass, ".htm" fails.
    if (text[0] == '.' && (text.size() < 2 || (text[1] != '.' && text[1] != '/'))) {
        return false;
    }
    if (text[0] == '"' || text.back() == '.' || text.back() == '"') {
        return false;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '&') {
            // A character reference's ";" belongs to it.
            std::string scratch;
            // Example: "a.php?x=1&amp;y=2" passes because "&amp;" is stepped over whole, while
            // "a;b" fails.
            const std::size_t used = AppendCharRef(text.substr(i), scratch);
            if (used > 0) {
                i += used - 1;
                continue;
            }
        }
        if (Byte(c) < ' ' || IsRefused(c)) {
            return false;
        }
    }
    return true;
}

bool FindClosingTag(std::string_view text, std::size_t cursor, std::string_view name,
                    std::size_t& close) {
    // Returns in `close` the index of the first "</" followed by `name`, in any case, outside
    // quotes and at brace depth zero, searching from cursor. A single quote with a backslash
    // before it does not close a single-quoted run, while every double quote toggles. Braces are
    // counted everywhere, inside quotes too.
    const std::size_t n = text.size();
    bool dq = false;
    bool sq = false;
    long depth = 0;
    for (std::size_t j = cursor; j < n; ++j) {
        const char c = text[j];
        switch (c) {
            case '"':
                if (!sq) {
                    dq = !dq;
                }
                break;
            case '\'':
                if (!dq) {
                    if (!sq) {
                        sq = true;
                    } else if (text[j - 1] != '\\') {
                        sq = false;
                    }
                }
                break;
            case '{':
                ++depth;
                break;
            case '}':
                --depth;
                break;
            case '<':
                if (!dq && !sq && depth == 0 && j + 1 < n && text[j + 1] == '/' &&
                    MatchAt(text, j + 2, name)) {
                    close = j;
                    return true;
                }
                break;
            default:
                break;
        }
    }
    return false;
}

std::string FolderOfHref(std::string_view href) {
    std::string_view prefix;
    std::string_view rest = href;
    const std::size_t scheme = href.find("://");
    if (scheme != std::string_view::npos) {
        prefix = href.substr(0, scheme + 3);
        rest = href.substr(scheme + 3);
    }
    const std::size_t stop = rest.find_first_of("*=?");
    if (stop != std::string_view::npos) {
        const std::size_t slash = rest.substr(0, stop).rfind('/');
        if (slash == std::string_view::npos) {
            // A query with no "/" before it keeps the text up to it: "page?x" gives "page".
            const std::string_view keep = stop > 0 ? rest.substr(0, stop) : rest;
            return std::string(prefix) + std::string(keep);
        }
        return std::string(prefix) + std::string(rest.substr(0, slash + 1));
    }
    const std::size_t slash = rest.rfind('/');
    if (slash == std::string_view::npos) {
        return std::string(href);
    }
    return std::string(prefix) + std::string(rest.substr(0, slash + 1));
}

}  // namespace fetch
