#pragma once

// Link translation: the links of a stored page are rewritten to relative paths of the files the
// naming rule stores, and its base tag to the stored folder relative to the page, so that the
// copy can be browsed from disk wherever it is moved. Every name comes from the naming rule
// (naming.h); nothing here has a rule of its own. Pure functions; any thread may call them.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/params.h"
#include "fetch/naming.h"

namespace fetch {

// What translating the links of one page needs, worked out once per page.
struct TLinkNamer {
    const core::TParamProObj* Params = nullptr;  // must outlive the namer
    std::string Host;        // host of the fetched URL ("h" or "h:8080"); fills in missing hosts
    std::string Base;        // the page's base URL; its host decides the www spelling
    std::string FromFolder;  // stored folder the links are written relative to (RelFolder form)
};

// The stored folder (below the downloads folder, "/"-separated) of documents named relative to
// `base`. False when neither `base` nor `host` gives a host.
bool BaseFolder(const core::TParamProObj& params, std::string_view host, std::string_view base,
                std::string& folder);

// A namer whose links are relative to the stored folder of `base`.
TLinkNamer MakeLinkNamer(const core::TParamProObj& params, std::string_view host,
                         std::string_view base);

// The relative link from namer.FromFolder to the file the naming rule stores for the URL `link`
// (taken as an HTML page), so that the two can never disagree. Within one site a "www." host
// takes the base's spelling (WwwEquivalent). A fragment is kept after the name. True when `out`
// differs from `link`; false for a blank link. `named`, when given, gets the URL the link was
// named from, fragment included (empty for a link to the host's root).
bool RelativeLink(const TLinkNamer& namer, std::string_view link, std::string& out,
                  std::string* named = nullptr);
// The same relative to the stored folder of `base`.
bool RelativeLink(const core::TParamProObj& params, std::string_view host, std::string_view base,
                  std::string_view link, std::string& out);

// The new href of a base tag: the link from the page's stored folder `pageFolder` to
// namer.FromFolder, the stored folder its links are written relative to, ending with "/" ("./"
// for the page's own folder). Relative, so that the copy can be moved.
bool BaseFolderLink(const TLinkNamer& namer, std::string_view pageFolder, std::string& out);

// The link text from the stored folder `fromFolder` (RelFolder form) to the file `name`.
std::string LinkTo(std::string_view fromFolder, const TLocalName& name);

// A stored path written as link text: a browser opening the page from disk percent-decodes its
// links, so "%", "#", "?", ":", "&", quotes, "<", ">", "\", parentheses, blanks and non-ASCII
// bytes are percent-encoded.
std::string LinkEncode(std::string_view storedPath);

// The edits of one page, made in a single pass over the document so that translating a large
// page stays linear in its size.
class TDocEdits {
public:
    // Queues: the `oldLength` bytes at the 1-based position `pos` become `newText`.
    void ReplaceAt(std::size_t pos, std::size_t oldLength, std::string_view newText);
    bool Empty() const { return edits_.empty(); }
    // The document with the queued edits made. Queued in decreasing order of position, as the
    // link loop does, the result equals editing in place one edit after the other. Of two edits
    // that overlap, the one queued first is made and the other dropped.
    std::string Apply(std::string_view doc) const;

private:
    struct TEdit {
        std::size_t Index;  // 0-based start
        std::size_t Length;
        std::size_t TextAt;  // the new text in texts_
        std::size_t TextLength;
    };
    std::vector<TEdit> edits_;
    std::string texts_;  // the new texts side by side: one buffer for a page's thousands of edits
};

}  // namespace fetch
