/*
 * Lays out three small modal forms in code: a size rule for one file extension, a single line of
 * text, and a link file with an optional base URL. Every widget gets an object name. An optional
 * translator installed through SetSmallDialogTranslator receives each form and its message list to
 * re-text it by those names. Each form has a free function (EditSizeRule, EditItem, AskLinkFile)
 * that fills it and runs it through TDialogs::Exec. That function writes values back to the
 * caller's arguments only when the form is accepted and the input passes its checks.
 */
#include "gui/smalldialogs.h"

#include <filesystem>
#include <system_error>
#include <utility>

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "app/i18n.h"
#include "core/text.h"
#include "gui/dialogs.h"
#include "gui/qtext.h"

namespace gui {

namespace {

// The translator is a function-local static, so it exists on first use regardless of static
// initialization order, and it stays empty until one is installed.
TSmallDialogTranslator& Translator() {
    static TSmallDialogTranslator translator;
    return translator;
}

// Does nothing while no translator is set. ml may be null, as it is for the link-file form.
void Translate(QDialog& dialog, core::TMsgLanguage* ml) {
    if (Translator()) {
        Translator()(dialog, ml);
    }
}

template <typename T>
T* Named(T* widget, const char* name) {
    widget->setObjectName(QLatin1String(name));
    return widget;
}

QLabel* NewLabel(QWidget* parent, const char* name, const char* text) {
    auto* label = Named(new QLabel(QLatin1String(text), parent), name);
    // Plain text format keeps label texts, translated ones included, from being read as rich text.
    label->setTextFormat(Qt::PlainText);
    return label;
}

// "OK" closes through `accept` (which may refuse), "Cancel" rejects. OK is the default button, so
// Enter anywhere in the form acts as OK; Esc rejects as in every QDialog.
QHBoxLayout* OkCancel(QDialog* dialog, QPushButton*& ok, QPushButton*& cancel, const char* okText,
                      const std::function<void()>& accept) {
    // The buttons carry the same object names in every form, so a translator finds them the same
    // way each time.
    ok = Named(new QPushButton(QLatin1String(okText), dialog), "SpeedButton1");
    cancel = Named(new QPushButton(QStringLiteral("Cancel"), dialog), "SpeedButton2");
    ok->setDefault(true);
    ok->setAutoDefault(true);
    // Cancel never becomes the default when it takes the focus, so Enter stays bound to OK.
    cancel->setAutoDefault(false);
    QObject::connect(ok, &QPushButton::clicked, dialog, accept);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(ok);
    row->addWidget(cancel);
    return row;
}

// A size in kB: the up-down and its edit of at most 5 characters.
QSpinBox* NewSizeBox(QWidget* parent, const char* upDown, const char* edit, QLineEdit*& text) {
    auto* box = Named(new QSpinBox(parent), upDown);
    // 32000 has five digits, which is why the edit below accepts five characters. The spin box's
    // inner line edit is found as its child and used directly.
    box->setRange(0, 32000);
    box->setValue(0);
    text = box->findChild<QLineEdit*>();
    text->setObjectName(QLatin1String(edit));
    text->setMaxLength(5);
    return box;
}

}  // namespace

void SetSmallDialogTranslator(TSmallDialogTranslator translator) {
    // Replaces any earlier translator; forms built or translated afterwards use the new one.
    Translator() = std::move(translator);
}

// -- T_Sizer

T_Sizer::T_Sizer(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("T_Sizer"));
    setWindowTitle(QStringLiteral("Size Constraints"));
    ml.Items = app::DefaultSizerMl();
    Label2 = NewLabel(this, "Label2", "File extension :");
    eXt = Named(new QLineEdit(this), "eXt");
    cb2 = Named(new QCheckBox(QStringLiteral("Load File"), this), "cb2");
    cb1 = Named(new QCheckBox(QStringLiteral("Check size"), this), "cb1");
    Label1 = NewLabel(this, "Label1", "Min size (kB)");
    udMin = NewSizeBox(this, "udMin", "eMin", eMin);
    Label3 = NewLabel(this, "Label3", "Max size (kB)");
    udMax = NewSizeBox(this, "udMax", "emax", emax);
    // Both check boxes re-run cbClick, though only cb1's state decides what gets enabled.
    connect(cb1, &QCheckBox::clicked, this, [this] { cbClick(); });
    connect(cb2, &QCheckBox::clicked, this, [this] { cbClick(); });

