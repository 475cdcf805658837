#pragma once

// The local file name rule: where the document of a URL is stored under the downloads folder.
// The worker names and saves documents with it, link translation writes relative links to the
// same names, and the offline preview looks files up with it, so the three never disagree.
// Everything here is a pure function of its arguments except SaveDocument; any thread may call.
//
// Two guarantees hold for every URL, whatever a server sends: the stored path lies inside the
// downloads folder (no "." or ".." segment, no decoded "/", "\" or NUL), and a port is part of
// the host's folder ("h_8080"), the scheme's default port dropped.

#include <cstdint>
#include <string>
#include <string_view>

#include "core/params.h"
#include "core/text.h"

namespace fetch {

// The parts of a URL as the worker splits it. Path runs to the end of the URL (it includes
// Query); Query starts at the first "?", or at a ":" that is not a port's.
struct tUrlPart {
    std::string Scheme;
    std::string User;
    std::string Host;
    std::string Port;  // digits of ":port" after the host; empty for none or the default port
    std::string Path;
    std::string Query;
    std::string DocName;  // the document's name: last path segment, or "index.htm" for a folder
};

// `contentType` is the response's; an ".exe" served as exactly "text/html" is named ".htm".
tUrlPart SplitUrl(std::string_view url, std::string_view contentType = {});

// The folder name of a host: "h", or "h_8080" with a port.
std::string HostFolderName(std::string_view host, std::string_view port);

// Folds a query into a name: page.php?x=1 becomes page_9842A79F.php. Also writes spaces as "%20".
// Returns true when the path held a query; otherwise it is left as it was (spaces aside).
bool QueryName(std::string& path);

// The project's URL filters. An entry starting with "+" is active; entries match as substrings.
bool IncludeTest(const core::TStringList& list, std::string_view value);
bool ExcludeTest(const core::TStringList& list, std::string_view value);

// "%41" becomes "A"; with `all` false "%20" stays as it is.
std::string DecodePercent(std::string_view text, bool all);

// A stored document's place. The file is Folder + SubPath + FileName; nothing else needs adding.
// With CopySubdirs the folder mirrors host and path and SubPath is "/"; without it Folder is the
// downloads folder and SubPath is the flattened folder prefix ("h_docs_").
struct TLocalName {
    std::string Folder;  // the downloads folder plus RelFolder
    std::string SubPath;
    std::string FileName;
    std::string RelFolder;  // Folder below the downloads folder, "/"-separated; "" for itself

    std::string Path() const { return Folder + SubPath + FileName; }
    // The file below the downloads folder, as a relative link from there would name it.
    std::string RelPath() const;
};

// What the rule needs to know of the response besides the URL.
struct TNameInput {
    std::string_view Url;          // the URL fetched, after redirects
    std::string_view ContentType;  // of the response, any case
    bool DirNode = false;          // the site-map node has the Dir state
    bool Redirected = false;       // the worker followed a redirect
};

// The admission filters and the stored name. False (and `name` empty) when a filter refuses
// the URL. A URL whose last segment has neither extension nor query, served as HTML, is a
// folder's index page: "h/dir" is stored as "h/dir/index.htm".
bool NameLocalFile(const core::TParamProObj& params, const TNameInput& in, TLocalName& name);

// The stored name an HTML page of `url` gets, without the filters: what a link to `url` must
// point to. Link translation and the offline preview use it.
TLocalName LocalPageName(const core::TParamProObj& params, std::string_view url);
// The same without Folder (left empty), which a relative link does not need, into `name`
// reusing its buffers: link translation names every link of a page with it.
void LocalPageLinkName(const core::TParamProObj& params, std::string_view url, TLocalName& name);

// Writes `document` to name.Path(), creating the folders. When the file cannot be created, tries
// "<name>-1.htm" up to "-1000.htm" beside it and changes name.FileName to the one used. Writes in
// 4096-byte blocks; `written` gets the bytes written. Dates the file with `docDate` unless that is
// before 1980. True only when the whole document was written and dated.
bool SaveDocument(TLocalName& name, std::string_view document, core::TDateTime docDate,
                  std::int64_t& written);

}  // namespace fetch
