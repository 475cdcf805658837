#include "fetch/resolve.h"

#include "core/text.h"
#include "fetch/naming.h"

namespace fetch {
namespace {

constexpr auto npos = std::string_view::npos;

bool StartsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// A link that starts with a scheme other than the web's ("file:", "data:", "tel:", "about:"):
// it names nothing to fetch, and joined to the base like a relative link it would make a bogus
// address. http, https and ftp in any letter case are left to the rules for them.
bool HasOtherScheme(std::string_view link) {
    const auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (link.empty() || !alpha(link[0])) {
        return false;
    }
    std::size_t i = 1;
    while (i < link.size() && (alpha(link[i]) || (link[i] >= '0' && link[i] <= '9') ||
                               link[i] == '+' || link[i] == '-' || link[i] == '.')) {
        ++i;
    }
    if (i == link.size() || link[i] != ':') {
        return false;
    }
    const std::string_view scheme = link.substr(0, i);
    return !core::SameText(scheme, "http") && !core::SameText(scheme, "https") &&
           !core::SameText(scheme, "ftp");
}

// "&amp;" in an attribute value stands for "&": the address a browser follows has the plain one.
std::string_view DecodeAmpEntities(std::string_view text, std::string& storage) {
    std::size_t at = text.find('&');
    while (at != npos && !core::SameText(text.substr(at, 5), "&amp;")) {
        at = text.find('&', at + 1);
    }
    if (at == npos) {
        return text;
    }
    storage.assign(text.substr(0, at));
    while (at < text.size()) {
        if (text[at] == '&' && core::SameText(text.substr(at, 5), "&amp;")) {
            storage += '&';
            at += 5;
        } else {
            storage += text[at++];
        }
    }
    return storage;
}

// The scheme a scheme-less link takes from its base: the base's https, or http.
std::string_view SchemeOf(std::string_view base) {
    const std::size_t k = base.find("://");
    if (k != npos && k < 9 && core::SameText(base.substr(0, k), "https")) {
        return "https";
    }
    return "http";
}

// `base` with `n` folders gone from its end, never above the host's root.
std::string UpFolders(std::string base, std::size_t n) {
    if (!base.empty() && base.back() == '/') {
        base.pop_back();
    }
    if (base.find('/') == std::string::npos) {
        return base;
    }
    const std::size_t scheme = base.find("://");
    std::size_t slash = npos;
    std::size_t before = base.size();
    for (std::size_t k = 0; k < n; ++k) {
        slash = before == 0 ? npos : base.rfind('/', before - 1);
        if (slash == npos) {
            break;
        }
        before = slash;
    }
    const bool leavesHost = slash == npos || (scheme != npos && slash <= scheme + 2);
    if (!leavesHost) {
        return base.substr(0, slash + 1);
    }
    if (scheme != npos) {
        const std::size_t hostEnd = base.find('/', scheme + 3);
        return (hostEnd == npos ? base : base.substr(0, hostEnd)) + "/";
    }
    return base.substr(0, base.find('/') + 1);
}

// url.find("/../", from) in one pass: a search per "/" costs more on links with many folders.
std::size_t FindUpLevel(std::string_view url, std::size_t from) {
    for (std::size_t i = from; i + 4 <= url.size(); ++i) {
        if (url[i + 1] == '.' && url[i + 2] == '.' && url[i] == '/' && url[i + 3] == '/') {
            return i;
        }
    }
    return npos;
}

}  // namespace

void FolderOfUrl(std::string& url) {
    std::string result;
    std::string segment;
    std::size_t slashes = 0;
    bool schemeSeen = false;
    bool dot = false;
    bool stopped = false;
    for (std::size_t i = 0; i < url.size() && !stopped; ++i) {
        const char c = url[i];
        switch (c) {
            case '*':
            case '=':
            case '?':
                segment.clear();
                stopped = true;
                break;
            case '.':
                dot = true;
                segment += c;
                break;
            case '/':
                result += segment;
                result += '/';
                segment.clear();
                dot = false;
                ++slashes;
                break;
            case ':':
                if (!schemeSeen && slashes == 0 && i + 2 < url.size() && url[i + 1] == '/' &&
                    url[i + 2] == '/') {
                    result = segment + "://";
                    schemeSeen = true;
                    segment.clear();
                    i += 2;
                } else {
                    segment += c;
                }
                break;
            default:
                segment += c;
                break;
        }
    }
    if (!segment.empty() && (!dot || slashes == 0)) {
        result += segment;
        result += '/';
    }
    url = std::move(result);
}

void NormalizeBase(std::string& url) {
    const tUrlPart u = SplitUrl(url);
    std::string out = u.Scheme.empty() ? std::string("http") : u.Scheme;
    out += "://";
    out += u.Host;
    if (!u.Port.empty()) {
        out += ':';
        out += u.Port;
    }
    out += u.Path;
    url = std::move(out);
}

std::string ChooseBase(std::string_view givenBase, std::string_view baseHref,
                       std::string_view baseTarget, std::string_view pageAddress) {
    if (!givenBase.empty()) {
        return std::string(givenBase);
    }
    if (!baseHref.empty()) {
        return std::string(baseHref);
    }
    std::string base(pageAddress);
    if (core::SameText(baseTarget, "_self")) {
        const std::size_t slash = base.rfind('/');
        if (slash != std::string::npos) {
            base.resize(slash + 1);
        }
    } else {
        FolderOfUrl(base);
    }
    NormalizeBase(base);
    if (base.empty() || base.back() != '/') {
        base += '/';
    }
    return base;
}

bool IsNotScript(std::string_view text) {
    text = core::Trim(text);
    return !text.empty() && !core::StartsWithText(text, "javascript:");
}

bool Resolve(std::string& link, std::string_view base, bool& mail) {
    const std::string input = std::move(link);
    return Resolve(input, base, link, mail);
}

bool Resolve(std::string_view input, std::string_view base, std::string& link, bool& mail) {
    mail = false;
    std::string unescaped;
    std::string_view body = core::Trim(DecodeAmpEntities(input, unescaped));
    std::string_view fragment;
    const std::size_t hash = body.find('#');
    if (hash != npos) {
        fragment = body.substr(hash);
        body = body.substr(0, hash);
    }
    if (body.empty()) {
        link.clear();
        return false;
    }
    // The result is built once, in `link`.
    auto result = [&](std::string_view a, std::string_view b = {}, std::string_view c = {}) {
        link.clear();
        link.reserve(a.size() + b.size() + c.size() + fragment.size());
        link += a;
        link += b;
        link += c;
        link += fragment;
        return true;
    };
    // PathJoin with "/" into the result.
    auto joined = [&](std::string_view folder, std::string_view name) {
        const bool folderEnds = !folder.empty() && folder.back() == '/';
        const bool nameBegins = !name.empty() && name.front() == '/';
        if (folderEnds && nameBegins) {
            return result(folder, name.substr(1));
        }
        if (!folderEnds && !nameBegins && !folder.empty() && !name.empty()) {
            return result(folder, "/", name);
        }
        return result(folder, name);
    };

    if (StartsWith(body, "//")) {
        return result(SchemeOf(base), ":", body);
    }
    std::string unslashed;
    if (body.find('\\') != npos) {
        unslashed = std::string(body);
        for (char& c : unslashed) {
            if (c == '\\') {
                c = '/';
            }
        }
        body = unslashed;
    }
    if (StartsWith(body, "./") || StartsWith(body, "../")) {
        std::size_t at = 0;
        std::size_t up = 0;
        if (StartsWith(body, "./")) {
            while (body.substr(at, 2) == "./") {
                at += 2;
            }
        } else {
            while (body.substr(at, 3) == "../") {
                at += 3;
                ++up;
            }
        }
        if (up == 0) {
            return result(base, body.substr(at));
        }
        const std::string b = UpFolders(std::string(base), up);
        return result(b, body.substr(at));
    }
    if (StartsWith(body, "http://") || StartsWith(body, "https://") || StartsWith(body, "ftp://")) {
        return result(body);
    }
    if (StartsWith(body, "www.")) {
        return result("http://", body);
    }
    if (StartsWith(body, "mailto:") || HasOtherScheme(body)) {
        link = std::string(input);
        return false;
    }
    if (body.find('@') != npos) {
        mail = true;
        return result(body);
    }
    if (body.front() == '/') {
        std::string_view rest = base;
        const std::size_t k = rest.find("://");
        if (k != npos && k < 9) {
            rest = rest.substr(k + 3);
        }
        std::string root(SchemeOf(base));
        root += "://";
        root += rest.substr(0, rest.find('/'));
        return joined(root, body);
    }
    return joined(base, body);
}

void CollapseDotDot(std::string& url) {
    const std::string_view trimmed = core::Trim(url);
    if (trimmed.size() != url.size()) {
        url = std::string(trimmed);
    }
    std::size_t from = 0;
    for (;;) {
        const std::size_t k = FindUpLevel(url, from);
        if (k == std::string::npos || k == 0) {
            return;
        }
        const std::size_t j = url.rfind('/', k - 1);
        if (j == std::string::npos) {
            return;
        }
        // "/folder/.." goes together with the slash before it.
        url.erase(j, k + 3 - j);
        from = j;
    }
}

std::string RegisteredDomain(std::string_view url) {
    const std::size_t first = url.find_first_of(":./? ");
    if (first != npos && url[first] == ':' && url.substr(first + 1, 2) == "//") {
        url = url.substr(first + 3);
    }
    std::string_view host = url.substr(0, url.find('/'));
    host = host.substr(0, host.find(':'));
    const std::size_t last = host.rfind('.');
    if (last == npos || last == 0) {
        return std::string(host);
    }
    const std::size_t second = host.rfind('.', last - 1);
    if (second == npos) {
        return std::string(host);
    }
    return std::string(host.substr(second + 1));
}

std::string DomainSuffix(std::string_view url) {
    const tUrlPart u = SplitUrl(url);
    if (u.Host.empty()) {
        return {};
    }
    if (core::IsDottedQuad(u.Host)) {
        return "1";
    }
    const std::size_t dot = u.Host.rfind('.');
    return dot == std::string::npos ? std::string() : u.Host.substr(dot + 1);
}

}  // namespace fetch
