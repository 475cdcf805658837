/*
 * Writes a synthetic site to disk from a TSiteShape and works out what a crawler should find
 * there. TSite writes files, cutting any query from the file name, and writes HTML pages while
 * recording each page's absolute link targets. GenerateSite builds a home page, a sheet, a script,
 * five query pages served by one file, images, and per section an index with a three-level chain
 * of pages, plus one redirect and dead links. A breadth-first walk over the recorded links then
 * fills Reachable with each document's depth from the home page.
 */
#include "site_generator.h"

#include <deque>
#include <filesystem>
#include <fstream>
#include <vector>

namespace testsupport {

namespace {

// links is what the level walk follows. Page fills it, and it is also set directly for the sheet
// and the script, whose references are not in the refs lists.
struct TSite {
    std::string root;
    std::map<std::string, std::vector<std::string>> links;  // page path -> absolute targets
    TGeneratedSite out;

    // Paths start with "/", which substr(1) drops so they are joined under root; for example
    // "/list.php?page=3" writes root/list.php.
    void Write(const std::string& path, const std::string& body) {
        std::string file = path;
        const auto q = file.find('?');
        if (q != std::string::npos) {
            file.resize(q);  // nginx serves the same file whatever the query
        }
        const std::filesystem::path full = std::filesystem::path(root) / file.substr(1);
        std::filesystem::create_directories(full.parent_path());
        std::ofstream f(full, std::ios::binary | std::ios::trunc);
        f << body;
    }

