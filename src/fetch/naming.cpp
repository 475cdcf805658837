#include "fetch/naming.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <system_error>

#include "core/admission.h"
#include "fetch/docfile.h"

namespace fetch {
namespace {

constexpr auto npos = std::string_view::npos;

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// find_first_of for a few characters without a memchr call per byte.
std::size_t FindAny(std::string_view text, std::string_view set, std::size_t from = 0) {
    for (std::size_t i = from; i < text.size(); ++i) {
        for (const char c : set) {
            if (text[i] == c) {
                return i;
            }
        }
    }
    return std::string_view::npos;
}
bool IsHexDigit(char c) {
    return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
int HexValue(char c) {
    if (IsDigit(c)) {
        return c - '0';
    }
    return (c | 0x20) - 'a' + 10;
}

// Appends `value` as eight upper-case hex digits ("%08X").
void AppendHex8(std::string& out, std::uint32_t value) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    char buf[8];
    for (int i = 7; i >= 0; --i) {
        buf[i] = kHex[value & 15];
        value >>= 4;
    }
    out.append(buf, 8);
}

void ReplaceAll(std::string& text, std::string_view from, std::string_view to) {
    std::size_t at = 0;
    while ((at = text.find(from, at)) != std::string::npos) {
        text.replace(at, from.size(), to);
        at += to.size();
    }
}

// tUrlPart as views into the URL (or into literals): the naming rule splits every link it
// names, and copies only what it changes.
struct TUrlView {
    std::string_view Scheme;
    std::string_view User;
    std::string_view Host;
    std::string_view Port;
    std::string_view Path;
    std::string_view Query;
    std::string_view DocName;
    std::string DocStore;  // DocName when it differs from the URL's text (".exe" named ".htm")

