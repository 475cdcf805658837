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
#include <optional>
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

// The host of a URL as the naming rule reads it, with its port: "h", "h:8080", "[::1]:8080".
std::string HostOf(std::string_view url);

// Folds a query into a name: page.php?x=1 becomes page_9842A79F.php. Also writes spaces as "%20".
// Returns true when the path held a query; otherwise it is left as it was (spaces aside).
bool QueryName(std::string& path);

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

// Where a document is stored: the naming rule applied to its fetch URL (a site-map node's Url()),
// with the name the worker recorded in the node's File. `file` is nothing for a URL not stored
// (or not known): the answer is then where an HTML page of the URL is stored, the name a link to
// it takes. An empty `file` is a stored document that kept its URL's own name. Everything that
// reads the copy (link translation, the end-of-run link pass, the preview) asks here.
TLocalName StoredDocument(const core::TParamProObj& params, std::string_view fetchUrl,
                          std::optional<std::string_view> file = std::nullopt);
// The same into `name`, reusing its buffers; without `withFolder` name.Folder stays empty,
// which a relative link does not need.
void StoredDocument(const core::TParamProObj& params, std::string_view fetchUrl,
                    std::optional<std::string_view> file, TLocalName& name, bool withFolder);
// The folder every stored path lies in, ending with "/": the downloads folder ("./" when none).
std::string DownloadRoot(const core::TParamProObj& params);
// Where an HTML page of `url` is stored: what a link to `url` must point to.
inline TLocalName LocalPageName(const core::TParamProObj& params, std::string_view url) {
    return StoredDocument(params, url);
}

// The rule's stages for one URL, for the tests of each: the name and extension, the filters'
// verdict, the folder below the downloads folder and the file name, both before decoding and
// escaping.
struct TNameStages {
    std::string Base;
    std::string Ext;
    bool Admitted = false;
    std::string Folder;
    std::string FileName;
};
TNameStages NameStages(const core::TParamProObj& params, const TNameInput& in);

// Writes `document` to name.Path(), creating the folders. When the file cannot be created, tries
// "<name>-1.htm" up to "-1000.htm" beside it and changes name.FileName to the one used. Writes in
// 4096-byte blocks; `written` gets the bytes written. Dates the file with `docDate` unless that is
// before 1980. True only when the whole document was written and dated.
bool SaveDocument(TLocalName& name, std::string_view document, core::TDateTime docDate,
                  std::int64_t& written);

}  // namespace fetch
