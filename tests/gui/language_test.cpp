// The language files through the windows: the template a translator starts from, the shipped
// German translation applied to every window, the language menu and its choice across a restart,
// and messages taken from translated lists at the moment they are shown.

#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QToolButton>

#include "app/i18n.h"
#include "core/langfile.h"
#include "core/params.h"
#include "core/sitemap/sitemap.h"
#include "gui/optionsdialog.h"
#include "gui/qtext.h"
#include "gui/sitemapcommands.h"
#include "gui/smalldialogs.h"
#include "gui/statusbar.h"
#include "gui/translate.h"

#include "window_fixture.h"

namespace testsupport {
namespace {

const std::string kGerman = std::string(BRANNOCK_SOURCE_DIR) + "/data/deutsch.lan";

// Texts that read the same in German.
const std::set<std::string> kSameInGerman = {"Brannock",
                                             "URL",
                                             "Online",
                                             "Offline",
                                             "OK",
                                             "...",
                                             "http://www.example.com/",
                                             "1",
                                             "2",
                                             "3",
                                             "4",
                                             "5",
                                             "6",
                                             "7",
                                             "8",
                                             "Download",
                                             "Support",
                                             "&Support",
                                             "&Layout",
                                             "Layouts",
                                             "&Download",
                                             "April",
                                             "August",
                                             "September",
                                             "November",
                                             "Proxy",
                                             "Port",
                                             "Audio",
                                             "Video",
                                             "Filter",
                                             "Text"};

// Closes the next modal dialog once it is up, after `look` has seen it.
void OnNextDialog(std::function<void(QDialog&)> look) {
    auto* poll = new QTimer;
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, [poll, look] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr || !dialog->isVisible()) {
            return;
        }
        poll->stop();
        poll->deleteLater();
        look(*dialog);
        if (dialog->isVisible()) {
            dialog->reject();
        }
    });
    poll->start();
}

std::map<std::string, std::string> SectionOf(const core::TLangFile& file, const char* name) {
    std::map<std::string, std::string> out;
    if (const core::TLangSection* section = file.Section(name)) {
        for (const core::TLangEntry& e : section->Entries) {
            // Widgets break lines with LF where the file says CR LF.
            QString value = gui::ToQ(core::DecodeLineBreaks(e.Value));
            value.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
            out[core::LowerCase(e.Key)] = gui::FromQ(value);
        }
    }
    return out;
}

// Every text a window shows the user, found by walking its widgets as a user would read them:
// labels, buttons, menus, tabs, tool tips, grey hints, column headers. Values the window fills
// in at run time (counters, the clock, file names) are left out by their names.
std::set<std::string> ShownTexts(QWidget& window) {
    std::set<std::string> texts;
    const auto add = [&](const QString& text) {
        QString t = text;
        t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        if (!t.trimmed().isEmpty()) {
            texts.insert(gui::FromQ(t));
        }
    };
    const std::set<QString> live = {QStringLiteral("advStbPanel1"), QStringLiteral("advStbPanel3"),
                                    QStringLiteral("advStbPanel5"), QStringLiteral("advStbPanel6"),
                                    QStringLiteral("advStbPanel7"), QStringLiteral("advStbPanel8"),
                                    QStringLiteral("PreviewTitle"), QStringLiteral("lblTime")};
    for (QObject* o : window.findChildren<QObject*>()) {
        if (live.count(o->objectName()) > 0 || o->property(gui::kLiveText).toBool() ||
            o->objectName().startsWith(QStringLiteral("Reopen1_")) ||
            o->objectName().startsWith(QStringLiteral("miLang_"))) {
            continue;
        }
        if (auto* a = qobject_cast<QAction*>(o)) {
            // The layout menu's entries repeat their buttons' texts.
            if (!a->isSeparator() && !a->objectName().isEmpty()) {
                add(a->text());
                add(a->toolTip());
            }
        } else if (auto* m = qobject_cast<QMenu*>(o)) {
            add(m->title());
        } else if (auto* l = qobject_cast<QLabel*>(o)) {
            add(l->text());
        } else if (auto* b = qobject_cast<QAbstractButton*>(o)) {
            auto* tool = qobject_cast<QToolButton*>(b);
            if (tool == nullptr || tool->defaultAction() == nullptr) {
                add(b->text());
                add(b->toolTip());
            }
        } else if (auto* g = qobject_cast<QGroupBox*>(o)) {
            add(g->title());
        } else if (auto* t = qobject_cast<QTabWidget*>(o)) {
            for (int i = 0; i < t->count(); ++i) {
                add(t->tabText(i));
            }
        } else if (auto* e = qobject_cast<QLineEdit*>(o)) {
            add(e->placeholderText());
            add(e->toolTip());
        } else if (auto* p = qobject_cast<QPlainTextEdit*>(o)) {
            add(p->placeholderText());
        } else if (auto* v = qobject_cast<QTableView*>(o)) {
            for (int i = 0; v->model() && i < v->model()->columnCount(); ++i) {
                add(v->model()->headerData(i, Qt::Horizontal).toString());
            }
        } else if (auto* w = qobject_cast<QWidget*>(o)) {
            add(w->toolTip());
        }
    }
    return texts;
}

