#include "fetch/translate.h"

#include <algorithm>
#include <numeric>

#include "core/text.h"
#include "fetch/naming.h"

namespace fetch {
namespace {

constexpr auto npos = std::string_view::npos;

// The host part of a URL ("h:8080" from "http://h:8080/a/"), as written.
std::string_view HostOf(std::string_view url) {
    const std::size_t k = url.find("://");
    if (k != npos && k < 9) {
        url = url.substr(k + 3);
    }
    return url.substr(0, url.find('/'));
}

// `url` with `host` filled in when it names none.
std::string WithHost(std::string_view url, std::string_view host) {
    const tUrlPart u = SplitUrl(url);
    if (!u.Host.empty() || host.empty()) {
        return std::string(url);
    }
    std::string out = "http://";
    out += host;
    if (u.Path.empty() || u.Path.front() != '/') {
        out += '/';
    }
    out += u.Path;
    return out;
}

std::size_t Labels(std::string_view host) {
    return 1 + static_cast<std::size_t>(std::count(host.begin(), host.end(), '.'));
}

std::string_view WithoutWww(std::string_view host) {
    return core::StartsWithText(host, "www.") ? host.substr(4) : host;
}

// The path from the folder `from` to `target` (both below the downloads folder,
// "/"-separated, `target` ending with the file's name).
std::string RelativePath(std::string_view from, std::string_view target) {
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < from.size()) {
        std::size_t fromEnd = from.find('/', i);
        if (fromEnd == npos) {
            fromEnd = from.size();
        }
        const std::size_t targetEnd = target.find('/', j);
        if (targetEnd == npos ||
            from.substr(i, fromEnd - i) != target.substr(j, targetEnd - j)) {
            break;
        }
        i = fromEnd + 1;
        j = targetEnd + 1;
    }
    std::string out;
    if (i < from.size()) {
        const std::size_t up =
            1 + static_cast<std::size_t>(std::count(from.begin() + static_cast<long>(i),
                                                    from.end(), '/'));
        out.reserve(up * 3 + target.size() - j);
        for (std::size_t k = 0; k < up; ++k) {
            out += "../";
        }
    }
    out.append(target.substr(j));
    return out;
}

std::string RootFolder(const core::TParamProObj& params) {
    std::string root = params.DownloadFolder.empty() ? std::string("./") : params.DownloadFolder;
    if (root.back() != '/') {
        root += '/';
    }
    return root;
}

}  // namespace

bool BaseFolder(const core::TParamProObj& params, std::string_view host, std::string_view base,
                std::string& folder) {
    const std::string url = WithHost(base, host);
    if (SplitUrl(url).Host.empty()) {
        return false;
    }
    // The folder of a document named relative to the base, as resolution joins them.
    folder = LocalPageName(params, core::PathJoin(url, "index.htm", '/')).RelFolder;
    return true;
}

TLinkNamer MakeLinkNamer(const core::TParamProObj& params, std::string_view host,
                         std::string_view base) {
    TLinkNamer namer;
    namer.Params = &params;
    namer.Host = std::string(host);
    namer.Base = std::string(base);
    if (!BaseFolder(params, host, base, namer.FromFolder)) {
        namer.FromFolder.clear();
    }
    return namer;
}

