#include "fetch/resolve.h"

#include <algorithm>

#include "core/text.h"
#include "fetch/extract.h"
#include "fetch/naming.h"

namespace fetch {
namespace {

constexpr auto npos = std::string_view::npos;

bool StartsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

bool IsAlpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The length of the scheme that starts `link` ("http" of "http:..."), 0 without one. A scheme
// starts with a letter: "12:30.htm" is a path.
std::size_t SchemeLength(std::string_view link) {
    if (link.empty() || !IsAlpha(link[0])) {
        return 0;
    }
    std::size_t i = 1;
    while (i < link.size() && (IsAlpha(link[i]) || (link[i] >= '0' && link[i] <= '9') ||
                               link[i] == '+' || link[i] == '-' || link[i] == '.')) {
        ++i;
    }
    return i < link.size() && link[i] == ':' ? i : 0;
}

bool IsWebScheme(std::string_view scheme) {
    return core::SameText(scheme, "http") || core::SameText(scheme, "https") ||
           core::SameText(scheme, "ftp");
}

// The "://" after the URL's scheme, npos when there is none before its path, query or fragment.
std::size_t SchemeEnd(std::string_view url) {
    const std::size_t k = url.find("://");
    return k != npos && k < url.find_first_of("/?#") ? k : npos;
}

// The parts of an absolute URL that resolution needs: "scheme://authority", the path (always
// starting with "/") and the query with its "?". Views into the URL, except a missing path.
struct TBaseParts {
    std::string_view Scheme;
    std::string_view Origin;  // "scheme://authority"; without a scheme in the text, the authority
    std::string_view Path;
    std::string_view Query;
};

TBaseParts SplitBase(std::string_view base) {
    TBaseParts p;
    base = base.substr(0, base.find('#'));
    const std::size_t k = SchemeEnd(base);
    std::size_t authority = 0;
    if (k != npos) {
        p.Scheme = base.substr(0, k);
        authority = k + 3;
    } else {
        p.Scheme = "http";
    }
    std::size_t pathAt = base.find_first_of("/?", authority);
    if (pathAt == npos) {
        pathAt = base.size();
    }
    p.Origin = base.substr(0, pathAt);
    const std::size_t q = base.find('?', pathAt);
    p.Path = base.substr(pathAt, (q == npos ? base.size() : q) - pathAt);
    if (p.Path.empty()) {
        p.Path = "/";
    }
    if (q != npos) {
        p.Query = base.substr(q);
    }
    return p;
}

// The scheme a scheme-less link takes from its base: the base's https, or http.
std::string_view SchemeOf(std::string_view base) {
    const std::size_t k = base.find("://");
    if (k != npos && k < 9 && core::SameText(base.substr(0, k), "https")) {
        return "https";
    }
    return "http";
}

// Where the path of an absolute URL starts (after "scheme://authority"), npos without "://".
std::size_t PathStart(std::string_view url) {
    const std::size_t k = SchemeEnd(url);
    if (k == npos) {
        return npos;
    }
    const std::size_t at = url.find_first_of("/?#", k + 3);
    return at == npos ? url.size() : at;
}

// RFC 3986's remove_dot_segments over url[from, to), in place: "." and ".." segments go,
// ".." taking the segment before it and never rising above the root.
void RemoveDotSegments(std::string& url, std::size_t from, std::size_t to) {
    const std::string_view path = std::string_view(url).substr(from, to - from);
    // Most paths hold no dot segment: they are left untouched.
    bool dots = false;
    for (std::size_t i = path.find("/."); i != npos; i = path.find("/.", i + 1)) {
        const std::size_t end = std::min(path.find('/', i + 1), path.size());
        const std::string_view segment = path.substr(i + 1, end - i - 1);
        if (segment == "." || segment == "..") {
            dots = true;
            break;
        }
    }
    if (!dots) {
        return;
    }
    std::string out;
    out.reserve(path.size());
    std::size_t i = 0;
    while (i < path.size()) {
        // Each step looks at one "/segment"; the path starts with "/".
        std::size_t end = path.find('/', i + 1);
        if (end == npos) {
            end = path.size();
        }
        const std::string_view segment = path.substr(i + 1, end - i - 1);
        const bool last = end == path.size();
        if (segment == ".") {
            if (last) {
                out += '/';
            }
        } else if (segment == "..") {
            const std::size_t slash = out.rfind('/');
            out.resize(slash == npos ? 0 : slash);
            if (last) {
                out += '/';
            }
        } else {
            out += path.substr(i, end - i);
        }
        i = end;
    }
    if (out.empty()) {
        out.assign(1, '/');
    }
    url.replace(from, to - from, out);
}

// Dot segments removed from the path of the absolute URL `url`; the query and fragment keep
// theirs.
void RemoveDotSegments(std::string& url) {
    const std::size_t from = PathStart(url);
    if (from == npos || from == url.size() || url[from] != '/') {
        return;
    }
    const std::size_t to = std::min(url.find_first_of("?#", from), url.size());
    RemoveDotSegments(url, from, to);
}

// "http://h" and "http://h?x" have the root as their path.
void WithRootPath(std::string& url) {
    const std::size_t pathAt = PathStart(url);
    if (pathAt != npos && (pathAt == url.size() || url[pathAt] != '/')) {
        url.insert(pathAt, 1, '/');
    }
}

}  // namespace

void NormalizeBase(std::string& url) {
    // Only a scheme at the very start counts: "://" further on (in a query) names no scheme.
    const std::size_t scheme = SchemeLength(url);
    if (url.find("://") != npos && (scheme == 0 || url.compare(scheme, 3, "://") != 0)) {
        url.insert(0, "http://");
    }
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
    (void)baseTarget;  // a target names a window; it does not move the base
    if (!givenBase.empty()) {
        // A base typed for an import names a folder unless its last segment has a dot.
        std::string base(givenBase);
        const std::size_t slash = base.rfind('/');
        const std::size_t k = base.find("://");
        const bool hostOnly = k != npos && (slash == npos || slash <= k + 2);
        if (base.back() != '/' &&
            (hostOnly || base.find('.', slash == npos ? 0 : slash) == std::string::npos)) {
            base += '/';
        }
        return base;
    }
    std::string page(pageAddress.substr(0, pageAddress.find('#')));
    NormalizeBase(page);
    WithRootPath(page);
    RemoveDotSegments(page);
    if (!baseHref.empty()) {
        // The base tag's href is itself relative to the page.
        std::string base;
        bool mail = false;
        if (IsNotScript(baseHref) && Resolve(baseHref, page, base, mail) && !mail) {
            base.resize(std::min(base.find('#'), base.size()));
            WithRootPath(base);
            return base;
        }
    }
    return page;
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
    std::string_view body = core::Trim(DecodeCharRefs(input, unescaped));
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
    // The result is built once, in `link`, and its path cleared of dot segments.
    auto result = [&](std::string_view a, std::string_view b = {}, std::string_view c = {},
                      std::string_view d = {}) {
        link.clear();
        link.reserve(a.size() + b.size() + c.size() + d.size() + fragment.size());
        link += a;
        link += b;
        link += c;
        link += d;
        const std::size_t end = link.size();
        link += fragment;
        const std::size_t from = PathStart(std::string_view(link).substr(0, end));
        if (from != npos && from < end && link[from] == '/') {
            RemoveDotSegments(link, from, std::min(link.find('?', from), end));
        }
        return true;
    };

    const TBaseParts b = SplitBase(base);
    if (StartsWith(body, "//")) {
        return result(SchemeOf(base), ":", body);
    }
    const std::size_t schemeLength = SchemeLength(body);
    if (schemeLength > 0) {
        const std::string_view scheme = body.substr(0, schemeLength);
        const std::string_view rest = body.substr(schemeLength + 1);
        if (!IsWebScheme(scheme)) {
            // "mailto:", "file:", "data:", "tel:": nothing to fetch, and joined to the base like
            // a relative link it would make a bogus address.
            link = std::string(input);
            return false;
        }
        if (StartsWith(rest, "//")) {
            return result(body);
        }
        if (!core::SameText(scheme, b.Scheme)) {
            // "https:host/x" from an http page: the rest names the host.
            const std::size_t slashes = rest.find_first_not_of('/');
            return result(scheme, "://", rest.substr(slashes == npos ? rest.size() : slashes));
        }
        // "http:x.htm" on an http page is relative, as browsers read it.
        body = rest;
        if (body.empty()) {
            return result(b.Origin, b.Path, b.Query);
        }
    }
    if (StartsWith(body, "www.")) {
        return result("http://", body);
    }
    if (body.find('@') != npos) {
        mail = true;
        return result(body);
    }
    if (body.front() == '/') {
        return result(b.Origin, body);
    }
    if (body.front() == '?') {
        return result(b.Origin, b.Path, body);
    }
    // A path-relative reference replaces the base's last segment.
    return result(b.Origin, b.Path.substr(0, b.Path.rfind('/') + 1), body);
}

void CollapseDotDot(std::string& url) {
    const std::string_view trimmed = core::Trim(url);
    if (trimmed.size() != url.size()) {
        url = std::string(trimmed);
    }
    RemoveDotSegments(url);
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
