#pragma once

// URL resolution: the base of a page and the making of absolute URLs from the texts the scanner
// recorded. Pure string functions; any thread may call them.

#include <string>
#include <string_view>

namespace fetch {

// The folder that relative links of a page are taken against: the URL up to its last "/", and a
// last segment without a dot counts as a folder ("http://h/a/b" gives "http://h/a/b/").
void FolderOfUrl(std::string& url);

// Scheme ("http" when none), "://", host (with its port) and path as the URL split gives them.
void NormalizeBase(std::string& url);

// The base of a page: the given base, else the base tag's folder, else the page address's folder.
std::string ChooseBase(std::string_view givenBase, std::string_view baseHref,
                       std::string_view baseTarget, std::string_view pageAddress);

// False for an empty text and for a "javascript:" link.
bool IsNotScript(std::string_view text);

// Makes `link` absolute against `base`. False when nothing usable is left or for a "mailto:"
// link. `mail` is raised for any other link holding "@"; such links are not to be followed.
// A fragment stays on the link.
bool Resolve(std::string& link, std::string_view base, bool& mail);
// The same from `input` into `out`; `input` must not view `out`.
bool Resolve(std::string_view input, std::string_view base, std::string& out, bool& mail);

// Removes "folder/.." pairs: "http://h/a/b/../c.htm" becomes "http://h/a/c.htm".
void CollapseDotDot(std::string& url);

// The last two labels of the URL's host ("www.site.test" gives "site.test").
std::string RegisteredDomain(std::string_view url);

// The text after the host's last "."; "1" for a dotted-quad host; empty without a host.
std::string DomainSuffix(std::string_view url);

}  // namespace fetch