bool RelativeLink(const TLinkNamer& namer, std::string_view link, std::string& out) {
    const core::TParamProObj& params = *namer.Params;
    const std::string_view trimmed = core::Trim(link);
    if (trimmed.empty()) {
        return false;
    }
    std::string target(trimmed);
    const std::size_t escaped = target.find("%3A2F2F");
    if (escaped != std::string::npos && escaped < 9) {
        target.replace(escaped, 7, "://");
    }
    // The fragment follows the translated name.
    std::string fragment;
    const std::size_t hash = target.find('#');
    if (hash != std::string::npos) {
        fragment = target.substr(hash);
        target.resize(hash);
    }
    if (target.empty() || target == "/") {
        out = "index.htm" + fragment;
        return true;
    }

    // www equivalence: within one site a link takes the base's spelling of the host, the one
    // the site map keeps.
    const std::size_t k = target.find("://");
    const std::string_view baseHost = HostOf(namer.Base);
    if (k != std::string::npos && k < 9 && params.HasFlag(core::TParamProObj::WwwEquivalent) &&
        !baseHost.empty()) {
        const std::size_t hostEnd = std::min(target.find('/', k + 3), target.size());
        const std::string_view linkHost = std::string_view(target).substr(k + 3, hostEnd - k - 3);
        if (!linkHost.empty() && core::SameText(WithoutWww(baseHost), WithoutWww(linkHost))) {
            if (!core::StartsWithText(baseHost, "www.") &&
                core::StartsWithText(linkHost, "www.") && Labels(baseHost) == 2) {
                target.erase(k + 3, 4);
            } else if (core::StartsWithText(baseHost, "www.") && Labels(linkHost) == 2) {
                target.insert(k + 3, "www.");
            }
        }
    }

    // The link names the file the worker stores when it fetches the link's URL.
    const TLocalName name = LocalPageName(params, target);
    out = LinkEncode(RelativePath(namer.FromFolder, name.RelPath()));
    out += fragment;
    return out != link;
}

bool RelativeLink(const core::TParamProObj& params, std::string_view host, std::string_view base,
                  std::string_view link, std::string& out) {
    return RelativeLink(MakeLinkNamer(params, host, base), link, out);
}

bool BaseFolderLink(const TLinkNamer& namer, std::string_view link, std::string& out) {
    const std::string_view trimmed = core::Trim(link);
    std::string folder;
    if (trimmed.empty() || !BaseFolder(*namer.Params, namer.Host, trimmed, folder)) {
        return false;
    }
    std::string path = RootFolder(*namer.Params) + folder;
    if (path.back() != '/') {
        path += '/';
    }
    out = LinkEncode(path);
    return true;
}

std::string LinkEncode(std::string_view storedPath) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(storedPath.size() + 8);
    for (const char c : storedPath) {
        const auto b = static_cast<unsigned char>(c);
        bool escape = b <= 0x20 || b >= 0x7F;
        switch (c) {
            case '%':
            case '#':
            case '?':
            case ':':
            case '&':
            case '"':
            case '\'':
            case '<':
            case '>':
            case '\\':
                escape = true;
                break;
            default:
                break;
        }
        if (escape) {
            out += '%';
            out += kHex[b >> 4];
            out += kHex[b & 15];
        } else {
            out += c;
        }
    }
    return out;
}

void TDocEdits::ReplaceAt(std::size_t pos, std::size_t oldLength, std::string newText) {
    edits_.push_back({pos - 1, oldLength, std::move(newText)});
}

std::string TDocEdits::Apply(std::string_view doc) const {
    std::vector<std::size_t> order(edits_.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [this](std::size_t a, std::size_t b) {
        return edits_[a].Index < edits_[b].Index;
    });
    std::vector<std::size_t> kept;
    kept.reserve(order.size());
    std::size_t grown = 0;
    for (const std::size_t idx : order) {
        const TEdit& e = edits_[idx];
        if (e.Index > doc.size() || e.Length > doc.size() - e.Index) {
            continue;
        }
        if (!kept.empty()) {
            const TEdit& prev = edits_[kept.back()];
            if (e.Index == prev.Index || e.Index < prev.Index + prev.Length) {
                if (idx < kept.back()) {
                    kept.back() = idx;
                }
                continue;
            }
        }
        kept.push_back(idx);
        grown += e.Text.size();
    }
    std::string out;
    out.reserve(doc.size() + grown);
    std::size_t at = 0;
    for (const std::size_t idx : kept) {
        const TEdit& e = edits_[idx];
        out.append(doc.substr(at, e.Index - at));
        out += e.Text;
        at = e.Index + e.Length;
    }
    out.append(doc.substr(at));
    return out;
}

}  // namespace fetch
