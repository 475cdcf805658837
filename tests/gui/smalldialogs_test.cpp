/*
 * Tests the size-rule, item and link-file dialogs by driving their widgets while they are open,
 * then checking the entry function's result, its out-parameters and the message boxes that
 * gui::TDialogs recorded. Each test passes OnDialog a callback that fills fields and presses keys
 * or buttons, then calls the gui function that shows the dialog. The fixture resets the recorded
 * dialogs before and after each test and clears the translator, so neither leaks into the next
 * test. Table-driven tests also reset at the start of every case, so only that case's boxes are
 * seen.
 */
#include "gui/smalldialogs.h"

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include "gui/dialogs.h"

#include "on_dialog.h"
#include "support/tempdir.h"

namespace testsupport {
namespace {

// Sends a real Return key press, so the test goes through the dialog's own keyboard handling
// rather than clicking a button.
void PressEnter(QWidget* w) {
    QTest::keyClick(w, Qt::Key_Return);
}

class SmallDialogs : public ::testing::Test {
protected:
    SmallDialogs() { gui::TDialogs::Reset(); }
    // Resetting in the destructor must succeed; per the window fixture, a false result means a
    // prepared answer was never asked for.
    ~SmallDialogs() override {
        gui::SetSmallDialogTranslator(nullptr);
        EXPECT_TRUE(gui::TDialogs::Reset());
    }
    // The error boxes shown, as their texts.
    static QStringList Errors() {
        // Only boxes of kind "error" count, and each must carry the caption "Attention", so a
        // wrong caption fails the test.
        QStringList texts;
        for (const auto& shown : gui::TDialogs::Shown()) {
            if (shown.Kind == QLatin1String("error")) {
                EXPECT_EQ(QStringLiteral("Attention"), shown.Caption);
                texts << shown.Text;
            }
        }
        return texts;
    }
};

// Example: {"htm", true, 10, 5} is refused because the minimum exceeds the maximum, {"htm", true,
// 10, 10} passes because equal bounds are allowed, and {"   ", true, 10, 5} reports the missing
// extension instead.
TEST_F(SmallDialogs, SizeRuleValidatesTheExtensionThenTheBounds) {
    struct TCase {
        const char* ext;
        bool check;
        int min, max;
        const char* refusal;  // null when Enter closes the dialog
    } cases[] = {
        {"   ", false, 0, 0, "Please define file extention"},
        {"   ", true, 10, 5, "Please define file extention"},  // the extension is checked first
        {" htm ", true, 10, 0, nullptr},                       // zero: no upper bound
        {"htm", true, 0, 5, nullptr},
        {"htm", true, 10, 5, "Min size bigger then Max size"},
        {"htm", true, 10, 10, nullptr},
        {"htm", false, 10, 5, nullptr},  // limits off: not checked
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.ext) + " " + std::to_string(c.min) + ".." +
                     std::to_string(c.max) + (c.check ? " checked" : ""));
        gui::TDialogs::Reset();
        // "old" and a rule with only LoadFile set act as markers, so a refused or cancelled edit
        // can be shown to leave both untouched.
        std::string ext = "old";
        core::TSizerObj rule;
        rule.LoadFile = true;
        bool refusedWhileOpen = false;
        OnDialog<gui::T_Sizer>([&](gui::T_Sizer& d) {
            d.eXt->setText(QString::fromLatin1(c.ext));
            // Clicking instead of setting the state runs the dialog's own handler, and the two
            // checks below confirm that the bound fields follow the box.
            if (d.cb1->isChecked() != c.check) {
                d.cb1->click();
            }
            EXPECT_EQ(c.check, d.udMin->isEnabled());
            EXPECT_EQ(c.check, d.emax->isEnabled());
            d.udMin->setValue(c.min);
            d.udMax->setValue(c.max);
            // One click flips cb2 from the value loaded out of rule; on success the expected rule
            // has false as its second member.
            d.cb2->click();
            PressEnter(d.eXt);
            // After a refusal the dialog must still be visible, and SpeedButton2 then closes it so
            // that EditSizeRule can return false.
            if (c.refusal != nullptr) {
                refusedWhileOpen = d.isVisible();
                d.SpeedButton2->click();
            }
        });
        const bool ok = gui::EditSizeRule(nullptr, ext, rule);
        if (c.refusal != nullptr) {
            EXPECT_FALSE(ok);
            EXPECT_TRUE(refusedWhileOpen);
            EXPECT_EQ(QStringList{QString::fromLatin1(c.refusal)}, Errors());
            EXPECT_EQ("old", ext);
            EXPECT_EQ(core::TSizerObj{.LoadFile = true}, rule);
        } else {
            EXPECT_TRUE(ok);
            EXPECT_TRUE(Errors().isEmpty());
            EXPECT_EQ(c.ext, ext);  // as typed, blanks kept
            EXPECT_EQ((core::TSizerObj{c.check, false, c.min, c.max}), rule);
        }
    }
}