class LanguageTest : public TWindowTest {
protected:
    // A "default.txt" with this language state, as the program left it at its last exit.
    void SetLanguage(bool active, bool makeTemplate, const std::string& name) {
        std::filesystem::create_directories(dir.File("settings"));
        core::TParamProObj defaults(Settings("default.txt"), true);
        defaults.Language.Active = active;
        defaults.Language.MakeTemplate = makeTemplate;
        defaults.Language.LanguageName = name;
        ASSERT_TRUE(defaults.Write());
    }
    void UseGerman() {
        std::filesystem::create_directories(dir.File("settings"));
        std::filesystem::copy_file(kGerman, Settings("deutsch.lan"));
    }

    // Opens each small dialog once, so it translates itself and writes its template section;
    // `look` sees each while it is up.
    void OpenSmallDialogs(const std::function<void(QDialog&)>& look) {
        std::string ext = "htm";
        core::TSizerObj rule;
        OnNextDialog(look);
        gui::EditSizeRule(window.get(), ext, rule);
        std::string item;
        OnNextDialog(look);
        gui::EditItem(window.get(), 2, item);
        std::string file;
        std::string base;
        OnNextDialog(look);
        gui::AskLinkFile(window.get(), file, base);
        // The options dialog is modeless.
        Trigger("Preferences1");
        ASSERT_TRUE(WaitUntil([&] {
            return window->OptionsDialog(false) != nullptr &&
                   window->OptionsDialog(false)->isVisible();
        }));
        gui::TFOptions& options = *window->OptionsDialog(false);
        look(options);
        options.close();
    }

    core::TLangFile Template() {
        core::TLangFile file;
        EXPECT_TRUE(core::TLangFile::Load(Settings("language.lan"), file));
        return file;
    }
};

TEST_F(LanguageTest, TemplateHoldsEveryTextOfEveryWindow) {
    SetLanguage(false, true, "language");
    Start();
    std::map<std::string, std::set<std::string>> shown;
    shown["TMAINFORM"] = ShownTexts(*window);
    OpenSmallDialogs([&](QDialog& d) {
        std::set<std::string> texts = ShownTexts(d);
        // The options dialog's title has the file after its caption.
        auto* options = qobject_cast<gui::TFOptions*>(&d);
        texts.insert(options ? options->ml.Items[5] : gui::FromQ(d.windowTitle()));
        shown[core::UpperCase(gui::FromQ(d.objectName()))] = texts;
    });
    const core::TLangFile file = Template();
    for (const auto& [section, texts] : shown) {
        SCOPED_TRACE(section);
        ASSERT_NE(nullptr, file.Section(section));
        std::set<std::string> values;
        for (const auto& [key, value] : SectionOf(file, section.c_str())) {
            values.insert(value);
        }
        for (const std::string& text : texts) {
            // The item dialog shows its caption from its message list.
            if (section == "T_FIQ" && text == "Search Item") {
                continue;
            }
            EXPECT_EQ(1u, values.count(text)) << "not in the template: \"" << text << "\"";
        }
    }
    // The message lists travel with their windows, by position.
    const auto main = SectionOf(file, "TMAINFORM");
    EXPECT_EQ("Not found", main.at("ml2.items.34"));
    EXPECT_EQ("Attention", main.at("ml.items.1"));
    EXPECT_EQ("Min size bigger then Max size", SectionOf(file, "T_SIZER").at("ml.items.2"));
    EXPECT_EQ("Base Href Item", SectionOf(file, "T_FIQ").at("ml.items.3"));
    // The title carries the project's name after the part a translator owns.
    EXPECT_EQ("Brannock", main.at("self.caption"));
    EXPECT_EQ("Preview:", main.at("previewtitle.caption"));
    // Typed values are no texts: a translation must never change the connection count.
    EXPECT_EQ(0u, main.count("elink.text"));
}

