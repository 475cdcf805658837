/*
 * Builds a fixed-size, frameless tool window with a busy cursor, a thin border and a bold, centred
 * "Please, wait..." label, and places it at the centre of the primary screen. All setup happens in
 * the constructor; showing and hiding it is left to the caller.
 */
#include "gui/waitbox.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>

namespace gui {

TWaitBox::TWaitBox(QWidget* parent) : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint) {
    setObjectName(QStringLiteral("Twait"));
    setWindowTitle(QStringLiteral("Wait"));
    setFixedSize(230, 59);
    setCursor(Qt::WaitCursor);
    auto* label = new QLabel(QStringLiteral("Please, wait..."), this);
    label->setObjectName(QStringLiteral("Label1"));
    label->setAlignment(Qt::AlignCenter);
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label);
    // In Qt style sheets a namespaced class is written with "--" in place of "::", so this rule
    // matches only this class.
    setStyleSheet(QStringLiteral("gui--TWaitBox { border: 1px solid palette(mid); }"));
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        // The screen's centre minus the widget's own centre gives the top-left corner. This
        // depends on the fixed size set above.
        move(screen->geometry().center() - rect().center());
    }
}

}  // namespace gui
