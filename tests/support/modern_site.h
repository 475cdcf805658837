#pragma once

// A site built the way sites are built today, each construct on a page of its own and all of
// them on one page: sheets linked with queries and an @import chain with fonts, image-set() and
// srcset, picture, video with a poster, SVG references, a relative base, a meta refresh,
// character references in URLs, a style attribute with url(&quot;...&quot;), object, embed, an
// image button, a body background, icons, preloads and a manifest, query pagination on a script
// page and extensionless pages. Served from "/" by nginx with NginxExtra in its server block.

#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

struct TModernSite {
    std::vector<std::string> Pages;      // paths of the HTML pages, queries included
    std::vector<std::string> Resources;  // paths of the images, sheets, fonts and media files
    std::string NginxExtra;              // serves the extensionless pages as HTML
};

TModernSite WriteModernSite(const std::filesystem::path& root);

}  // namespace testsupport
