#pragma once

// The window's pictures: toolbar and menu icons from the desktop's icon theme with built-in
// fallbacks, the site tree's node icons, the layout buttons' small plans of the window, and the
// program's own icon. All are drawn at logical sizes, so they stay sharp on high-DPI screens.

#include <QIcon>
#include <QString>

namespace gui {

// The theme icon `name`, else the style's picture `fallback` (a QStyle::StandardPixmap).
QIcon ThemeIcon(const QString& name, int fallback);

// The site tree's icon kinds: host, folder, loaded, not yet loaded, failed.
enum class TNodeIcon { Host = 1, Folder = 2, Loaded = 3, Pending = 4, Failed = 5 };
QIcon NodeIcon(TNodeIcon kind);

// A plan of layout 1..8: which panels it shows.
QIcon LayoutIcon(int preset);

QIcon ProgramIcon();

}  // namespace gui