    auto* grid = new QGridLayout;
    grid->addWidget(Label2, 0, 0);
    grid->addWidget(eXt, 0, 1);
    grid->addWidget(cb2, 1, 0, 1, 2);
    grid->addWidget(cb1, 2, 0, 1, 2);
    grid->addWidget(Label1, 3, 0);
    grid->addWidget(udMin, 3, 1);
    grid->addWidget(Label3, 4, 0);
    grid->addWidget(udMax, 4, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(
        OkCancel(this, SpeedButton1, SpeedButton2, "Ok", [this] { SpeedButton1Click(); }));
    // The form is fixed at its layout's size hint, so it cannot be resized.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    eXt->setFocus();
    // Translation runs last, after every widget has its name and default text.
    Translate(*this, &ml);
}

void T_Sizer::Show(const std::string& extension, const core::TSizerObj& rule) {
    eXt->setText(ToQ(extension));
    cb1->setChecked(rule.CheckSize);
    cb2->setChecked(rule.LoadFile);
    udMin->setValue(rule.MinKB);
    udMax->setValue(rule.MaxKB);
    // cbClick runs last so the size fields' enabled state matches the rule's CheckSize. Values
    // outside 0 to 32000 are clamped by the spin boxes.
    cbClick();
}

void T_Sizer::Take(std::string& extension, core::TSizerObj& rule) const {
    extension = FromQ(eXt->text());
    rule.CheckSize = cb1->isChecked();
    rule.LoadFile = cb2->isChecked();
    rule.MinKB = udMin->value();
    rule.MaxKB = udMax->value();
}

void T_Sizer::cbClick() {
    const bool on = cb1->isChecked();
    for (QWidget* w : {static_cast<QWidget*>(eMin), static_cast<QWidget*>(emax),
                       static_cast<QWidget*>(udMin), static_cast<QWidget*>(udMax)}) {
        w->setEnabled(on);
    }
}

void T_Sizer::SpeedButton1Click() {
    // A blank or all-space extension is refused, and focus returns to the field.
    if (core::Trim(FromQ(eXt->text())).empty()) {
        TDialogs::Error(this, ToQ(ml.Item(1)), ToQ(ml.Item(0)));
        eXt->setFocus();
        return;
    }
    // The values the up-downs hold, whatever is half-typed in their edits.
    udMin->interpretText();
    udMax->interpretText();
    // A zero bound is an open one.
    if (cb1->isChecked() && udMin->value() >= 1 && udMax->value() >= 1 &&
        udMax->value() < udMin->value()) {
        TDialogs::Error(this, ToQ(ml.Item(1)), ToQ(ml.Item(2)));
        return;
    }
    accept();
}

bool EditSizeRule(QWidget* parent, std::string& extension, core::TSizerObj& rule) {
    T_Sizer form(parent);
    form.Show(extension, rule);
    // The translator runs a second time, after the rule's values are in the fields.
    Translate(form, &form.ml);
    // Only an accepted form writes back; on cancel, extension and rule keep their old values.
    if (TDialogs::Exec(form) != QDialog::Accepted) {
        return false;
    }
    form.Take(extension, rule);
    return true;
}

// -- T_FIQ

T_FIQ::T_FIQ(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("T_FIQ"));
    setWindowTitle(QStringLiteral("Item"));
    ml.Items = app::DefaultFiqMl();
    Label1 = NewLabel(this, "Label1", "Enter here");
    eItem = Named(new QLineEdit(this), "eItem");
    eItem->setMinimumWidth(240);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Label1);
    layout->addWidget(eItem);
    layout->addLayout(OkCancel(this, SpeedButton1, SpeedButton2, "OK", [this] { accept(); }));
    layout->setSizeConstraint(QLayout::SetFixedSize);
    eItem->setFocus();
    Translate(*this, &ml);
}

