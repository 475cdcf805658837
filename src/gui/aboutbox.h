#pragma once

// The about box: the program's name, version and the maker's web address. A click on the
// address opens it in the desktop's browser.

#include <QDialog>

namespace gui {

// The maker's pages, opened by the about box, Support and the maker's menu entry.
extern const char* const kHomePage;
extern const char* const kSupportPage;

class TAboutBox final : public QDialog {
    Q_OBJECT

public:
    explicit TAboutBox(QWidget* parent = nullptr);
};

// Opens a web address; a failed launch says "No Internet connection..".
void OpenWebPage(QWidget* parent, const QString& url);

}  // namespace gui
