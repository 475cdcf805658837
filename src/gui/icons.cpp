/*
 * Paints the window's icons in code with QPainter; only ThemeIcon looks pictures up in the icon
 * theme or style. The helpers draw a page, a folder and a globe on Canvas, a transparent pixmap
 * twice its logical size with device pixel ratio 2, so coordinates are in logical units. NodeIcon
 * builds one icon per tree state once and keeps it in a function-local static. LayoutIcon draws a
 * plan of a layout from app::ComputeLayout. ProgramIcon paints one pixmap per size on a 64-unit
 * grid.
 */
#include "gui/icons.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QStyle>

#include "app/layout.h"

namespace gui {

namespace {

// Canvas(16) is a 32x32 pixmap painted in 16x16 logical units, so a 1-unit line covers two
// physical pixels.
QPixmap Canvas(int size) {
    QPixmap pm(size * 2, size * 2);
    pm.setDevicePixelRatio(2.0);
    pm.fill(Qt::transparent);
    return pm;
}

// A sheet of paper with a folded corner and a coloured mark.
QIcon Page(const QColor& mark, bool hollow) {
    QPixmap pm = Canvas(16);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath sheet;
    // The .5 coordinates centre 1-unit lines on pixel boundaries. At ratio 2, a line at 1.5 covers
    // physical pixels 2 to 4 exactly, so it stays crisp.
    sheet.moveTo(3.5, 1.5);
    sheet.lineTo(10, 1.5);
    sheet.lineTo(13.5, 5);
    sheet.lineTo(13.5, 14.5);
    sheet.lineTo(3.5, 14.5);
    sheet.closeSubpath();
    p.setPen(QPen(QColor(110, 110, 110), 1));
    // The hollow variant gets a slightly grey sheet, which with its grey mark sets a pending page
    // apart.
    p.setBrush(hollow ? QColor(248, 248, 248) : QColor(255, 255, 255));
    p.drawPath(sheet);
    // These two lines draw the folded corner's crease, from the top edge down and across to the
    // right edge.
    p.drawLine(QPointF(10, 1.5), QPointF(10, 5));
    p.drawLine(QPointF(10, 5), QPointF(13.5, 5));
    p.setPen(Qt::NoPen);
    p.setBrush(mark);
    // The state mark is a filled disc of radius 3 on the lower middle of the sheet.
    p.drawEllipse(QPointF(8.5, 10), 3, 3);
    return QIcon(pm);
}

QIcon Folder() {
    QPixmap pm = Canvas(16);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(176, 132, 38), 1));
    p.setBrush(QColor(241, 196, 83));
    QPainterPath tab;
    tab.moveTo(1.5, 3.5);
    tab.lineTo(6, 3.5);
    tab.lineTo(7.5, 5);
    tab.lineTo(14.5, 5);
    tab.lineTo(14.5, 13.5);
    tab.lineTo(1.5, 13.5);
    tab.closeSubpath();
    p.drawPath(tab);
    p.setBrush(QColor(250, 214, 120));
    // A lighter front flap is drawn over the lower part of the tabbed back.
    p.drawRect(QRectF(1.5, 6.5, 13, 7));
    return QIcon(pm);
}

QIcon Globe() {
    QPixmap pm = Canvas(16);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(31, 95, 160), 1.2));
    p.setBrush(QColor(120, 180, 235));
    p.drawEllipse(QPointF(8, 8), 6.3, 6.3);
    p.setBrush(Qt::NoBrush);
    // A narrow ellipse makes the meridians; the three lines after it are the equator and two
    // parallels.
    p.drawEllipse(QPointF(8, 8), 2.8, 6.3);
    p.drawLine(QPointF(1.8, 8), QPointF(14.2, 8));
    p.drawLine(QPointF(3, 4.8), QPointF(13, 4.8));
    p.drawLine(QPointF(3, 11.2), QPointF(13, 11.2));
    return QIcon(pm);
}

}  // namespace

// `fallback` is cast to QStyle::StandardPixmap. QIcon::fromTheme returns the style picture when
// the theme has no icon of that name.
QIcon ThemeIcon(const QString& name, int fallback) {
    const QIcon fromStyle =
        QApplication::style()->standardIcon(static_cast<QStyle::StandardPixmap>(fallback));
    return QIcon::fromTheme(name, fromStyle);
}

// Each icon is painted on first request and reused afterwards. Painting pixmaps needs a running
// QGuiApplication, so the first call has to come after it exists.
QIcon NodeIcon(TNodeIcon kind) {
    switch (kind) {
        case TNodeIcon::Host: {
            static const QIcon host = Globe();
            return host;
        }
        case TNodeIcon::Folder: {
            static const QIcon folder = Folder();
            return folder;
        }
        case TNodeIcon::Loaded: {
            static const QIcon loaded = Page(QColor(46, 160, 67), false);
            return loaded;
        }
        case TNodeIcon::Failed: {
            static const QIcon failed = Page(QColor(207, 34, 46), false);
            return failed;
        }
        // Pending leaves the switch, as does any value outside the enum; both get the grey hollow
        // page.
        case TNodeIcon::Pending:
            break;
    }
    static const QIcon pending = Page(QColor(190, 190, 190), true);
    return pending;
}