TEST_F(LanguageTest, ShippedGermanCoversTheTemplate) {
    SetLanguage(false, true, "language");
    Start();
    OpenSmallDialogs([](QDialog&) {});
    core::TLangFile german;
    ASSERT_TRUE(core::TLangFile::Load(kGerman, german));
    const core::TLangFile english = Template();
    for (const core::TLangSection& section : english.Sections) {
        SCOPED_TRACE(section.Name);
        const auto translated = SectionOf(german, section.Name.c_str());
        for (const core::TLangEntry& e : section.Entries) {
            EXPECT_EQ(1u, translated.count(core::LowerCase(e.Key)))
                << "deutsch.lan lacks " << e.Key << "=" << e.Value;
        }
    }
    // A line for a text the windows no longer have is a translator's wasted work.
    for (const core::TLangSection& section : german.Sections) {
        SCOPED_TRACE(section.Name);
        const auto current = SectionOf(english, section.Name.c_str());
        for (const core::TLangEntry& e : section.Entries) {
            EXPECT_EQ(1u, current.count(core::LowerCase(e.Key)))
                << "deutsch.lan has a stale line " << e.Key << "=" << e.Value;
        }
    }
}

TEST_F(LanguageTest, GermanChangesEveryTextTheTemplateLists) {
    SetLanguage(false, true, "language");
    Start();
    OpenSmallDialogs([](QDialog&) {});
    const core::TLangFile english = Template();
    core::TLangFile german;
    ASSERT_TRUE(core::TLangFile::Load(kGerman, german));

    // Chosen from the menu, as a user does; the menu lists the shipped file.
    const auto& items = window->LanguageMenu().Items;
    const auto it = std::find(items.begin(), items.end(), "deutsch");
    ASSERT_NE(items.end(), it);
    window->findChild<QAction*>(QStringLiteral("miLang_deutsch"))->trigger();
    EXPECT_TRUE(Ctl().Defaults.Language.Active);
    EXPECT_EQ("deutsch", Ctl().Defaults.Language.LanguageName);

    // Each window's texts now, read through its own table, against both files.
    const auto check = [&](QWidget& w) {
        const std::string section = core::UpperCase(gui::FromQ(w.objectName()));
        SCOPED_TRACE(section);
        gui::TFormLanguage* table = gui::TFormLanguage::Find(w);
        ASSERT_NE(nullptr, table);
        std::map<std::string, std::string> now;
        for (const core::TLangEntry& e : table->Form().Texts()) {
            now[core::LowerCase(e.Key)] = e.Value;
        }
        const auto de = SectionOf(german, section.c_str());
        for (const auto& [key, en] : SectionOf(english, section.c_str())) {
            // The item dialog is titled from its list when it is shown.
            if (section == "T_FIQ" && key == "self.caption") {
                continue;
            }
            SCOPED_TRACE(key);
            ASSERT_EQ(1u, now.count(key));
            const std::string shown = now[key];
            EXPECT_EQ(de.count(key) ? de.at(key) : std::string(), shown);
            if (!en.empty() && kSameInGerman.count(en) == 0) {
                EXPECT_NE(en, shown) << "still English";
            }
        }
    };
    check(*window);
    OpenSmallDialogs([&](QDialog& d) { check(d); });

    // Status words and the column captions of the downloads list come from the new language.
    EXPECT_EQ(QStringLiteral("Größe"),
              window->lvState->model()->headerData(2, Qt::Horizontal).toString());
    EXPECT_EQ("Nicht gefunden", Ctl().Ml2[34]);

    // Back to English: the built-in texts return, whatever the template holds.
    std::filesystem::remove(Settings("language.lan"));
    Action("miEnglish")->trigger();
    EXPECT_FALSE(Ctl().Defaults.Language.Active);
    EXPECT_EQ(QStringLiteral("&File"), window->findChild<QMenu*>(QStringLiteral("File1"))->title());
    EXPECT_EQ("Not found", Ctl().Ml2[34]);
    EXPECT_EQ(QStringLiteral("Size"),
              window->lvState->model()->headerData(2, Qt::Horizontal).toString());
}

TEST_F(LanguageTest, ChoiceSurvivesARestart) {
    UseGerman();
    Start();
    window->findChild<QAction*>(QStringLiteral("miLang_deutsch"))->trigger();
    Restart();
    EXPECT_TRUE(Ctl().Defaults.Language.Active);
    EXPECT_EQ("deutsch", Ctl().Defaults.Language.LanguageName);
    EXPECT_TRUE(window->findChild<QAction*>(QStringLiteral("miLang_deutsch"))->isChecked());
    EXPECT_FALSE(Action("miEnglish")->isChecked());
    EXPECT_EQ(QStringLiteral("&Datei"),
              window->findChild<QMenu*>(QStringLiteral("File1"))->title());
    // The title keeps the project's name before the translated caption.
    EXPECT_TRUE(window->windowTitle().endsWith(QStringLiteral(" - Brannock")))
        << window->windowTitle().toStdString();
}