// Esc discards the typed "rar", so the extension and every field of the rule keep their incoming
// values.
TEST_F(SmallDialogs, SizeRuleShowsTheRuleAndEscLeavesItAlone) {
    std::string ext = "zip";
    core::TSizerObj rule{true, true, 3, 700};
    OnDialog<gui::T_Sizer>([](gui::T_Sizer& d) {
        EXPECT_EQ(QStringLiteral("Size Constraints"), d.windowTitle());
        EXPECT_EQ(QStringLiteral("zip"), d.eXt->text());
        EXPECT_TRUE(d.cb1->isChecked());
        EXPECT_TRUE(d.cb2->isChecked());
        // The minimum is checked through the text of eMin rather than udMin's value.
        EXPECT_EQ(QStringLiteral("3"), d.eMin->text());
        EXPECT_EQ(700, d.udMax->value());
        EXPECT_TRUE(d.eMin->isEnabled());
        d.eXt->setText(QStringLiteral("rar"));
        QTest::keyClick(d.eXt, Qt::Key_Escape);
    });
    EXPECT_FALSE(gui::EditSizeRule(nullptr, ext, rule));
    EXPECT_EQ("zip", ext);
    EXPECT_EQ((core::TSizerObj{true, true, 3, 700}), rule);
}

// The caption index picks the title; 4 and -1 have no title of their own and fall back to "Item".
// Example: "  a b  " is trimmed to "a b", while blanks, an empty field or Esc return false and
// keep "before".
TEST_F(SmallDialogs, ItemDialogTrimsAndRefusesBlanks) {
    struct TCase {
        int caption;
        const char* typed;
        bool enter;  // Enter, else Esc
        bool result;
        const char* title;
        const char* text;  // the text afterwards
    } cases[] = {
        {0, "  a b  ", true, true, "Edit", "a b"},
        {1, " \t ", true, false, "New", "before"},
        {2, "", true, false, "Search Item", "before"},
        {3, "x", false, false, "Base Href Item", "before"},
        {4, "y", true, true, "Item", "y"},  // no caption of its own
        {-1, "z", true, true, "Item", "z"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.caption);
        std::string text = "before";
        QString title;
        QString shownText;
        OnDialog<gui::T_FIQ>([&](gui::T_FIQ& d) {
            title = d.windowTitle();
            shownText = d.eItem->text();
            d.eItem->setText(QString::fromLatin1(c.typed));
            QTest::keyClick(d.eItem, c.enter ? Qt::Key_Return : Qt::Key_Escape);
        });
        EXPECT_EQ(c.result, gui::EditItem(nullptr, c.caption, text));
        EXPECT_EQ(QString::fromLatin1(c.title), title);
        // Every case opens with the current text, showing that the dialog starts from the value
        // passed in.
        EXPECT_EQ(QStringLiteral("before"), shownText);
        EXPECT_EQ(c.text, text);
    }
}

