#include "app/offlinepath.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

#include "core/sitemap/node.h"
#include "core/text.h"
#include "fetch/naming.h"

namespace app {

namespace {

namespace fs = std::filesystem;

// The names a folder's page may have, in the order they are tried.
constexpr const char* kIndexNames[] = {"index.htm", "index.html", "default.htm", "default.html"};

bool IsFile(const std::string& path) {
    std::error_code ec;
    return !path.empty() && fs::is_regular_file(path, ec);
}

bool IsFolder(const std::string& path) {
    std::error_code ec;
    return !path.empty() && fs::is_directory(path, ec);
}

std::string WithoutSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return path;
}

// Where the host of a URL begins: after a scheme's "://", else at the start.
std::size_t HostStart(std::string_view url) {
    const std::size_t scheme = url.find("://");
    return scheme != std::string_view::npos && scheme < 10 ? scheme + 3 : 0;
}

// The same URL on the host's twin: "www." taken off, or put on.
std::string TwinUrl(std::string_view url) {
    const std::size_t start = HostStart(url);
    std::string twin(url);
    if (core::StartsWithText(url.substr(start), "www.")) {
        twin.erase(start, 4);
    } else {
        twin.insert(start, "www.");
    }
    return twin;
}

// Whether a URL names a folder: a host alone, or a path ending in "/".
bool FolderUrl(std::string_view url) {
    const std::size_t start = HostStart(url);
    return url.find('/', start) == std::string_view::npos || url.back() == '/';
}

// The stored file of a name, or of the names a page without extension or a folder's page may
// have been given; empty when none exists.
std::string FindFile(const fetch::TLocalName& name, bool folderUrl) {
    const std::string path = name.Path();
    if (IsFile(path)) {
        return path;
    }
    if (!name.FileName.empty() && name.FileName.find('.') == std::string::npos) {
        for (const char* ext : {".html", ".htm"}) {
            if (IsFile(path + ext)) {
                return path + ext;
            }
        }
    }
    // Only a folder's page may be under another index name: a document that merely recorded
    // "index.htm" is no page of the folder it lies in.
    if (folderUrl || name.FileName.empty()) {
        const std::string prefix = name.Folder + name.SubPath;
        for (const char* index : kIndexNames) {
            if (IsFile(prefix + index)) {
                return prefix + index;
            }
        }
    }
    return {};
}

// The index page of the name's folder, else the folder; empty when the folder does not exist.
std::string FindFolder(const fetch::TLocalName& name) {
    const std::string folder = WithoutSlash(name.Folder);
    if (!IsFolder(folder)) {
        return {};
    }
    const std::string prefix = name.Folder + name.SubPath;
    for (const char* index : kIndexNames) {
        if (IsFile(prefix + index)) {
            return prefix + index;
        }
    }
    return folder;
}

// The nearest existing folder above `path`, never above the downloads folder `root` (given
// without its final "/"); empty when not even that exists.
std::string NearestFolder(std::string path, const std::string& root) {
    for (;;) {
        const std::size_t slash = path.rfind('/');
        if (slash == std::string::npos) {
            return {};
        }
        path.resize(slash);
        if (path.size() < root.size()) {
            return {};
        }
        if (IsFolder(path)) {
            return path;
        }
    }
}

std::string WithScheme(std::string_view url) {
    if (url.find("://") != std::string_view::npos) {
        return std::string(url);
    }
    return "http://" + std::string(url);
}

}  // namespace

std::string TreeNodeUrl(const core::tNodeObj* node, TNodeUrlForm form) {
    if (node == nullptr) {
        return {};
    }
    const std::string url = node->Url();
    const std::size_t schemeEnd = url.find("://");
    std::string scheme;
    std::string rest = url;
    if (schemeEnd != std::string::npos) {
        scheme = url.substr(0, schemeEnd);
        rest = url.substr(schemeEnd + 3);
    }
    std::replace(rest.begin(), rest.end(), '\\', '/');
    if (form == TNodeUrlForm::Address && !scheme.empty() && !core::SameText(scheme, "http")) {
        return scheme + "://" + rest;
    }
    return rest;
}