    TUrlView() = default;
    TUrlView(const TUrlView&) = delete;  // DocName may view DocStore
    TUrlView& operator=(const TUrlView&) = delete;
};

void SplitUrlView(std::string_view url, bool exactHtml, TUrlView& u) {
    if (url.empty()) {
        return;
    }
    std::string_view rest;
    bool pathOnly = false;
    const std::size_t sep = url.find("://");
    if (sep != npos) {
        u.Scheme = url.substr(0, sep);
        rest = url.substr(sep + 3);
    } else if (url[0] == '/') {
        u.Scheme = "http";
        if (url.size() > 1 && url[1] != '/') {
            u.Path = url;
            pathOnly = true;
        } else {
            rest = url.substr(1);
        }
    } else if (core::StartsWithText(url, "http:")) {
        u.Scheme = "http";
        if (url.size() > 6 && url[6] != '/') {
            u.Path = url.substr(5);
            pathOnly = true;
        } else {
            rest = url.substr(std::min<std::size_t>(6, url.size()));
        }
    } else if (core::StartsWithText(url, "mailto:")) {
        u.Scheme = "mailto";
        rest = url.substr(url.find(':') + 1);
    } else {
        rest = url;
    }

    if (!pathOnly) {
        // Host and port as the site map reads them. After a port, or an IPv6 literal, a ":"
        // starts the query as "?" does; otherwise the first "?" or ":" ends the host.
        const core::TUrlHead head = core::SplitHostPort(u.Scheme, rest);
        std::string_view authority;
        if (head.HasPort || core::IsBracketedHost(head.Host)) {
            authority = head.Host;
            u.Port = head.Port;
            u.Path = head.Rest;
            const std::size_t q = FindAny(head.Rest, "?:");
            if (q != npos) {
                u.Query = head.Rest.substr(q);
            }
        } else {
            const std::size_t q = FindAny(rest, "?:");
            const std::size_t s = rest.find('/');
            if (q != npos) {
                u.Query = rest.substr(q);
            }
            std::size_t pathStart = rest.size();
            if (q != npos && (s == npos || q < s)) {
                pathStart = q;
            } else if (s != npos) {
                pathStart = s;
            }
            u.Path = rest.substr(pathStart);
            authority = rest.substr(0, pathStart);
        }
        const std::size_t at = authority.rfind('@');
        if (at != npos) {
            u.User = authority.substr(0, at);
            u.Host = authority.substr(at + 1);
        } else {
            u.Host = authority;
        }
    }

    std::string_view cut = u.Path;
    cut = cut.substr(0, cut.find('?'));
    if (u.Path.empty() || u.Path == "/" || (!cut.empty() && cut.back() == '/')) {
        u.DocName = "index.htm";
    } else {
        const std::size_t slash = cut.rfind('/');
        const std::string_view name = slash == npos ? cut : cut.substr(slash + 1);
        u.DocName = name.substr(0, 255);
        const std::size_t dot = u.DocName.rfind('.');
        if (exactHtml && dot != npos && core::SameText(u.DocName.substr(dot), ".exe")) {
            u.DocStore = std::string(u.DocName.substr(0, dot + 1));
            u.DocStore += "htm";
            u.DocName = u.DocStore;
        }
    }
}

// DecodePercent for names, in place: "%2F", "%5C" and "%00" stay as they are, so a name never
// gains a separator or a NUL.
void DecodeNamePart(std::string& text, bool all) {
    std::size_t i = text.find('%');
    if (i == std::string::npos) {
        return;
    }
    // Decoding only shortens: the bytes are written behind the ones still to be read.
    const std::size_t n = text.size();
    std::size_t w = i;
    for (; i < n; ++i) {
        const char c = text[i];
        if (c == '%' && i + 2 < n && IsHexDigit(text[i + 1]) && IsHexDigit(text[i + 2])) {
            const char byte = static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
            const bool keep = (!all && byte == ' ') || byte == '/' || byte == '\\' || byte == '\0';
            if (!keep) {
                text[w++] = byte;
                i += 2;
                continue;
            }
        }
        text[w++] = c;
    }
    text.resize(w);
}

// EscapeUrlChars, skipped for the many names that hold none of its characters.
void EscapeNamePart(std::string& text) {
    if (FindAny(text, "?:&") != npos) {
        text = core::EscapeUrlChars(text);
    }
}

// One path segment made harmless: "." and ".." can not leave their folder, a NUL can not cut
// the name short.
void NeutraliseSegment(std::string& segment) {
    if (segment == ".") {
        segment = "%2E";
    } else if (segment == "..") {
        segment = "%2E%2E";
    }
    if (segment.find('\0') != std::string::npos) {
        ReplaceAll(segment, std::string_view("\0", 1), "%00");
    }
}

// True when a "/"-separated folder has an empty, "." or ".." segment or a NUL. An empty folder
// counts as having an empty segment.
bool FolderNeedsNeutralising(std::string_view folder) {
    std::size_t start = 0;
    for (std::size_t i = 0; i <= folder.size(); ++i) {
        const char c = i < folder.size() ? folder[i] : '/';
        if (c == '/') {
            const std::size_t len = i - start;
            if (len == 0 ||
                (folder[start] == '.' && (len == 1 || (len == 2 && folder[start + 1] == '.')))) {
                return true;
            }
            start = i + 1;
        } else if (c == '\0') {
            return true;
        }
    }
    return false;
}

// A "/"-separated folder below the downloads folder with empty segments dropped and every
// segment neutralised.
void NeutraliseFolder(std::string& text) {
    if (!FolderNeedsNeutralising(text)) {
        return;
    }
    const std::string_view folder = text;
    std::string out;
    std::size_t start = 0;
    while (start <= folder.size()) {
        std::size_t end = folder.find('/', start);
        if (end == npos) {
            end = folder.size();
        }
        std::string segment(folder.substr(start, end - start));
        if (!segment.empty()) {
            NeutraliseSegment(segment);
            if (!out.empty()) {
                out += '/';
            }
            out += segment;
        }
        start = end + 1;
    }
    text = std::move(out);
}

// `name` stripped from the end of `path` when the path ends with "/" + name.
void StripName(std::string_view& path, std::string_view name) {
    if (name.size() < path.size() && path.substr(path.size() - name.size()) == name &&
        path[path.size() - name.size() - 1] == '/') {
        path.remove_suffix(name.size());
    }
}

// The name has an extension: a "." after its last "\" or ":".
bool HasExtension(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    if (dot == npos) {
        return false;
    }
    std::size_t sep = npos;
    for (std::size_t i = name.size(); i-- > 0;) {
        if (name[i] == '\\' || name[i] == ':') {
            sep = i;
            break;
        }
    }
    return sep == npos || dot > sep;
}

struct TRuleInput {
    std::string_view Url;
    bool Html = false;       // the content type contains "text/html"
    bool ExactHtml = false;  // the content type is exactly "text/html"
    bool DirNode = false;
    bool Redirected = false;
    bool Folder = true;  // fill in TLocalName::Folder; a link needs only the other parts
};

// The rule's values between its stages. They view the URL (or literals) while they are only
// cut; PathStore and DocStore hold them once they change.
struct TNameWork {
    std::string_view Path;
    std::string_view Doc;   // the document's name
    std::string_view Base;  // the name without its extension
    std::string_view Ext;
    std::string_view Query;
    bool SlashEnd = false;  // the path, as the name stage left it, ends with "/"
    std::string PathStore;
    std::string DocStore;

