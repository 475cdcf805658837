#pragma once

// Writes a deterministic test web site into a folder: pages over several folders and link
// levels, images, style sheets with url() references, query pages, a redirect and some missing
// pages. It also reports what a crawl from "/index.html" can reach and at which link level.

#include <map>
#include <set>
#include <string>

namespace testsupport {

struct TSiteShape {
    int Sections = 8;          // top folders "/secN/"
    int PagesPerSection = 30;  // "/secN/pM.html", each with a deeper page below it
    int Images = 40;           // "/img/iK.png" (binary bytes)
};

struct TGeneratedSite {
    // Every path a crawl from "/index.html" reaches (the target as requested, query included),
    // with the link level a breadth-first crawl gives it: a page one more than the page that
    // links to it; a style sheet, script or image of the no-page kinds the same level.
    std::map<std::string, int> Reachable;
    // Paths linked from pages that the server answers with 404.
    std::set<std::string> Missing;
    // Redirecting paths (answered 301 by the server extra) and their targets.
    std::map<std::string, std::string> Redirects;
    // Lines for the nginx server block that make the redirects.
    std::string NginxExtra;
    int PageCount = 0;
    int FileCount = 0;
};

TGeneratedSite GenerateSite(const std::string& root, const TSiteShape& shape);

}  // namespace testsupport