bool EditItem(QWidget* parent, int captionIndex, std::string& text) {
    T_FIQ form(parent);
    // The translator runs before the title is set, so a captionIndex from 0 to 3 takes its title
    // from the message list, and any other value keeps the translated default.
    Translate(form, &form.ml);
    if (captionIndex >= 0 && captionIndex <= 3) {
        form.setWindowTitle(ToQ(form.ml.Item(static_cast<std::size_t>(captionIndex))));
    }
    form.eItem->setText(ToQ(text));
    form.eItem->selectAll();
    if (TDialogs::Exec(form) != QDialog::Accepted) {
        return false;
    }
    const std::string typed(core::Trim(FromQ(form.eItem->text())));
    // Text that is empty after trimming returns false and leaves text untouched, even when OK was
    // pressed.
    if (typed.empty()) {
        return false;
    }
    text = typed;
    return true;
}

// -- T_BaseHrf

T_BaseHrf::T_BaseHrf(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("T_BaseHrf"));
    setWindowTitle(QStringLiteral("Load Links From File"));
    OpenTitle = QStringLiteral("Choise file to load");
    OpenFilter =
        QStringLiteral("All files (*);;Html files (*.html);;Htm files (*.htm);;Text files (*.txt)");
    Label2 = NewLabel(this, "Label2", "File name");
    eFN = Named(new QLineEdit(this), "eFN");
    eFN->setMinimumWidth(300);
    sbFN = Named(new QPushButton(QStringLiteral("..."), this), "sbFN");
    sbFN->setAutoDefault(false);
    sbFN->setFixedWidth(sbFN->fontMetrics().horizontalAdvance(QStringLiteral("...")) + 24);
    Label1 = NewLabel(this, "Label1", "Base URL");
    eBH = Named(new QLineEdit(this), "eBH");
    eBH->setPlaceholderText(QStringLiteral("http://www.example.com/"));
    connect(sbFN, &QPushButton::clicked, this, [this] { sbFNClick(); });

    auto* grid = new QGridLayout;
    grid->addWidget(Label2, 0, 0);
    grid->addWidget(eFN, 0, 1);
    grid->addWidget(sbFN, 0, 2);
    grid->addWidget(Label1, 1, 0);
    grid->addWidget(eBH, 1, 1, 1, 2);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(OkCancel(this, SpeedButton1, SpeedButton2, "OK", [this] { accept(); }));
    layout->setSizeConstraint(QLayout::SetFixedSize);
    eFN->setFocus();
    // No message list is passed, so the translator gets null for this form.
    Translate(*this, nullptr);
}

void T_BaseHrf::sbFNClick() {
    const QString chosen =
        TDialogs::OpenFileName(this, OpenTitle, eFN->text(), OpenFilter, QString());
    // Cancelling the file chooser leaves the typed name in place.
    if (!chosen.isEmpty()) {
        eFN->setText(chosen);
    }
}

bool AskLinkFile(QWidget* parent, std::string& fileName, std::string& baseUrl) {
    T_BaseHrf form(parent);
    form.eFN->setText(ToQ(fileName));
    form.eBH->setText(ToQ(baseUrl));
    Translate(form, nullptr);
    if (TDialogs::Exec(form) != QDialog::Accepted) {
        return false;
    }
    const std::string name(core::Trim(FromQ(form.eFN->text())));
    // Passing ec makes the file system calls report errors instead of throwing. A name that is
    // empty, missing, a folder, or cannot be queried returns false, with both arguments left
    // unchanged.
    std::error_code ec;
    // A folder is no list of links.
    if (name.empty() || !std::filesystem::exists(name, ec) ||
        std::filesystem::is_directory(name, ec)) {
        return false;
    }
    fileName = name;
    baseUrl = std::string(core::Trim(FromQ(form.eBH->text())));
    if (!baseUrl.empty() && baseUrl.back() != '/') {
        baseUrl += '/';
    }
    return true;
}

}  // namespace gui