    TNameWork() = default;
    TNameWork(const TNameWork&) = delete;  // the views may point into the stores
    TNameWork& operator=(const TNameWork&) = delete;
};

// Stage 1: the document's name and extension; the path loses the name where the rule says so.
void NameAndExtension(const TUrlView& u, const TRuleInput& in, TNameWork& w) {
    w.Path = u.Path;
    w.Doc = u.DocName;
    w.Query = u.Query;
    std::string_view& path = w.Path;
    if (path.size() > 1 && path.back() == '/') {
        w.Base = "index";
        w.Ext = "htm";
    } else {
        w.Base = w.Doc;
        if (!w.Doc.empty()) {
            const std::size_t dot = w.Doc.rfind('.');
            if (dot != npos) {
                StripName(path, w.Doc);
                w.Ext = w.Doc.substr(dot + 1);
                w.Base = w.Doc.substr(0, dot);
            } else if (in.Html) {
                if (w.Query.empty()) {
                    // Stored as the folder's index page, the form every link to it takes.
                    w.PathStore.reserve(path.size() + 1);
                    w.PathStore = path;
                    w.PathStore += '/';
                    path = w.PathStore;
                    w.Base = "index";
                } else if (in.DirNode) {
                    w.Base = "index";
                } else {
                    StripName(path, w.Base);
                }
                w.Ext = "htm";
                if (w.Base == "index") {
                    w.Doc = "index.htm";
                } else {
                    w.DocStore = w.Base;
                    w.DocStore += ".htm";
                    w.Doc = w.DocStore;
                }
            }
        }
    }
    if (path.size() == w.Query.size() + 1 && path.front() == '/' && path.substr(1) == w.Query) {
        path = "/";
    }
    w.SlashEnd = !path.empty() && path.back() == '/';
}

// Stage 2 (the URL filters) is core::StoredNameAdmitted, beside the other admission rules.

// Stage 3: the folder below the downloads folder, "/"-separated and not yet decoded: the host
// with its port ("h_8080"), then the path without the document's name. A query (or a redirect)
// first folds the document's name into the path's last segment, which becomes the name.
void FolderOf(const TUrlView& u, bool redirected, TNameWork& w, std::string& folder) {
    std::string_view& path = w.Path;
    if ((redirected || !w.Query.empty()) && !path.empty()) {
        if (path.back() != '/') {
            if (!w.Query.empty()) {
                std::string named(path);
                QueryName(named);
                w.PathStore = std::move(named);
                path = w.PathStore;
            }
            const std::size_t slash = path.rfind('/');
            if (slash == npos) {
                w.Doc = path;
                path = "/";
            } else {
                w.Doc = path.substr(slash + 1);
                path = path.substr(0, slash + 1);
            }
            w.Query = {};
        } else if (!w.Base.empty()) {
            std::string named(w.Base);
            named += '.';
            named += w.Ext;
            w.DocStore = std::move(named);
            w.Doc = w.DocStore;
        }
    }

    std::string_view folderPath = path;
    if (folderPath.size() > w.Doc.size()) {
        const std::size_t k = folderPath.size() - w.Doc.size();
        if (folderPath[k - 1] == '/' && core::SameText(folderPath.substr(k), w.Doc)) {
            folderPath = folderPath.substr(0, k);
        }
    }
    folder.reserve(u.Host.size() + u.Port.size() + folderPath.size() + 2);
    folder = u.Host;
    if (!u.Port.empty()) {
        folder += '_';
        folder += u.Port;
    }
    if (!folderPath.empty()) {
        // PathJoin with "/", in place.
        const bool folderEnds = !folder.empty() && folder.back() == '/';
        if (folderEnds && folderPath.front() == '/') {
            folderPath.remove_prefix(1);
        } else if (!folderEnds && folderPath.front() != '/' && !folder.empty()) {
            folder += '/';
        }
        folder += folderPath;
        if (!folder.empty() && folder.back() == '/') {
            folder.pop_back();
        }
    }
}

// A name whose extension says a server script made it ("page.php", "list_1A2B3C4D.aspx"):
// a browser opening such a file from disk does not show it as a page.
bool IsScriptName(std::string_view name) {
    static constexpr std::string_view kScripts[] = {"php", "php3", "php4", "php5", "php7",  "phtml",
                                                    "asp", "aspx", "jsp",  "jspx", "cfm",   "cfml",
                                                    "cgi", "fcgi", "pl",   "do",   "action"};
    const std::size_t dot = name.rfind('.');
    if (dot == npos || dot == 0) {
        return false;
    }
    const std::string_view ext = name.substr(dot + 1);
    return std::any_of(std::begin(kScripts), std::end(kScripts),
                       [&](std::string_view s) { return core::SameText(ext, s); });
}

// Stage 4: the file name, not yet decoded: the document's name, "index.htm" or "query", and the
// hash of a query that is still left. A script's page takes ".htm" after its own name, so that
// it opens as a page and never takes the name of another URL's ".htm" file.
void FileNameOf(const TNameWork& w, std::string& file) {
    if (!w.Doc.empty()) {
        file = w.Doc;
        if (w.SlashEnd && !HasExtension(file)) {
            file += ".htm";
        }
    } else {
        file = w.Query.empty() ? "index.htm" : "query";
    }
    std::string_view query = w.Query;
    if (!query.empty()) {
        if (query.front() == '?') {
            query.remove_prefix(1);
            if (core::SameText(file, "index.htm")) {
                file = "query";
            }
        }
        file += '_';
        AppendHex8(file, core::NameHash(query));
    }
    if (IsScriptName(file)) {
        file += ".htm";
    }
}

// Stage 5: decoded and made harmless, and laid out under the downloads folder: mirrored folders
// with CopySubdirs, else one flat name. `folder` is name.RelFolder or name.SubPath, as stage 3
// filled it.
void LayOut(const core::TParamProObj& params, bool subdirs, bool withFolder, TLocalName& name) {
    const std::string_view root =
        params.DownloadFolder.empty() ? std::string_view("./") : params.DownloadFolder;
    const bool rootSlash = root.back() == '/';  // DownloadRoot, without a copy per name
    std::string& file = name.FileName;
    DecodeNamePart(file, true);
    EscapeNamePart(file);
    NeutraliseSegment(file);
    if (subdirs) {
        DecodeNamePart(name.RelFolder, false);
        EscapeNamePart(name.RelFolder);
        NeutraliseFolder(name.RelFolder);
        if (withFolder) {
            name.Folder.reserve(root.size() + 1 + name.RelFolder.size());
            name.Folder = root;
            if (!rootSlash) {
                name.Folder += '/';
            }
            name.Folder += name.RelFolder;
        }
        name.SubPath = name.RelFolder.empty() ? "" : "/";
        return;
    }
    std::string& prefix = name.SubPath;
    for (char& c : prefix) {
        if (c == '/') {
            c = '_';
        }
    }
    if (!prefix.empty()) {
        prefix += '_';
    }
    DecodeNamePart(prefix, false);
    if (prefix.find('\0') != std::string::npos) {
        ReplaceAll(prefix, std::string_view("\0", 1), "%00");
    }
    if (withFolder) {
        name.Folder = root;
        if (!rootSlash) {
            name.Folder += '/';
        }
    }
}

// The local file name rule, stage after stage. With `filters` the URL filters decide admission
// first. `name` keeps its buffers.
bool ComputeName(const core::TParamProObj& params, const TRuleInput& in, bool filters,
                 TLocalName& name) {
    name.Folder.clear();
    name.SubPath.clear();
    name.FileName.clear();
    name.RelFolder.clear();
    TUrlView u;
    SplitUrlView(in.Url, in.ExactHtml, u);
    TNameWork w;
    NameAndExtension(u, in, w);
    if (filters) {
        std::string hostKey(u.Host);
        if (!u.Port.empty()) {
            hostKey += ':';
            hostKey += u.Port;
        }
        if (!core::StoredNameAdmitted(params, hostKey, w.Path, w.Base, w.Ext)) {
            return false;
        }
    }
    const bool subdirs = params.HasFlag(core::TParamProObj::CopySubdirs);
    FolderOf(u, in.Redirected, w, subdirs ? name.RelFolder : name.SubPath);
    FileNameOf(w, name.FileName);
    LayOut(params, subdirs, in.Folder, name);
    return true;
}

TRuleInput RuleInput(const TNameInput& in) {
    TRuleInput rule;
    rule.Url = in.Url;
    rule.Html = core::FindText(in.ContentType, "text/html") != npos;
    rule.ExactHtml = in.ContentType == "text/html";
    rule.DirNode = in.DirNode;
    rule.Redirected = in.Redirected;
    return rule;
}

}  // namespace

std::string TLocalName::RelPath() const {
    std::string rel = RelFolder;
    if (!rel.empty()) {
        rel += '/';
    }
    if (SubPath != "/") {
        rel += SubPath;
    }
    rel += FileName;
    return rel;
}

tUrlPart SplitUrl(std::string_view url, std::string_view contentType) {
    TUrlView v;
    SplitUrlView(url, contentType == "text/html", v);
    tUrlPart u;
    u.Scheme = v.Scheme;
    u.User = v.User;
    u.Host = v.Host;
    u.Port = v.Port;
    u.Path = v.Path;
    u.Query = v.Query;
    u.DocName = v.DocName;
    return u;
}

bool QueryName(std::string& path) {
    ReplaceAll(path, " ", "%20");
    // Positions are 1-based here; 0 means "not met".
    std::size_t qpos = 0;
    std::size_t eqpos = 0;
    std::size_t slash = 0;
    std::size_t dot = 0;
    std::size_t hostEnd = 0;  // the ":" of a port or an IPv6 literal before it is no query
    for (std::size_t i = 0; i < path.size() && qpos == 0 && eqpos == 0; ++i) {
        const char c = path[i];
        const std::size_t pos = i + 1;
        if (c == '?') {
            qpos = pos;
        } else if (c == ':') {
            if (path.compare(i, 3, "://") == 0) {
                if (hostEnd == 0) {
                    const std::string_view rest = std::string_view(path).substr(i + 3);
                    const core::TUrlHead head =
                        core::SplitHostPort(std::string_view(path).substr(0, i), rest);
                    if (head.HasPort || core::IsBracketedHost(head.Host)) {
                        hostEnd = path.size() - head.Rest.size();
                    }
                }
            } else if (i >= hostEnd) {
                qpos = pos;
            }
        } else if (c == '=') {
            eqpos = pos;
        } else if (c == '/') {
            slash = pos;
            dot = 0;
        } else if (c == '.') {
            dot = pos;
        }
    }
    if (qpos == 0 && eqpos == 0) {
        return false;
    }
    // The name takes the hash of the query part, worked out before that part is cut off.
    std::uint32_t tailHash = 0;
    if (qpos == 0) {
        const std::size_t keep = slash > 0 ? slash : eqpos;
        tailHash = core::NameHash(std::string_view(path).substr(keep));
        path.resize(keep);
        path += "query";
    } else {
        tailHash = core::NameHash(std::string_view(path).substr(qpos));
        path.resize(qpos - 1);
        if (slash == 0 || qpos == slash + 1) {
            path = core::PathJoin(path, "query", '/');
        }
        if (dot > 0) {
            const std::string_view p(path);
            if (dot - 1 <= p.size() && core::SameText(p.substr(dot - 1, 5), ".aspx")) {
                path.replace(dot, 4, "htm");
            } else if (dot - 1 <= p.size() && core::SameText(p.substr(dot - 1, 4), ".asp")) {
                path.replace(dot, 3, "htm");
            }
        }
    }
    std::string code(1, '_');
    AppendHex8(code, tailHash);
    if (dot == 0) {
        path += code;
    } else {
        path.insert(std::min(dot - 1, path.size()), code);
    }
    return true;
}

std::string DecodePercent(std::string_view text, bool all) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '%' && i + 2 < text.size() && IsHexDigit(text[i + 1]) && IsHexDigit(text[i + 2]) &&
            (all || text.substr(i, 3) != "%20")) {
            out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
            i += 2;
            continue;
        }
        out += c;
    }
    return out;
}

