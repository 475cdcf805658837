#pragma once

// The about box: the program's name, version and the address of its pages. Brannock has no
// web site: its pages are the user guide it ships, opened in the desktop's browser.

#include <QDialog>
#include <QUrl>

namespace gui {

// The user guide's address, at a section when `section` is given; empty when the guide is
// not installed.
QUrl GuideUrl(const QString& section = QString());

class TAboutBox final : public QDialog {
    Q_OBJECT

public:
    explicit TAboutBox(QWidget* parent = nullptr);
};

// Opens an address in the desktop's browser; a failed launch says "No Internet connection..".
void OpenWebPage(QWidget* parent, const QUrl& url);
// Opens the user guide (at a section); a guide that is not installed is said so.
void OpenGuide(QWidget* parent, const QString& section = QString());

}  // namespace gui