// An options dialog left open follows a language chosen meanwhile, title and message list
// included, and its unsaved edits stay.
TEST_F(LanguageTest, AnOpenOptionsDialogFollowsTheMenu) {
    UseGerman();
    Start();
    Trigger("ProjectOptions1");
    ASSERT_TRUE(WaitUntil([&] {
        return window->OptionsDialog(true) != nullptr && window->OptionsDialog(true)->isVisible();
    }));
    gui::TFOptions& d = *window->OptionsDialog(true);
    EXPECT_EQ(QStringLiteral("Save"), d.SBSave->text());
    d.Edit7->setText(QStringLiteral("/unsaved/edit/"));
    window->findChild<QAction*>(QStringLiteral("miLang_deutsch"))->trigger();
    EXPECT_EQ(QStringLiteral("Speichern"), d.SBSave->text());
    EXPECT_TRUE(d.windowTitle().startsWith(QStringLiteral("Projekteinstellungen (")))
        << d.windowTitle().toStdString();
    EXPECT_EQ("Textdateien", d.ml.Items[6]);
    EXPECT_EQ(QStringLiteral("/unsaved/edit/"), d.Edit7->text());
    Action("miEnglish")->trigger();
    EXPECT_EQ(QStringLiteral("Save"), d.SBSave->text());
    EXPECT_TRUE(d.windowTitle().startsWith(QStringLiteral("Project options (")));
    d.close();
}

TEST_F(LanguageTest, StateNamingNoFileFallsBackToEnglish) {
    SetLanguage(true, false, "klingon");
    Start();
    EXPECT_FALSE(Ctl().Defaults.Language.Active);
    EXPECT_EQ("language", Ctl().Defaults.Language.LanguageName);
    EXPECT_TRUE(Action("miEnglish")->isChecked());
    EXPECT_EQ(QStringLiteral("&File"), window->findChild<QMenu*>(QStringLiteral("File1"))->title());
}

// How each kind of line lands on the widgets, through a language file of the user's own.
TEST_F(LanguageTest, LinesLandOnTheirWidgets) {
    std::filesystem::create_directories(dir.File("settings"));
    WriteFileBytes(Settings("Test.lan"),
                   "[TMAINFORM]\n"
                   "SBNEW.caption=Anew\n"              // names matched without case
                   "elink.Hint=\n"                     // an empty value empties a text
                   "sbBackOn.Caption=Back\n"           // an empty caption stays empty
                   "sbBackOn.Hint=Go back\n"           // ... while its hint changes
                   "sbViewSite.Caption=One~~Two\n"     // "~~" breaks the line
                   "lvState.Columns.9.Caption=Nine\n"  // beyond the list: nothing
                   "lvState.Columns.1.Caption=Word\n"  // a column
                   "elink.Text=99\n"                   // a typed value is no text
                   "advStb.Panels.0.Text=Queued\n"     // a caption panel
                   "advStb.Panels.1.Text=7\n"          // a counter is left alone
                   "PreviewTitle.Caption=Look:\n"      // the project's name stays after it
                   "URLs.TextHint=Where\n"             // an edit's grey hint
                   "cbURL.Hint=<b>bold</b> & more\n"   // plain text, not markup
                   "AdvPage2.Caption=Tools page\n"     // a tab's caption
                   "ml2.Items.13=Complete\n"           // a message list by position
                   "nosuch.Caption=x\n"                // no such component
                   "garbage line\n");
    Start();
    const int connections = Ctl().Project.Connections;
    window->findChild<QAction*>(QStringLiteral("miLang_test"))->trigger();

    EXPECT_EQ(QStringLiteral("Anew"), Action("sbNew")->text());
    EXPECT_EQ(QString(), window->elink->toolTip());
    EXPECT_EQ(QString(), Find<QToolButton>("sbBackOn")->text());
    EXPECT_EQ(QStringLiteral("Go back"), Find<QToolButton>("sbBackOn")->toolTip());
    EXPECT_EQ(QStringLiteral("One\nTwo"), Find<QToolButton>("sbViewSite")->text());
    EXPECT_EQ(4, window->lvState->model()->columnCount());
    EXPECT_EQ(QStringLiteral("Word"),
              window->lvState->model()->headerData(1, Qt::Horizontal).toString());
    EXPECT_EQ(QString::number(connections), window->elink->text());
    EXPECT_EQ(connections, Ctl().Project.Connections);
    EXPECT_EQ(QStringLiteral("Queued"), window->advStb->PanelText(0));
    EXPECT_NE(QStringLiteral("7"), window->advStb->PanelText(1));
    EXPECT_TRUE(window->PreviewTitle->text().startsWith(QStringLiteral("Look: /")))
        << window->PreviewTitle->text().toStdString();
    EXPECT_EQ(QStringLiteral("Where"), Find<QComboBox>("URLs")->lineEdit()->placeholderText());
    const QString hint = window->cbURL->toolTip();
    EXPECT_TRUE(!Qt::mightBeRichText(hint) || hint.contains(QStringLiteral("&lt;b&gt;")))
        << hint.toStdString();
    EXPECT_EQ(QStringLiteral("Tools page"), window->AdvToolBarPager2->tabText(1));
    EXPECT_EQ("Complete", Ctl().Ml2[13]);
}

