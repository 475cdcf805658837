#pragma once

// Where the preview finds a site-map node's stored copy, and the small address rules of the two
// preview browsers. The stored name always comes from the naming rule (fetch::StoredDocument),
// so the preview opens exactly the file the worker wrote; around it stay the fallbacks that
// help with copies made by older runs or other tools: a folder's index pages, the ".html" and
// ".htm" guess for a name without extension, the host's "www." twin, and the nearest existing
// folder. Every path returned lies inside the downloads folder. Pure functions over the file
// system; any thread.

#include <optional>
#include <string>
#include <string_view>

#include "core/params.h"

namespace core {
class tNodeObj;
}

namespace app {

// The URL of a node as the preview shows it. As an address, an "http" scheme is left out (the
// browser puts it back) and any other scheme kept; as a path the scheme is always left out, so
// the text starts with the host. Empty for no node or the root.
enum class TNodeUrlForm { Address, Path };
std::string TreeNodeUrl(const core::tNodeObj* node, TNodeUrlForm form);

// The stored file or folder that shows `fetchUrl` (a node's Url()), or empty when there is
// none. `file` is the node's recorded name as fetch::StoredDocument takes it: nothing for a URL
// not stored, empty for a document stored under its URL's own name. In folder mode the URL is
// a folder: its index page, else the folder itself. A folder is returned without a final "/".
std::string OfflinePath(const core::TParamProObj& params, std::string_view fetchUrl,
                        std::optional<std::string_view> file, bool folderMode);

// OfflinePath for a node: folder mode for a node with children or the Dir state, the recorded
// name of a stored node, and for a host whose folder has no index the first page named like
// one ("DEFAULT.HTM", "Index.html", ...).
std::string NodeOfflinePath(const core::TParamProObj& params, const core::tNodeObj& node);

// The index page of a folder: the first "*.htm*" file (by name) whose name begins with
// "index.", "default." or "document." in any letter case; empty when there is none.
std::string FolderIndexPage(const std::string& folder);

// What "View link offline in new window" opens: the stored copy of the node (or of the URL
// when no node is given), else the downloads folder.
std::string NewWindowOfflineTarget(const core::TParamProObj& params, const core::tNodeObj* node,
                                   std::string_view url);

// Whether `path` (a file or folder, existing or not) lies inside the folder `root` once "..",
// "." and symbolic links are resolved. InsideDownloads asks it of the downloads folder.
bool InsideFolder(const std::string& root, const std::string& path);
bool InsideDownloads(const core::TParamProObj& params, const std::string& path);

// An address typed into the online browser, completed as a browser's address bar does: a text
// without a scheme is taken as an http address. Empty for a blank text.
std::string CompleteAddress(std::string_view typed);

}  // namespace app
