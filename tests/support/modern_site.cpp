/*
 * Writes a small static site to disk and returns the URL paths a full copy should hold. Each
 * construct page uses one kind of modern or awkward link, one page uses all of them, and a chain
 * of stylesheets imports one another. `page` wraps each body in the shared head and records its
 * path in Pages, `write` creates folders and stores raw files, and Resources lists every address
 * that is not a page. Some recorded paths differ from the file that serves them: query addresses
 * map to one script file, and the extensionless pages depend on the nginx snippet returned in
 * NginxExtra.
 */
#include "modern_site.h"

#include <utility>

#include "tempdir.h"

namespace testsupport {

namespace fs = std::filesystem;

namespace {

// Every page's head links the sheet root-relatively with a query, "/css/site.css?v=2", and
// Resources lists it under that same address.
const char* const kHead =
    "<!DOCTYPE html>\r\n<html><head><meta charset=\"utf-8\">"
    "<link rel=\"stylesheet\" href=\"/css/site.css?v=2\"></head>\r\n";

// Each construct as it stands on its own page below "/c/", relative to it.
const std::pair<const char*, const char*> kConstructs[] = {
    {"video",
     "<video src=\"../media/clip.mp4\" poster=\"../img/poster.jpg\" controls>"
     "<track src=\"../media/captions.vtt\" kind=\"captions\"></video>"
     "<audio src=\"../media/sound.ogg\"></audio>"},
    {"svg",
     "<svg width=\"20\" height=\"20\"><image href=\"../img/svg-href.png\"/>"
     "<image xlink:href=\"../img/svg-xlink.png\" width=\"9\"/>"
     "<use href=\"../img/icons.svg#home\"/></svg>"},
    {"refresh", "<meta http-equiv=\"refresh\" content=\"30; url=refreshed.html\">"},
    {"entities",
     "<img src=\"..&#47;img&#x2F;entity.png\" alt=\"\">"
     "<a href=\"../list.php?a=1&amp;b=2\">list</a>"},
    {"style", "<div style=\"background-image: url(&quot;../img/styled.png&quot;)\">x</div>"},
    {"object", "<object data=\"../media/movie.svg\" type=\"image/svg+xml\"></object>"},
    {"embed", "<embed src=\"../media/anim.svg\" type=\"image/svg+xml\">"},
    {"input",
     "<form action=\"../list.php\"><input type=\"image\" src=\"../img/button.png\">"
     "</form>"},
    {"body", "<body background=\"../img/body-bg.png\">"},
    {"icons",
     "<link rel=\"icon\" href=\"../img/favicon.ico\">"
     "<link rel=\"preload\" href=\"../fonts/pre.woff2\" as=\"font\" crossorigin>"
     "<link rel=\"manifest\" href=\"../site.webmanifest\">"},
    {"imageset",
     "<style>.set { background-image: image-set(\"../img/set1.png\" 1x, "
     "url(../img/set2.png) 2x) }</style><p class=\"set\">set</p>"},
    {"picture",
     "<picture><source srcset=\"../img/pic.webp\" type=\"image/webp\">"
     "<img src=\"../img/pic.png\" srcset=\"../img/pic-2x.png 2x\"></picture>"},
    {"base", "<base href=\"../assets/\"><img src=\"based.png\">"},
};

// The same on one page: root-relative, so that the base tag among them moves none of the others.
const char* const kAllInOne =
    "<base href=\"../assets/\"><img src=\"based.png\">"
    "<video src=\"/media/clip.mp4\" poster=\"/img/poster.jpg\">"
    "<track src=\"/media/captions.vtt\"></video><audio src=\"/media/sound.ogg\"></audio>"
    "<svg><image href=\"/img/svg-href.png\"/><image xlink:href=\"/img/svg-xlink.png\"/>"
    "<use href=\"/img/icons.svg#home\"/></svg>"
    "<meta http-equiv=\"refresh\" content=\"30; url=/c/refreshed.html\">"
    "<img src=\"&#47;img&#47;entity.png\"><a href=\"/list.php?a=1&amp;b=2\">list</a>"
    "<div style=\"background-image: url(&quot;/img/styled.png&quot;)\">x</div>"
    "<object data=\"/media/movie.svg\"></object><embed src=\"/media/anim.svg\">"
    "<input type=\"image\" src=\"/img/button.png\">"
    "<body background=\"/img/body-bg.png\">"
    "<link rel=\"icon\" href=\"/img/favicon.ico\"><link rel=\"preload\" href=\"/fonts/pre.woff2\">"
    "<link rel=\"manifest\" href=\"/site.webmanifest\">"
    "<style>.set { background-image: image-set(\"/img/set1.png\" 1x, url(/img/set2.png) 2x) }"
    "</style>"
    "<picture><source srcset=\"/img/pic.webp\"><img src=\"/img/pic.png\" "
    "srcset=\"/img/pic-2x.png 2x\"></picture>"
    "<a href=\"/company/about\">about</a><a href=\"/archive.php\">archive</a>";

}  // namespace

TModernSite WriteModernSite(const fs::path& root) {
    TModernSite site;
    // Creates the file's parent folders before writing, since nested paths such as "c/svg.html" or
    // "fonts/f.woff2" are used.
    const auto write = [&](const std::string& path, const std::string& body) {
        fs::create_directories((root / path).parent_path());
        WriteFileBytes(root / path, body);
    };
    // `path` is the URL recorded in Pages and `file` is where the bytes go; they differ for the
    // query page "/list.php?a=1&b=2", which is stored as list.php.
    const auto page = [&](const std::string& path, const std::string& file,
                          const std::string& body) {
        write(file, kHead + body + "\r\n</html>\r\n");
        site.Pages.push_back(path);
    };

    std::string index = "<body><h1>Modern</h1>";
    for (const auto& [name, body] : kConstructs) {
        // Each construct page is "/c/NAME.html", stored without the leading slash and linked from
        // the index relatively as "c/NAME.html".
        const std::string path = std::string("/c/") + name + ".html";
        page(path, path.substr(1), std::string("<body><h1>") + name + "</h1>" + body);
        index += "<a href=\"c/" + std::string(name) + ".html\">" + name + "</a>\r\n";
    }
    index +=
        "<a href=\"c/all.html\">all</a><a href=\"company/about\">about</a>"
        "<a href=\"archive.php\">archive</a></body>";
    // The index is written after the loop so that it links every construct page, then the
    // all-in-one page and the two pages outside /c/.
    page("/index.html", "index.html", index);
    page("/c/all.html", "c/all.html", kAllInOne);
    page("/c/refreshed.html", "c/refreshed.html", "<body>refreshed</body>");
    // The entities page links this page with "&amp;", which decodes to the recorded address.
    page("/list.php?a=1&b=2", "list.php", "<body>list</body>");
    site.Pages.push_back("/list.php");  // the image button's form
    // Extensionless pages, one linking up and one beside it.
    page("/company/about", "company/about",
         "<body><img src=\"../img/about.png\"><a href=\"team\">team</a></body>");
    // team and about link each other by bare names, so they resolve within the same folder.
    page("/company/team", "company/team", "<body><a href=\"about\">about</a></body>");
    // Query pagination on a script page: nginx serves the one file for every query.
    page("/archive.php", "archive.php",
         "<body><a href=\"?page=2\">2</a><a href=\"?page=3\">3</a></body>");
    // archive.php's relative "?page=2" and "?page=3" links resolve to these addresses, which are
    // served by the same file.
    site.Pages.push_back("/archive.php?page=2");
    site.Pages.push_back("/archive.php?page=3");

    // The sheet chain: site.css imports base.css as a quoted string, base.css imports fonts.css
    // with a query through url("..."), and fonts.css points at the font. Each step resolves from
    // the sheet's own folder, /css/.
    write("css/site.css",
          "@import \"base.css\";\r\nbody { background: url(../img/bg.png) }\r\n"
          ".hero { background-image: image-set(\"../img/hero-1x.png\" 1x, "
          "url(../img/hero-2x.png) 2x) }\r\n");
    write("css/base.css", "@import url(\"fonts.css?family=f\");\r\n");
    write("css/fonts.css",
          "@font-face { font-family: f; src: url(../fonts/f.woff2) format(\"woff2\") }\r\n");
    write("site.webmanifest", "{\"name\": \"modern\"}\r\n");
    write("media/captions.vtt", "WEBVTT\r\n");
    // site.css and fonts.css are listed with the queries they are linked by.
    site.Resources = {"/css/site.css?v=2", "/css/base.css", "/css/fonts.css?family=f",
                      "/site.webmanifest", "/media/captions.vtt"};
    for (const char* file :
         {"fonts/f.woff2",    "fonts/pre.woff2",   "img/bg.png",      "img/hero-1x.png",
          "img/hero-2x.png",  "media/clip.mp4",    "media/sound.ogg", "img/poster.jpg",
          "img/svg-href.png", "img/svg-xlink.png", "img/icons.svg",   "img/entity.png",
          "img/styled.png",   "media/movie.svg",   "media/anim.svg",  "img/button.png",
          "img/body-bg.png",  "img/favicon.ico",   "img/set1.png",    "img/set2.png",
          "img/pic.webp",     "img/pic.png",       "img/pic-2x.png",  "assets/based.png",
          "img/about.png"}) {
        // Each binary file gets the same eight-byte header followed by its own path, so no two
        // files have the same content.
        write(file, std::string("\x89PNG\r\n\x1a\n", 8) + file);
        site.Resources.push_back(std::string("/") + file);
    }
    // nginx's default_type applies to files whose extension it does not map, so the extensionless
    // files under /company/ are served as HTML.
    site.NginxExtra = "location /company/ { default_type text/html; }\n";
    return site;
}

}  // namespace testsupport
