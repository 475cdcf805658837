#pragma once

// Link admission: whether a URL may enter the site map, and whether a queued node may be handed
// to a worker. Reads the project's scope flags, filters and file-type groups and the scope marks
// a run placed in the site map; changes nothing. Size limits are the worker's business.

#include <string>
#include <string_view>

#include "core/params.h"
#include "core/sitemap/sitemap.h"

namespace core {

// The parts of a URL the three filter pairs look at.
struct TFilterParts {
    std::string Host;
    std::string Directory;  // the path before the document, or the whole path of a folder
    std::string FileName;   // "index.htm" when the path is taken as a folder
    std::string Extension;  // after the first "." of the last segment; empty when none
};

// mode 0 compares with the scope marks of a Download (set 0), mode 1 with those of a Resume
// (set 1); checkScope false skips the scope rules in mode 1. Call on the UI thread, which owns
// `params` and `siteMap`.
bool IsAdmissible(const TParamProObj& params, const TListObj& siteMap, std::string_view url,
                  int mode, bool checkScope);

// Host, directory, file name and extension of a URL as the filters see them; the query after
// "?" takes no part.
TFilterParts SplitForFilters(const TParamProObj& params, std::string_view url);

// True when the list has no active ("+") entry, or when one occurs in the lower-cased text.
bool IncludeMatch(const TStringList& list, std::string_view text);
// True (not excluded) when no active entry occurs in the text, compared with its case.
bool ExcludeMatch(const TStringList& list, std::string_view text);
// The filters of the local file name rule, tried on the fetched URL's parts when its header
// arrives. An entry starting with "+" is active; entries match as substrings, with case as
// written. IncludeTest: the first entry that occurs decides (an inactive one refuses); none
// admits. ExcludeTest: refused when an active entry occurs.
bool IncludeTest(const TStringList& list, std::string_view value);
bool ExcludeTest(const TStringList& list, std::string_view value);
// The host (with its port, "h:8080"), the folder path (skipped when empty or "/"), the name
// without extension (skipped when empty) and the extension (skipped when empty; the first
// file-type group holding it decides by its LoadFile switch).
bool StoredNameAdmitted(const TParamProObj& params, std::string_view host, std::string_view path,
                        std::string_view name, std::string_view ext);
// Whether the extension of a name occurs in the text of one of the first six file-type groups
// (Other is not consulted).
bool HasKnownExtension(const TParamProObj& params, std::string_view text);

}  // namespace core