bool NameLocalFile(const core::TParamProObj& params, const TNameInput& in, TLocalName& name) {
    if (!ComputeName(params, RuleInput(in), true, name)) {
        name = {};
        return false;
    }
    return true;
}

TNameStages NameStages(const core::TParamProObj& params, const TNameInput& in) {
    const TRuleInput rule = RuleInput(in);
    TUrlView u;
    SplitUrlView(rule.Url, rule.ExactHtml, u);
    TNameWork w;
    NameAndExtension(u, rule, w);
    TNameStages stages;
    stages.Base = w.Base;
    stages.Ext = w.Ext;
    std::string hostKey(u.Host);
    if (!u.Port.empty()) {
        hostKey += ':';
        hostKey += u.Port;
    }
    stages.Admitted = core::StoredNameAdmitted(params, hostKey, w.Path, w.Base, w.Ext);
    FolderOf(u, rule.Redirected, w, stages.Folder);
    FileNameOf(w, stages.FileName);
    return stages;
}

void StoredDocument(const core::TParamProObj& params, std::string_view fetchUrl,
                    std::optional<std::string_view> file, TLocalName& name, bool withFolder) {
    TRuleInput rule;
    rule.Url = fetchUrl;
    // A stored node without a recorded name kept its URL's own name, whatever its type; one
    // with a name, and a URL not stored, take the form of an HTML page.
    rule.Html = !file || !file->empty();
    rule.Folder = withFolder;
    ComputeName(params, rule, false, name);
    if (file && !file->empty()) {
        name.FileName = *file;
    }
}