    // A page linking `hrefs` (as written in the page) that resolve to `targets`.
    void Page(const std::string& path, const std::vector<std::pair<std::string, std::string>>& refs,
              const std::string& extraHead = {}) {
        // A target ending in .png or .gif becomes an img; anything else becomes an anchor. Targets
        // are appended to links[path], so a second call for the same path would add to its list.
        // Every call counts one page.
        std::string body = "<!DOCTYPE html>\r\n<html><head><title>" + path + "</title>\r\n" +
                           extraHead + "</head>\r\n<body>\r\n<h1>" + path + "</h1>\r\n";
        auto& targets = links[path];
        for (const auto& [href, target] : refs) {
            if (target.ends_with(".png") || target.ends_with(".gif")) {
                body += "<p><img src=\"" + href + "\" alt=\"\"></p>\r\n";
            } else {
                body += "<p><a href=\"" + href + "\">" + href + "</a></p>\r\n";
            }
            targets.push_back(target);
        }
        body += "</body></html>\r\n";
        Write(path, body);
        ++out.PageCount;
    }
};

// Targets with these endings keep their parent's level in the walk; .png is not listed, so images
// count one level deeper.
bool IsNoPage(const std::string& path) {
    for (const char* ext : {".css", ".js", ".gif", ".jpg"}) {
        if (path.ends_with(ext)) {
            return true;
        }
    }
    return false;
}

// The PNG signature is followed by 200 + seed filler bytes, so image i is 208 + i bytes long and
// every image differs.
std::string Png(int seed) {
    std::string bytes = "\x89PNG\r\n\x1a\n";
    for (int i = 0; i < 200 + seed; ++i) {
        bytes += static_cast<char>((i * 31 + seed) & 0xFF);
    }
    return bytes;
}

}  // namespace

TGeneratedSite GenerateSite(const std::string& root, const TSiteShape& shape) {
    TSite site;
    site.root = root;
    std::filesystem::create_directories(root);

    // Home: sections, shared style sheet and script, a query page, a redirect and a dead link.
    std::vector<std::pair<std::string, std::string>> home;
    for (int s = 0; s < shape.Sections; ++s) {
        const std::string sec = "sec" + std::to_string(s);
        home.push_back({sec + "/index.html", "/" + sec + "/index.html"});
    }
    home.push_back({"list.php?page=1", "/list.php?page=1"});
    home.push_back({"old.html", "/old.html"});
    home.push_back({"missing0.html", "/missing0.html"});
    // The sheet and the script are linked from the head, so they are recorded here rather than
    // through refs.
    site.links["/index.html"].push_back("/style.css");
    site.links["/index.html"].push_back("/js/app.js");
    site.Page("/index.html", home,
              "<link rel=\"stylesheet\" href=\"style.css\">\r\n"
              "<script src=\"js/app.js\"></script>\r\n");
    site.out.Missing.insert("/missing0.html");
    site.out.Redirects["/old.html"] = "/sec0/index.html";
    // No file is written for /old.html; nginx answers it with a 301 to the section page.
    site.out.NginxExtra = "    location = /old.html { return 301 /sec0/index.html; }\n";

    site.Write("/style.css",
               "body { background: url(img/bg.gif); }\r\n"
               "h1 { background-image: url('img/i0.png'); }\r\n");
    // bg.gif is written below, but i0.png exists only when shape.Images is at least 1.
    site.links["/style.css"] = {"/img/bg.gif", "/img/i0.png"};
    site.Write("/js/app.js", "var x = 1;\r\n");
    site.Write("/img/bg.gif", "GIF89a\x01\x00\x01\x00");
    // FileCount counts non-page files: the sheet, the script and the GIF.
    site.out.FileCount += 3;

    // Query pages: the same file answers every query; each links to its neighbours.
    std::vector<std::pair<std::string, std::string>> list;
    for (int p = 1; p <= 5; ++p) {
        list.push_back(
            {"list.php?page=" + std::to_string(p), "/list.php?page=" + std::to_string(p)});
    }
    // Creates an entry for each query page before Page fills page 1.
    for (int p = 1; p <= 5; ++p) {
        site.links["/list.php?page=" + std::to_string(p)];
    }
    site.Page("/list.php?page=1", list);
    // All five queries are served by one file, so every one of them gets page 1's five links,
    // while PageCount has grown by only one.
    for (int p = 2; p <= 5; ++p) {
        site.links["/list.php?page=" + std::to_string(p)] = site.links["/list.php?page=1"];
    }

    for (int i = 0; i < shape.Images; ++i) {
        site.Write("/img/i" + std::to_string(i) + ".png", Png(i));
        ++site.out.FileCount;
    }

    for (int s = 0; s < shape.Sections; ++s) {
        const std::string sec = "/sec" + std::to_string(s);
        std::vector<std::pair<std::string, std::string>> index;
        for (int p = 0; p < shape.PagesPerSection; ++p) {
            index.push_back(
                {"p" + std::to_string(p) + ".html", sec + "/p" + std::to_string(p) + ".html"});
        }
        // Sections take images in turn; with 4 images, section 5 links i1.
        index.push_back({"../img/i" + std::to_string(s % shape.Images) + ".png",
                         "/img/i" + std::to_string(s % shape.Images) + ".png"});
        index.push_back({"../index.html", "/index.html"});
        site.Page(sec + "/index.html", index);

        for (int p = 0; p < shape.PagesPerSection; ++p) {
            const std::string page = sec + "/p" + std::to_string(p) + ".html";
            // Every page shows its own picture while there are pictures enough.
            const auto Image = [&](int k) {
                // Each page has three image slots. For example, with PagesPerSection 10, s = 1, p
                // = 2 and k = 1, the index is (12 × 3 + 1) = 37 modulo Images. Pages get distinct
                // pictures while Images is at least 3 × Sections × PagesPerSection.
                return std::to_string(((s * shape.PagesPerSection + p) * 3 + k) % shape.Images);
            };
            const std::string deep = sec + "/deep/d" + std::to_string(p) + ".html";
            std::vector<std::pair<std::string, std::string>> refs = {
                {"deep/d" + std::to_string(p) + ".html", deep},
                {"/img/i" + Image(0) + ".png", "/img/i" + Image(0) + ".png"},
                {"index.html#top", sec + "/index.html"},
            };
            // Pages p9, p19 and so on also link to a page that does not exist.
            if (p % 10 == 9) {
                refs.push_back({"gone" + std::to_string(p) + ".html",
                                sec + "/gone" + std::to_string(p) + ".html"});
                site.out.Missing.insert(sec + "/gone" + std::to_string(p) + ".html");
            }
            site.Page(page, refs);
            // The chain pN, deep/dN, deep/deeper/eN puts the three at levels 2, 3 and 4 when
            // reached through the section index at level 1.
            site.Page(deep, {{"../p" + std::to_string(p) + ".html", page},
                             {"../../img/i" + Image(1) + ".png", "/img/i" + Image(1) + ".png"},
                             {"deeper/e" + std::to_string(p) + ".html",
                              sec + "/deep/deeper/e" + std::to_string(p) + ".html"}});
            site.Page(sec + "/deep/deeper/e" + std::to_string(p) + ".html",
                      {{"../../../index.html", "/index.html"},
                       {"../../../img/i" + Image(2) + ".png", "/img/i" + Image(2) + ".png"}});
        }
    }

    // Breadth-first levels from the home page, following redirects to their targets.
    std::deque<std::string> todo = {"/index.html"};
    // A page is queued again whenever a shorter route lowers its level, so each entry ends at its
    // least depth.
    site.out.Reachable["/index.html"] = 0;
    while (!todo.empty()) {
        const std::string page = todo.front();
        todo.pop_front();
        const int level = site.out.Reachable[page];
        for (const std::string& target : site.links[page]) {
            if (site.out.Missing.count(target)) {
                continue;
            }
            // From the home page at 0, style.css stays at 0, its bg.gif stays at 0, and its i0.png
            // is at 1.
            const int l = IsNoPage(target) ? level : level + 1;
            std::vector<std::string> reached = {target};
            // The redirect target gets the same level as the link to the redirect: /old.html at 1
            // puts /sec0/index.html at 1.
            if (auto r = site.out.Redirects.find(target); r != site.out.Redirects.end()) {
                reached.push_back(r->second);
            }
            for (const std::string& t : reached) {
                auto it = site.out.Reachable.find(t);
                if (it == site.out.Reachable.end() || it->second > l) {
                    site.out.Reachable[t] = l;
                    todo.push_back(t);
                }
            }
        }
    }
    for (const auto& [from, to] : site.out.Redirects) {
        site.out.Reachable.erase(from);  // a redirect stores no document of its own
    }
    return site.out;
}

}  // namespace testsupport