// The site map's commands in German: a failed search says so from the translated ml2, the
// details line keeps the built-in caption it is made from, and the search button's hint
// changes while the button still shows no caption.
TEST_F(LanguageTest, SiteMapCommandsSpeakTheLanguage) {
    UseGerman();
    SetLanguage(true, false, "deutsch");
    Start();
    Ctl().SiteMap->AddUrl(1, "http://a.org/index.html");
    window->TreeModel().SiteMapChanged();
    window->TreeModel().SyncNow();

    QAction* search = Action("sbSearch");
    EXPECT_EQ(QStringLiteral("URL suchen"), search->toolTip());
    for (QToolButton* b : window->findChildren<QToolButton*>()) {
        if (b->defaultAction() == search) {
            EXPECT_EQ(Qt::ToolButtonIconOnly, b->toolButtonStyle());
            EXPECT_EQ(QStringLiteral("URL suchen"), b->toolTip());
        }
    }

    OnNextDialog([](QDialog& d) {
        EXPECT_EQ(QStringLiteral("Suchen"), d.windowTitle());
        d.findChild<QLineEdit*>(QStringLiteral("eItem"))->setText(QStringLiteral("nomatch"));
        d.accept();
    });
    Trigger("sbSearch");
    QStringList infos;
    WaitUntil(
        [&] {
            infos.clear();
            for (const auto& shown : gui::TDialogs::Shown()) {
                if (shown.Kind == QLatin1String("information")) {
                    infos << shown.Text;
                }
            }
            return !infos.isEmpty();
        },
        3000);
    EXPECT_EQ(QStringList{QStringLiteral("Nicht gefunden")}, infos);

    window->tvURL->selectionModel()->setCurrentIndex(
        window->TreeModel().IndexOf(Ctl().SiteMap->Root.Find("http://a.org/index.html", false)),
        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    QMenu* menu = window->SiteCommands().pmGoTo;
    menu->popup(QPoint(10, 10));
    const QString details = Action("miLvl")->text();
    menu->hide();
    EXPECT_TRUE(details.startsWith(QStringLiteral("Level=1; "))) << details.toStdString();
}

// What a dialog says is taken from its list when it says it, in the language of that moment.
TEST_F(LanguageTest, SmallDialogMessagesComeFromTheTranslatedList) {
    UseGerman();
    SetLanguage(true, false, "deutsch");
    Start();
    OnNextDialog([](QDialog& d) {
        EXPECT_EQ(QStringLiteral("Größenbeschränkung"), d.windowTitle());
        auto* ext = d.findChild<QLineEdit*>(QStringLiteral("eXt"));
        ext->clear();
        d.findChild<QAbstractButton*>(QStringLiteral("SpeedButton1"))->click();
    });
    std::string ext = "htm";
    core::TSizerObj rule;
    EXPECT_FALSE(gui::EditSizeRule(window.get(), ext, rule));
    QList<gui::TDialogs::TShown> errors;
    for (const auto& shown : gui::TDialogs::Shown()) {
        if (shown.Kind == QLatin1String("error")) {
            errors << shown;
        }
    }
    ASSERT_EQ(1, errors.size());
    EXPECT_EQ(QStringLiteral("Achtung"), errors[0].Caption);
    EXPECT_EQ(QStringLiteral("Bitte eine Dateiendung angeben"), errors[0].Text);
    // The item dialog's caption is chosen from its translated list.
    OnNextDialog([](QDialog& d) { EXPECT_EQ(QStringLiteral("Suchen"), d.windowTitle()); });
    std::string item;
    gui::EditItem(window.get(), 2, item);
}

}  // namespace
}  // namespace testsupport