std::string OfflinePath(const core::TParamProObj& params, std::string_view fetchUrl,
                        std::optional<std::string_view> file, bool folderMode) {
    if (fetchUrl.empty() || core::LowerCase(fetchUrl).find("javascript:") != std::string::npos) {
        return {};
    }
    const std::string url = WithScheme(fetchUrl);
    const std::string root = WithoutSlash(fetch::DownloadRoot(params));
    const fetch::TLocalName name = fetch::StoredDocument(params, url, file);
    std::optional<fetch::TLocalName> twin;
    if (params.HasFlag(core::TParamProObj::WwwEquivalent)) {
        twin = fetch::StoredDocument(params, TwinUrl(url), file);
    }
    if (folderMode) {
        std::string found = FindFolder(name);
        if (found.empty() && twin) {
            found = FindFolder(*twin);
            if (found.empty()) {
                found = NearestFolder(twin->Path(), root);
            }
        }
        return found;
    }
    const bool folderUrl = FolderUrl(url);
    std::string found = FindFile(name, folderUrl);
    // A link's name, which is also where a redirect leaves the page that points on.
    if (found.empty() && file) {
        const std::string linked = fetch::StoredDocument(params, url).Path();
        if (IsFile(linked)) {
            found = linked;
        }
    }
    if (found.empty() && twin) {
        found = FindFile(*twin, folderUrl);
    }
    if (!found.empty()) {
        return found;
    }
    // The nearest folder of the URL itself, unless only its twin's goes deeper than the
    // downloads folder.
    found = NearestFolder(name.Path(), root);
    if (twin && (found.empty() || found == root)) {
        std::string other = NearestFolder(twin->Path(), root);
        if (!other.empty()) {
            found = other;
        }
    }
    return found;
}

std::string NodeOfflinePath(const core::TParamProObj& params, const core::tNodeObj& node) {
    bool folderMode = node.ChildCount() > 0 || (node.State & core::tNodeObj::Dir) != 0;
    std::optional<std::string_view> file;
    if (!node.File.empty()) {
        file = node.File;
        folderMode = false;
    } else if ((node.State & core::tNodeObj::Loaded) != 0 && !folderMode) {
        file = std::string_view();
    }
    std::string path = OfflinePath(params, node.Url(), file, folderMode);
    // A folder's page is a child named as its parent's recorded file; when nothing lies under
    // its own name (a redirect's target was the folder page), it shows what its parent shows.
    if (!IsFile(path) && node.Parent != nullptr && node.Parent->Depth > 0 &&
        !node.Parent->File.empty() && core::SameText(node.Parent->File, node.Name())) {
        return NodeOfflinePath(params, *node.Parent);
    }
    // A host's folder may hold its home page under a name of another letter case.
    if (node.Depth == 1 && IsFolder(path)) {
        std::string index = FolderIndexPage(path);
        if (!index.empty()) {
            return index;
        }
    }
    return path;
}

std::string FolderIndexPage(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code typeError;
        if (!it->is_regular_file(typeError)) {
            continue;
        }
        std::string name = it->path().filename().string();
        if (core::LowerCase(name).find(".htm") != std::string::npos) {
            names.push_back(std::move(name));
        }
    }
    // Directory order differs between file systems; the name order does not.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        for (const char* prefix : {"index.", "default.", "document."}) {
            if (core::StartsWithText(name, prefix)) {
                return WithoutSlash(folder) + "/" + name;
            }
        }
    }
    return {};
}

std::string NewWindowOfflineTarget(const core::TParamProObj& params, const core::tNodeObj* node,
                                   std::string_view url) {
    std::string target;
    if (node != nullptr) {
        target = NodeOfflinePath(params, *node);
    } else if (!url.empty()) {
        target = OfflinePath(params, url, std::nullopt, url.back() == '/');
    }
    return target.empty() ? fetch::DownloadRoot(params) : target;
}

bool InsideFolder(const std::string& root, const std::string& path) {
    if (root.empty() || path.empty()) {
        return false;
    }
    std::error_code ec;
    const fs::path base = fs::weakly_canonical(fs::path(root), ec);
    if (ec) {
        return false;
    }
    const fs::path full = fs::weakly_canonical(fs::path(path), ec);
    if (ec) {
        return false;
    }
    const std::string r = WithoutSlash(base.string());
    const std::string p = WithoutSlash(full.string());
    return p == r || (p.size() > r.size() && p.compare(0, r.size(), r) == 0 &&
                      (r.back() == '/' || p[r.size()] == '/'));
}

bool InsideDownloads(const core::TParamProObj& params, const std::string& path) {
    return InsideFolder(fetch::DownloadRoot(params), path);
}

std::string CompleteAddress(std::string_view typed) {
    const std::string text(core::Trim(typed));
    if (text.empty()) {
        return {};
    }
    if (text.find("://") != std::string::npos) {
        return text;
    }
    for (const char* scheme : {"about:", "data:", "file:", "mailto:", "view-source:"}) {
        if (core::StartsWithText(text, scheme)) {
            return text;
        }
    }
    if (text.front() == '/') {
        return "file://" + text;
    }
    return "http://" + text;
}

}  // namespace app
