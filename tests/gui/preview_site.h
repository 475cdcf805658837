/*
 * Writes a three-page static site into a folder and draws its pictures with Qt. Each page links
 * one shared style sheet, a logo and the same navigation bar, and the sheet draws a header band
 * picture. WritePreviewSite writes the pages and the sheet, then calls WritePicture once for each
 * of the three PNG files. The two top-level page titles are exported so tests can match what a
 * preview shows against the page it came from.
 */
#pragma once

// A small site that looks like one: pages with a style sheet, a header picture drawn by the
// sheet and pictures in the pages, for the preview's tests and screenshots. Served from "/" by
// any static server.

#include <filesystem>
#include <string>

#include <QColor>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QString>

#include "support/tempdir.h"

namespace testsupport {

// Creates any missing parent folders, then fills a w by h RGB image with a gradient running corner
// to corner from `from` to `to`. It then draws half-transparent white stripes, 3 pixels wide and
// 24 pixels apart, and saves the image as PNG under the path given.
inline void WritePicture(const std::filesystem::path& file, int w, int h, QColor from, QColor to) {
    std::filesystem::create_directories(file.parent_path());
    QImage image(w, h, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, w, h);
    gradient.setColorAt(0, from);
    gradient.setColorAt(1, to);
    painter.fillRect(image.rect(), gradient);
    painter.setPen(QPen(QColor(255, 255, 255, 160), 3));
    // Each stripe rises h pixels over h pixels across, so starting x at -h lets the first stripes
    // begin left of the image and still cover its bottom-left corner.
    for (int x = -h; x < w; x += 24) {
        painter.drawLine(x, h, x + h, 0);
    }
    painter.end();
    image.save(QString::fromStdString(file.string()), "PNG");
}

// The page titles, by path.
inline constexpr const char* kPreviewHomeTitle = "Riverside Garden Club";
inline constexpr const char* kPreviewAboutTitle = "About the club";

inline void WritePreviewSite(const std::filesystem::path& root) {
    // `prefix` is the way from a page back to the site root: "" for the top-level pages and "../"
    // for news/index.html. With it, the sheet, the logo and all three navigation links resolve
    // from either depth. Every line ends in CRLF.
    const auto page = [&](const std::string& path, const std::string& title,
                          const std::string& prefix, const std::string& body) {
        WriteFileBytes(root / path,
                       "<!DOCTYPE html>\r\n<html><head><meta charset=\"utf-8\"><title>" + title +
                           "</title>\r\n<link rel=\"stylesheet\" href=\"" + prefix +
                           "css/site.css\"></head>\r\n<body><header><img src=\"" + prefix +
                           "img/logo.png\" alt=\"\"><h1>" + title +
                           "</h1></header>\r\n<nav><a href=\"" + prefix +
                           "index.html\">Home</a> <a href=\"" + prefix +
                           "about.html\">About</a> <a href=\"" + prefix +
                           "news/\">News</a></nav>\r\n<main>" + body +
                           "</main>\r\n<footer>Stored for offline reading</footer></body></html>"
                           "\r\n");
    };
    // The home page shows beds.png inline and links to the news folder and the about page. That
    // gives a crawl of "/" every page and every picture.
    page("index.html", kPreviewHomeTitle, "",
         "<p>Welcome to the club's pages. We meet every Saturday by the old mill.</p>"
         "<figure><img src=\"img/beds.png\" alt=\"\"><figcaption>The raised beds in June"
         "</figcaption></figure><p>Read the <a href=\"news/\">news</a> or learn "
         "<a href=\"about.html\">about us</a>.</p>");
    page("about.html", kPreviewAboutTitle, "",
         "<p>Founded by neighbours who wanted more tomatoes.</p>"
         "<img src=\"img/beds.png\" alt=\"\">");
    page("news/index.html", "News", "../", "<ul><li>Seed swap on Sunday</li></ul>");
    // The header background is url(../img/band.png), which is resolved against the sheet's own
    // folder css/. It therefore reaches img/band.png at the root, a picture that only the sheet
    // references.
    WriteFileBytes(root / "css/site.css",
                   "body { margin: 0; font-family: sans-serif; background: #f4f1e8; "
                   "color: #2d3a2e; }\r\n"
                   "header { background: url(../img/band.png) repeat-x; color: white; "
                   "padding: 16px; display: flex; align-items: center; gap: 16px; }\r\n"
                   "header h1 { margin: 0; font-size: 26px; }\r\n"
                   "nav { background: #2d5a27; padding: 8px 16px; }\r\n"
                   "nav a { color: #ffe9a8; margin-right: 18px; font-weight: bold; }\r\n"
                   "main { padding: 8px 16px; } figure { margin: 0; }\r\n"
                   "figcaption { font-style: italic; color: #6b5d3f; }\r\n"
                   "footer { border-top: 3px solid #2d5a27; padding: 8px 16px; "
                   "color: #6b5d3f; }\r\n");
    // Three sizes: a square logo, a narrow band that repeats across the header, and a wider
    // content picture used by two pages.
    WritePicture(root / "img/logo.png", 56, 56, QColor(250, 200, 60), QColor(200, 80, 40));
    WritePicture(root / "img/band.png", 48, 96, QColor(45, 110, 50), QColor(20, 60, 30));
    WritePicture(root / "img/beds.png", 260, 120, QColor(120, 180, 70), QColor(90, 60, 30));
}

}  // namespace testsupport
