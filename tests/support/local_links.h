#pragma once

// Checks an offline copy the way a browser opening it from disk would: every relative link in
// every stored page, percent-decoded and resolved from the page's folder (or from its relative
// base tag's), must name a file.

#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

struct TBrokenLink {
    std::string Page;  // the stored page, relative to the copy's root
    std::string Link;  // the link as written in the page
};

// The relative links of `html` (href, src, srcset, poster, data, background, url(...) and
// @import values), in page order.
std::vector<std::string> RelativeLinks(const std::string& html);
// Every relative link of every ".htm"/".html"/".css" file below `root` that names no existing
// file.
std::vector<TBrokenLink> BrokenLocalLinks(const std::filesystem::path& root);
// "%xx" decoded.
std::string PercentDecode(const std::string& text);

}  // namespace testsupport