TLocalName StoredDocument(const core::TParamProObj& params, std::string_view fetchUrl,
                          std::optional<std::string_view> file) {
    TLocalName name;
    StoredDocument(params, fetchUrl, file, name, true);
    return name;
}

std::string DownloadRoot(const core::TParamProObj& params) {
    std::string root = params.DownloadFolder.empty() ? std::string("./") : params.DownloadFolder;
    if (root.back() != '/') {
        root += '/';
    }
    return root;
}

std::string HostOf(std::string_view url) {
    TUrlView u;
    SplitUrlView(url, false, u);
    std::string host(u.Host);
    if (!u.Port.empty()) {
        host += ':';
        host += u.Port;
    }
    return host;
}

bool SaveDocument(TLocalName& name, std::string_view document, core::TDateTime docDate,
                  std::int64_t& written) {
    written = 0;
    TDocumentFile file;
    if (!file.Open(name)) {
        return false;
    }
    constexpr std::size_t kBlock = 4096;
    for (std::size_t at = 0; at < document.size(); at += kBlock) {
        if (!file.Write(document.substr(at, std::min(kBlock, document.size() - at)))) {
            written = file.Written();
            return false;
        }
    }
    written = file.Written();
    return file.Commit(name, docDate);
}

}  // namespace fetch
