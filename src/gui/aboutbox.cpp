/*
 * Builds the About dialog and the helpers that open the shipped user guide or another URL.
 * GuideUrl looks up guide/index.html among the shipped files and turns it into a file URL, with an
 * optional section as its fragment; an empty URL means the guide is not installed. OpenGuide and
 * OpenWebPage report failures in error dialogs. The dialog uses GuideUrl for its link label and
 * sends both that link and the icon button through these helpers.
 */
#include "gui/aboutbox.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/appfiles.h"
#include "gui/dialogs.h"
#include "gui/icons.h"
#include "gui/qtext.h"

#ifndef BRANNOCK_VERSION
// Used only when the build defines no version; the label shows whatever text the macro expands to.
#define BRANNOCK_VERSION "0.1"
#endif

namespace gui {

// For example, section "install" gives the guide's file URL ending in #install, while an empty
// section adds no fragment.
QUrl GuideUrl(const QString& section) {
    const std::string guide = core::FindShippedFile("guide/index.html");
    if (guide.empty()) {
        return {};
    }
    QUrl url = QUrl::fromLocalFile(ToQ(guide));
    if (!section.isEmpty()) {
        url.setFragment(section);
    }
    return url;
}

// Every failed open gets the same connection message, even for a local guide file.
void OpenWebPage(QWidget* parent, const QUrl& url) {
    if (!TOpener::Open(url)) {
        TDialogs::Error(parent, QStringLiteral("Error"),
                        QStringLiteral("No Internet connection.."));
    }
}

void OpenGuide(QWidget* parent, const QString& section) {
    const QUrl url = GuideUrl(section);
    if (url.isEmpty()) {
        TDialogs::Error(parent, QStringLiteral("Error"),
                        QStringLiteral("The user guide is not installed (guide/index.html)."));
        return;
    }
    OpenWebPage(parent, url);
}

TAboutBox::TAboutBox(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("TAboutBox"));
    setWindowTitle(QStringLiteral("About Brannock"));
    auto* picture = new QPushButton(this);
    picture->setObjectName(QStringLiteral("ProgramIcon"));
    picture->setFlat(true);
    picture->setIcon(ProgramIcon());
    picture->setIconSize(QSize(64, 64));
    picture->setCursor(Qt::PointingHandCursor);
    auto* name = new QLabel(QStringLiteral("Brannock"), this);
    name->setObjectName(QStringLiteral("ProductName"));
    QFont big = name->font();
    big.setPointSizeF(big.pointSizeF() * 1.6);
    big.setBold(true);
    name->setFont(big);
    auto* version =
        new QLabel(QStringLiteral("Version %1").arg(QStringLiteral(BRANNOCK_VERSION)), this);
    version->setObjectName(QStringLiteral("Version"));
    auto* what = new QLabel(QStringLiteral("Downloads whole websites for offline viewing."), this);
    what->setObjectName(QStringLiteral("Comments"));
    // An empty result switches the label to plain text with no link.
    const QUrl home = GuideUrl();
    auto* web = new QLabel(this);
    web->setObjectName(QStringLiteral("WebAddress"));
    if (home.isEmpty()) {
        web->setTextFormat(Qt::PlainText);
        web->setText(QStringLiteral("The user guide is not installed."));
    } else {
        web->setTextFormat(Qt::RichText);
        // The href holds the fully encoded URL so that QUrl(link) in the handler can rebuild it.
        // The visible text is escaped so the rich-text label shows the path as written.
        web->setText(QStringLiteral("<a href=\"%1\">%2</a>")
                         .arg(home.toString(QUrl::FullyEncoded),
                              home.toDisplayString(QUrl::PreferLocalFile).toHtmlEscaped()));
        web->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    }
    // Connected even for the plain-text label, where no link can be activated.
    connect(web, &QLabel::linkActivated, this,
            [this](const QString& link) { OpenWebPage(this, QUrl(link)); });
    connect(picture, &QPushButton::clicked, this, [this] { OpenGuide(this); });
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

    auto* text = new QVBoxLayout;
    text->addWidget(name);
    text->addWidget(version);
    text->addSpacing(6);
    text->addWidget(what);
    text->addWidget(web);
    auto* top = new QHBoxLayout;
    top->addWidget(picture, 0, Qt::AlignTop);
    top->addSpacing(12);
    top->addLayout(text, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addSpacing(8);
    layout->addWidget(buttons);
    // Fixes the dialog at its layout's size hint, so it cannot be resized.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

}  // namespace gui
