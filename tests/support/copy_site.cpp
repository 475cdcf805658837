/*
 * Writes a small static site under root for crawl and copy tests, with pages that link to each
 * other, a dead link, a link to a second server on otherPort, and binary assets. Every page begins
 * with the same head, so each page references all three stylesheets. The stylesheets chain imports
 * and name images and a font through url() in unquoted, single-quoted and root-relative forms.
 */
#include "copy_site.h"

#include <string>

#include "tempdir.h"

namespace testsupport {

namespace fs = std::filesystem;

void WriteCopySite(const fs::path& root, int otherPort) {
    // Parent folders are created first, so nested paths such as deep/d1.html and fonts/f.woff2 can
    // be written.
    const auto write = [&](const std::string& path, const std::string& body) {
        fs::create_directories((root / path).parent_path());
        WriteFileBytes(root / path, body);
    };
    // The same loopback host on another port, so the link points to a different site.
    const std::string other = "http://127.0.0.1:" + std::to_string(otherPort);
    // The three sheet links differ: one has a query string, one ends in .php and one has no
    // extension.
    const std::string head =
        "<!DOCTYPE html>\r\n<html><head>"
        "<link rel=\"stylesheet\" href=\"/css/theme.css?v=3\">"
        "<link rel=\"stylesheet\" href=\"/css/style.php?x=1\">"
        "<link rel=\"stylesheet\" href=\"/css/print\">"
        "</head><body>\r\n"
        "<h1>title</h1><p>text</p><em style=\"font-family: f\">font</em>\r\n";
    // The home page also covers a fragment on a missing page, a srcset with two images and a zip
    // download.
    write("index.html", head +
                            "<a href=\"sec/a.html\">a</a><a href=\"sec/b.html\">b</a>"
                            "<a href=\"missing.html#top\">dead</a>"
                            "<a href=\"" +
                            other +
                            "/elsewhere.html\">other site</a>"
                            "<a href=\"files/data.zip\">zip</a>"
                            "<img src=\"img/a.png\" srcset=\"img/a.png 1x, img/a2.png 2x\">"
                            "</body></html>\r\n");
    write("sec/a.html", head +
                            "<a href=\"../deep/d1.html\">d1</a><a href=\"b.html\">b</a>"
                            "</body></html>\r\n");
    // This link differs from sec/a.html only in the case of its path.
    write("sec/b.html", head +
                            "<a href=\"../SEC/A.html\">a in capitals</a>"
                            "<a href=\"../index.html\">home</a></body></html>\r\n");
    // Three chained pages lead back home, giving the site a deeper link path.
    write("deep/d1.html", head + "<a href=\"d2.html\">d2</a></body></html>\r\n");
    write("deep/d2.html", head + "<a href=\"d3.html\">d3</a></body></html>\r\n");
    write("deep/d3.html", head + "<a href=\"../index.html\">home</a></body></html>\r\n");
    // theme.css imports base.css, which imports fonts.css with a query, so assets are reached only
    // through nested sheets.
    write("css/theme.css",
          "@import url(\"base.css\");\r\nbody { background: url(../img/bg.png) }\r\n");
    write("css/base.css", "@import \"fonts.css?2\";\r\nh1 { background: url('../img/h.png') }\r\n");
    write("css/fonts.css",
          "@font-face { font-family: f; src: url(../fonts/f.woff2) format(\"woff2\") }\r\n");
    write("css/style.php", "p { background: url(../img/p.png) }\r\n");
    // Without an extension the page's base is its own address (a last segment without a dot
    // counts as a folder), so this sheet names its image from the root.
    write("css/print", "em { background: url(/img/e.png) }\r\n");
    // Each asset body is a fixed 8-byte prefix followed by its own path, so no two files are
    // equal.
    for (const char* img : {"img/a.png", "img/a2.png", "img/bg.png", "img/h.png", "img/p.png",
                            "img/e.png", "fonts/f.woff2", "files/data.zip"}) {
        write(img, std::string("\x89PNG\r\n\x1a\n", 8) + img);
    }
}

}  // namespace testsupport
