#include "gui/aboutbox.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "gui/dialogs.h"
#include "gui/icons.h"

#ifndef BRANNOCK_VERSION
#define BRANNOCK_VERSION "0.1"
#endif

namespace gui {

const char* const kHomePage = "https://brannock.example.org/";
const char* const kSupportPage = "https://brannock.example.org/support";

void OpenWebPage(QWidget* parent, const QString& url) {
    if (!TOpener::Open(QUrl(url))) {
        TDialogs::Error(parent, QStringLiteral("Error"),
                        QStringLiteral("No Internet connection.."));
    }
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
    auto* web =
        new QLabel(QStringLiteral("<a href=\"%1\">%1</a>").arg(QLatin1String(kHomePage)), this);
    web->setObjectName(QStringLiteral("WebAddress"));
    web->setTextFormat(Qt::RichText);
    web->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    connect(web, &QLabel::linkActivated, this,
            [this](const QString& link) { OpenWebPage(this, link); });
    connect(picture, &QPushButton::clicked, this,
            [this] { OpenWebPage(this, QLatin1String(kHomePage)); });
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
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

}  // namespace gui