QIcon LayoutIcon(int preset) {
    // The mask has the nine low bits set. ViewMenuMask returns that value when all nine view items
    // are checked, so the plan does not depend on the window's current menu marks.
    const app::TLayout l = app::ComputeLayout(preset, 0x1ff);
    QPixmap pm = Canvas(24);
    QPainter p(&pm);
    const QColor frame(80, 80, 80);
    const QColor left(120, 170, 220);
    const QColor url(250, 214, 120);
    const QColor right(235, 235, 235);
    const QColor bottom(150, 200, 150);
    // A 20x18 area inside the 24-unit canvas, leaving a margin for the frame.
    const QRectF all(2, 3, 20, 18);
    p.fillRect(all, Qt::white);
    // The downloads strip takes 4 of the 18 units at the bottom; the panels share the rest.
    const double bottomH = l.BottomVisible ? 4 : 0;
    const QRectF work(all.left(), all.top(), all.width(), all.height() - bottomH);
    double leftW = 0;
    if (l.LeftVisible) {
        // The left column is 8 of 20 units wide unless it fills the plan or no right panel is
        // shown.
        leftW = l.LeftFills || !l.RightVisible ? work.width() : 8;
        const QRectF lr(work.left(), work.top(), leftW, work.height());
        // With both the start list and the site map shown, the list takes the top 5 units of the
        // column.
        if (l.UrlListVisible && l.SiteMapVisible) {
            p.fillRect(QRectF(lr.left(), lr.top(), lr.width(), 5), url);
            p.fillRect(QRectF(lr.left(), lr.top() + 5, lr.width(), lr.height() - 5), left);
        } else if (l.UrlListVisible) {
            p.fillRect(lr, url);
        } else {
            p.fillRect(lr, left);
        }
    }
    if (l.RightVisible) {
        const QRectF rr(work.left() + leftW, work.top(), work.width() - leftW, work.height());
        p.fillRect(rr, right);
        // The browser's own toolbar and status line, when the layout shows them.
        if (l.BrowserToolbarsVisible) {
            p.fillRect(QRectF(rr.left(), rr.top(), rr.width(), 2.5), QColor(150, 150, 150));
        }
        if (l.BrowserStatusVisible) {
            p.fillRect(QRectF(rr.left(), rr.bottom() - 2, rr.width(), 2), QColor(190, 190, 190));
        }
    }
    if (l.BottomVisible) {
        p.fillRect(QRectF(all.left(), work.bottom(), all.width(), bottomH), bottom);
    }
    p.setPen(QPen(frame, 1));
    // The divider between the columns is drawn only when both columns exist.
    if (l.LeftVisible && l.RightVisible) {
        p.drawLine(QPointF(work.left() + leftW, work.top()),
                   QPointF(work.left() + leftW, work.bottom()));
    }
    if (l.BottomVisible) {
        p.drawLine(QPointF(all.left(), work.bottom()), QPointF(all.right(), work.bottom()));
    }
    p.setBrush(Qt::NoBrush);
    // The frame is drawn last, so it lies on top of the fills.
    p.drawRect(all);
    return QIcon(pm);
}

QIcon ProgramIcon() {
    QIcon icon;
    for (const int size : {16, 24, 32, 48, 64, 128}) {
        QPixmap pm(size, size);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        // Drawing uses a 64-unit grid scaled to each size; for the 16-pixel icon the scale is
        // 0.25, so the 56-unit square becomes 14 pixels.
        p.scale(size / 64.0, size / 64.0);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(31, 95, 160));
        p.drawRoundedRect(QRectF(4, 4, 56, 56), 12, 12);
        p.setBrush(QColor(255, 255, 255));
        // A downward arrow into a tray: a site taken home.
        QPainterPath arrow;
        arrow.moveTo(26, 12);
        arrow.lineTo(38, 12);
        arrow.lineTo(38, 30);
        arrow.lineTo(47, 30);
        arrow.lineTo(32, 45);
        arrow.lineTo(17, 30);
        arrow.lineTo(26, 30);
        arrow.closeSubpath();
        p.drawPath(arrow);
        // The tray under the arrow's point.
        p.drawRect(QRectF(14, 48, 36, 5));
        // Painting has to end before the pixmap is handed to the icon.
        p.end();
        icon.addPixmap(pm);
    }
    return icon;
}

}  // namespace gui
