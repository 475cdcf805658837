#pragma once

// URL resolution: the base of a page and the making of absolute URLs from the texts the scanner
// recorded, as a browser makes them (RFC 3986's rules for relative references). Where a page is
// stored plays no part here. Pure string functions; any thread may call them.

#include <string>
#include <string_view>

namespace fetch {

// Scheme ("http" when none), "://", host (with its port) and path as the URL split gives them.
void NormalizeBase(std::string& url);

// The base of a page: the given base (an import's, taken as a folder unless its last segment has
// a dot), else the base tag's href resolved against the page's address, else that address
// itself; without its fragment.
std::string ChooseBase(std::string_view givenBase, std::string_view baseHref,
                       std::string_view baseTarget, std::string_view pageAddress);

// False for an empty text and for a "javascript:" link.
bool IsNotScript(std::string_view text);

// Makes `link` absolute against `base` as a browser does: a query-only link keeps the base's
// path, a path-relative one replaces its last segment, and dot segments of the path are removed.
// Character references in the link stand for their characters. False when nothing usable is
// left, for a fragment alone and for a scheme other than http, https and ftp ("mailto:",
// "data:"). `mail` is raised for any other link holding "@"; such links are not to be followed.
// A fragment stays on the link.
bool Resolve(std::string& link, std::string_view base, bool& mail);
// The same from `input` into `out`; `input` must not view `out`.
bool Resolve(std::string_view input, std::string_view base, std::string& out, bool& mail);

// Removes the dot segments of an absolute URL's path: "http://h/a/b/../c.htm" becomes
// "http://h/a/c.htm". The query keeps its text; a text without "://" is left as it is.
void CollapseDotDot(std::string& url);

// The last two labels of the URL's host ("www.site.test" gives "site.test").
std::string RegisteredDomain(std::string_view url);

// The text after the host's last "."; "1" for a dotted-quad host; empty without a host.
std::string DomainSuffix(std::string_view url);

}  // namespace fetch