TEST_F(SmallDialogs, LinkFileDialogAppendsTheSlashOnlyToAGivenBaseUrl) {
    TempDir dir;
    const std::string file = dir.File("links.htm");
    // The file has to exist on disk, because the dialog refuses names that are not files.
    WriteFileBytes(file, "<a href=x.htm>x</a>");
    struct TCase {
        std::string name;
        const char* base;
        bool result;
        const char* baseAfter;
    } cases[] = {
        {file, "http://h/a", true, "http://h/a/"},
        {file, "  http://h/a/  ", true, "http://h/a/"},
        {file, "", true, ""},
        {"  " + file + " ", "   ", true, ""},
        {dir.File("missing.htm"), "http://h/", false, "keep"},
        {dir.Folder(), "http://h/", false, "keep"},  // a folder is not a file
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name + " | " + c.base);
        std::string name = "start.htm";
        std::string base = "keep";
        OnDialog<gui::T_BaseHrf>([&](gui::T_BaseHrf& d) {
            EXPECT_EQ(QStringLiteral("start.htm"), d.eFN->text());
            EXPECT_EQ(QStringLiteral("keep"), d.eBH->text());
            d.eFN->setText(QString::fromStdString(c.name));
            d.eBH->setText(QString::fromLatin1(c.base));
            PressEnter(d.eBH);
        });
        EXPECT_EQ(c.result, gui::AskLinkFile(nullptr, name, base));
        // On success the name is the trimmed path, so the case with blanks around the file name
        // still yields file.
        EXPECT_EQ(c.result ? file : "start.htm", name);
        EXPECT_EQ(c.baseAfter, base);
    }
}

TEST_F(SmallDialogs, LinkFileDialogBrowsesFromTheTypedName) {
    TempDir dir;
    const std::string file = dir.File("list.txt");
    WriteFileBytes(file, "http://h/\r\n");
    std::string name = dir.File("old.txt");
    std::string base;
    // Answers are queued in order: the first browse picks the file, and the empty second answer
    // cancels, which must leave the field as it was.
    gui::TDialogs::SetNextFileName(QString::fromStdString(file));
    gui::TDialogs::SetNextFileName(QString());  // the second browse is cancelled
    OnDialog<gui::T_BaseHrf>([&](gui::T_BaseHrf& d) {
        d.sbFN->click();
        EXPECT_EQ(QString::fromStdString(file), d.eFN->text());
        d.sbFN->click();
        EXPECT_EQ(QString::fromStdString(file), d.eFN->text());
        d.SpeedButton1->click();
    });
    EXPECT_TRUE(gui::AskLinkFile(nullptr, name, base));
    EXPECT_EQ(file, name);
    // shown[1] must be an open-file box with this caption, started from the name the dialog was
    // opened with.
    const auto& shown = gui::TDialogs::Shown();
    ASSERT_GE(shown.size(), 2);
    EXPECT_EQ(QStringLiteral("open"), shown[1].Kind);
    EXPECT_EQ(QStringLiteral("Choise file to load"), shown[1].Caption);
    EXPECT_EQ(QString::fromStdString(dir.File("old.txt")), shown[1].Text);
}

TEST_F(SmallDialogs, TranslatorRunsAtCreationAndBeforeShowing) {
    int calls = 0;
    // Dialogs are told apart by objectName; the translator edits both the message table and the
    // widgets.
    gui::SetSmallDialogTranslator([&](QDialog& dialog, core::TMsgLanguage* ml) {
        ++calls;
        if (dialog.objectName() == QLatin1String("T_FIQ")) {
            ASSERT_NE(nullptr, ml);
            // Entry 2 supplies the title for caption 2, which would otherwise read "Search Item".
            ml->Items[2] = "Suche";
            dialog.findChild<QLabel*>(QStringLiteral("Label1"))->setText(QStringLiteral("Hier"));
        } else if (dialog.objectName() == QLatin1String("T_Sizer")) {
            // Entry 0 replaces the missing-extension message, so the refusal below must show the
            // translated text.
            ml->Items[0] = "Endung fehlt";
        }
    });
    std::string text = "a";
    OnDialog<gui::T_FIQ>([](gui::T_FIQ& d) {
        EXPECT_EQ(QStringLiteral("Suche"), d.windowTitle());
        EXPECT_EQ(QStringLiteral("Hier"), d.Label1->text());
        d.SpeedButton2->click();
    });
    gui::EditItem(nullptr, 2, text);
    // Two calls for one dialog: once when it is built and once before it is shown.
    EXPECT_EQ(2, calls);

    std::string ext;
    core::TSizerObj rule;
    OnDialog<gui::T_Sizer>([](gui::T_Sizer& d) {
        // With the extension empty, accepting is refused with the translated message, and
        // SpeedButton2 then cancels.
        d.SpeedButton1->click();
        d.SpeedButton2->click();
    });
    gui::EditSizeRule(nullptr, ext, rule);
    EXPECT_EQ(QStringList{QStringLiteral("Endung fehlt")}, Errors());
}

}  // namespace
}  // namespace testsupport
