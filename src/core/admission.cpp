/*
 * Decides whether a URL may join the site map and whether a node may be fetched, by the project's
 * scope flags, three include/exclude filter pairs and file-type groups. SplitForFilters cuts a URL
 * into host, directory, file name and extension. IsAdmissible checks the scope marks in the site
 * map first, then the host, directory and file-name filter pairs, then the extension's file type.
 * A second family, IncludeTest, ExcludeTest and StoredNameAdmitted, tests the parts of a stored
 * name by its own matching rules. Nothing here changes the parameters or the site map.
 */
#include "core/admission.h"

#include "core/text.h"

namespace core {

namespace {

// The file name given to a path taken as a folder. IsAdmissible skips the file-name filters when
// it sees this name.
constexpr std::string_view kFolderPage = "index.htm";

// A lone "+" is active but holds no pattern: it matches nothing (rather than everything, which
// would make a stray exclude entry refuse every link).
bool Contains(std::string_view text, std::string_view pattern) {
    return !pattern.empty() && text.find(pattern) != std::string_view::npos;
}

// An empty list lets that side pass, so a pair with both lists empty admits everything.
bool PairPasses(const TStringList& include, const TStringList& exclude, std::string_view text) {
    return (include.empty() || IncludeMatch(include, text)) &&
           (exclude.empty() || ExcludeMatch(exclude, text));
}

// The file-type scope: an extension in no group is taken; otherwise the first entry holding it
// decides by its LoadFile switch.
bool FileTypeAllowed(const TParamProObj& params, std::string_view extension) {
    for (const TFileTypeList& group : params.FileTypeLists) {
        for (const TFileTypeEntry& entry : group) {
            if (SameText(entry.Ext, extension)) {
                return entry.Rule.LoadFile;
            }
        }
    }
    return true;
}

}  // namespace

bool IncludeMatch(const TStringList& list, std::string_view text) {
    // Only the text is lower-cased; each pattern is compared as written. Entries without a leading
    // "+" are inactive and ignored.
    const std::string lower = LowerCase(text);
    bool anyActive = false;
    for (const std::string& entry : list) {
        if (entry.empty() || entry[0] != '+') {
            continue;
        }
        anyActive = true;
        if (Contains(lower, std::string_view(entry).substr(1))) {
            return true;
        }
    }
    // A list with no active entry admits, so disabling every entry opens the filter.
    return !anyActive;
}

bool ExcludeMatch(const TStringList& list, std::string_view text) {
    // Compared with case, unlike IncludeMatch. Inactive entries never refuse.
    for (const std::string& entry : list) {
        if (!entry.empty() && entry[0] == '+' &&
            Contains(text, std::string_view(entry).substr(1))) {
            return false;
        }
    }
    return true;
}

bool IncludeTest(const TStringList& list, std::string_view value) {
    // The first entry whose text occurs decides, active or not. A lone "+" holds empty text, which
    // occurs in every value, so it admits anything that reaches it.
    for (const std::string& entry : list) {
        if (entry.empty()) {
            continue;
        }
        const bool active = entry.front() == '+';
        const std::string_view text = std::string_view(entry).substr(active ? 1 : 0);
        if (value.find(text) != std::string_view::npos) {
            return active;
        }
    }
    return true;
}

bool ExcludeTest(const TStringList& list, std::string_view value) {
    for (const std::string& entry : list) {
        if (!entry.empty() && entry.front() == '+' &&
            value.find(std::string_view(entry).substr(1)) != std::string_view::npos) {
            return false;
        }
    }
    return true;
}

bool StoredNameAdmitted(const TParamProObj& params, std::string_view host, std::string_view path,
                        std::string_view name, std::string_view ext) {
    const auto passes = [](const TStringList& include, const TStringList& exclude,
                           std::string_view value) {
        return (include.empty() || IncludeTest(include, value)) &&
               (exclude.empty() || ExcludeTest(exclude, value));
    };
    // The host, path and name are tested in that order, and the first refusal ends the test.
    if (!passes(params.IncludeFilters[0], params.ExcludeFilters[0], host)) {
        return false;
    }
    if (!path.empty() && path != "/" &&
        !passes(params.IncludeFilters[1], params.ExcludeFilters[1], path)) {
        return false;
    }
    if (!name.empty() && !passes(params.IncludeFilters[2], params.ExcludeFilters[2], name)) {
        return false;
    }
    // Unlike the link admission, every group holding the extension must take it.
    for (const TFileTypeList& group : params.FileTypeLists) {
        for (const TFileTypeEntry& entry : group) {
            if (!ext.empty() && SameText(entry.Ext, ext)) {
                if (!entry.Rule.LoadFile) {
                    return false;
                }
                // Only the first matching entry of each group is consulted; the next group is
                // still checked.
                break;
            }
        }
    }
    return true;
}

bool HasKnownExtension(const TParamProObj& params, std::string_view text) {
    std::string_view name = text;
    if (const std::size_t slash = name.rfind('/'); slash != std::string_view::npos) {
        name = name.substr(slash + 1);
    }
    if (name.empty()) {
        return false;
    }
    // Extensions compare without case everywhere else; an upper-case "PAGE.HTM" is a file too.
    std::string ext = LowerCase(name);
    // Without a dot the whole lower-cased name is taken as the extension, so "readme" looks for
    // "readme".
    if (const std::size_t dot = ext.rfind('.'); dot != std::string::npos) {
        ext.erase(0, dot + 1);
    }
    if (ext.empty()) {
        return false;  // "name." has no extension to look for
    }
    // The last group is never consulted. Each group's extensions are joined into one lower-case
    // text, and the extension is looked for as a substring of it.
    for (int group = 0; group < kFileTypeCount - 1; ++group) {
        std::string groupText;
        for (const TFileTypeEntry& entry : params.FileTypeLists[group]) {
            if (!groupText.empty()) {
                groupText += "\r\n";
            }
            groupText += LowerCase(entry.Ext);
        }
        if (groupText.find(ext) != std::string::npos) {
            return true;
        }
    }
    return false;
}

TFilterParts SplitForFilters(const TParamProObj& params, std::string_view url) {
    TFilterParts parts;
    std::string_view text = url;
    const std::size_t scheme = text.find("://");
    if (scheme != std::string_view::npos && scheme <= 8) {
        text.remove_prefix(scheme + 3);
    }
    const std::size_t slash = text.find('/');
    if (slash == std::string_view::npos) {
        parts.Host = std::string(text);
        return parts;
    }
    parts.Host = std::string(text.substr(0, slash));
    std::string_view rest = text.substr(slash + 1);
    // The query takes no part in any filter.
    rest = rest.substr(0, rest.find('?'));
    if (rest.empty()) {
        return parts;
    }

    // Walk back from the end to the last "/" (never past the first character), noting the
    // leftmost "." of the last segment; a "." in the last position is not looked at.
    const std::size_t n = rest.size();
    // For rest "a/b.tar.gz" the walk goes from index 9 down to the "/" at 1. It notes dots at 7
    // and then 3, so the extension is "tar.gz".
    std::size_t p = n - 1;  // 0-based
    std::size_t dot = std::string_view::npos;
    while (p > 0 && rest[p] != '/') {
        --p;
        if (rest[p] == '.') {
            dot = p;
        }
    }
    if (dot != std::string_view::npos && p < n - 1) {
        parts.Extension = std::string(rest.substr(dot + 1));
    }

    // The extension marks a document only when HasKnownExtension finds it. "a/b.tar.gz" then
    // splits into Directory "a" and FileName "b.tar.gz".
    if (!parts.Extension.empty() && HasKnownExtension(params, parts.Extension)) {
        const std::size_t last = rest.rfind('/');
        if (last != std::string_view::npos) {
            parts.Directory = std::string(rest.substr(0, last));
            parts.FileName = std::string(rest.substr(last + 1));
        } else {
            parts.FileName = std::string(rest);
        }
    } else {
        // A path without an extension, or with one no group holds, is taken as a folder. "docs/"
        // becomes Directory "docs/" and FileName "index.htm".
        parts.Directory = std::string(rest);
        parts.FileName = std::string(kFolderPage);
    }
    return parts;
}

bool IsAdmissible(const TParamProObj& params, const TListObj& siteMap, std::string_view url,
                  int mode, bool checkScope) {
    // Set 0 holds the Download marks and set 1 the Resume marks. Mode 0 always tests the marks;
    // mode 1 tests them only when checkScope is true.
    const int set = mode == 0 ? 0 : 1;
    const bool testMarks = mode == 0 || checkScope;
    const bool exactHost = params.HasFlag(TParamProObj::StayInSubdomain);
    // StayInSubdomain asks the site map for an exact host match, and it triggers the host check
    // even without StayInDomainList.
    if ((params.HasFlag(TParamProObj::StayInDomainList) || exactHost) && testMarks &&
        !siteMap.HostInScope(exactHost, url, set)) {
        return false;
    }
    if (params.HasFlag(TParamProObj::StayInDirectory) && testMarks &&
        !siteMap.DirInScope(url, set)) {
        return false;
    }

    const TFilterParts parts = SplitForFilters(params, url);
    if (!parts.Host.empty() &&
        !PairPasses(params.IncludeFilters[0], params.ExcludeFilters[0], parts.Host)) {
        return false;
    }
    // The directory pair always runs, even with an empty directory for a document at the root.
    if (!PairPasses(params.IncludeFilters[1], params.ExcludeFilters[1], parts.Directory)) {
        return false;
    }
    if (parts.FileName != kFolderPage &&
        !PairPasses(params.IncludeFilters[2], params.ExcludeFilters[2], parts.FileName)) {
        return false;
    }
    // A URL without an extension passes the file-type rule.
    return parts.Extension.empty() || FileTypeAllowed(params, parts.Extension);
}

}  // namespace core
