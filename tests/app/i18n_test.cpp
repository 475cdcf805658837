// The program's languages without windows: the files found, the language menu and its choice
// kept in "default.txt" across a restart, the template, going back to English, and the engine's
// message list ml2 translated under a live downloads list.

#include "app/i18n.h"

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>

#include "app/crawl.h"
#include "app/downloadsmodel.h"
#include "core/appfiles.h"

#include "support/tempdir.h"

namespace testsupport {
namespace {

// A window's view that keeps the messages it was asked to show.
class TMessageView final : public app::TCrawlView {
public:
    std::vector<std::string> Infos;
    void ShowInfo(const std::string& text, const std::string&) override { Infos.push_back(text); }
};

class TI18nTest : public ::testing::Test {
protected:
    TI18nTest() {
        std::filesystem::create_directory(Program());
        // Settings and shipped files in one folder, as an unpacked program keeps them.
        core::SetAppFoldersForTest(Program(), Program());
        ctl.LoadDefaults();
    }
    ~TI18nTest() override { core::SetAppFoldersForTest("", ""); }

    std::string Program() const { return dir.File("bin"); }
    std::string InProgram(const std::string& name) const { return dir.File("bin/" + name); }

    // The main window's table as far as the engine fills it.
    core::TLangForm MainForm(app::TCrawlController& controller) {
        core::TLangForm form("TMainForm");
        app::AddEngineTexts(form, controller);
        return form;
    }

    TempDir dir;
    TMessageView view;
    app::TCrawlController ctl{view};
};

TEST_F(TI18nTest, ListsLanguageFilesButNotTheTemplate) {
    for (const char* name : {"German.lan", "german.LAN", "français.lan", "language.lan",
                             "LANGUAGE.LAN", "notes.lan.bak", "readme.txt", ".lan"}) {
        WriteFileBytes(InProgram(name), "");
    }
    std::filesystem::create_directory(InProgram("folder.lan"));
    EXPECT_EQ((std::vector<std::string>{"français", "german"}), app::ListLanguageFiles());
    // The file system's spelling is found whatever case the name is asked in.
    const std::string german = app::LanguageFile("GERMAN");
    EXPECT_TRUE(german == InProgram("German.lan") || german == InProgram("german.LAN"));
    EXPECT_EQ(InProgram("spanish.lan"), app::LanguageFile("spanish"));
    EXPECT_EQ(InProgram("language.lan"), app::TemplateFile());
}

TEST_F(TI18nTest, ChosenLanguageTranslatesAndSurvivesARestart) {
    WriteFileBytes(InProgram("German.lan"),
                   "[TMAINFORM]\r\nml2.Items.34=Nicht gefunden\r\nml2.Items.3=Laden\r\n");
    core::TLangForm form = MainForm(ctl);
    core::tLang& lang = ctl.Defaults.Language;
    app::ApplyLanguage(form, lang);
    app::TLanguageMenu menu = app::BuildLanguageMenu(lang);
    EXPECT_EQ((std::vector<std::string>{"Default (English)", "german"}), menu.Items);
    EXPECT_EQ(0, menu.Checked);

    app::ChooseLanguage(lang, menu, 1);
    EXPECT_EQ((core::tLang{true, false, "german"}), lang);
    EXPECT_EQ(1, menu.Checked);
    app::RetranslateAll({&form}, lang, true);
    EXPECT_EQ("Nicht gefunden", ctl.Ml2[34]);
    EXPECT_EQ("Laden", ctl.Ml2[3]);
    ASSERT_TRUE(ctl.Defaults.Write());

    // The next start reads the choice and translates the new window from it.
    app::TCrawlView view2;
    app::TCrawlController next(view2);
    next.LoadDefaults();
    EXPECT_EQ((core::tLang{true, false, "german"}), next.Defaults.Language);
    core::TLangForm nextForm = MainForm(next);
    const app::TLanguageMenu nextMenu = app::BuildLanguageMenu(next.Defaults.Language);
    EXPECT_EQ(1, nextMenu.Checked);
    app::ApplyLanguage(nextForm, next.Defaults.Language);
    EXPECT_EQ("Nicht gefunden", next.Ml2[34]);

    // Back to English with no template on disk: the built-in texts return all the same, and
    // the template is created empty.
    app::ChooseLanguage(lang, menu, 0);
    EXPECT_EQ((core::tLang{false, false, "language"}), lang);
    app::RetranslateAll({&form}, lang, true);
    EXPECT_EQ(app::DefaultMl2(), ctl.Ml2);
    EXPECT_TRUE(std::filesystem::is_regular_file(InProgram("language.lan")));
    // With no language active, only the menu's forced call acts.
    ctl.Ml2[3] = "changed";
    app::RetranslateAll({&form}, lang, false);
    EXPECT_EQ("changed", ctl.Ml2[3]);
}

TEST_F(TI18nTest, StateNamingNoFileFallsBackToEnglish) {
    WriteFileBytes(InProgram("german.lan"), "");
    const core::tLang cases[] = {
        {true, false, "french"},   // no such file
        {true, false, "German"},   // the menu's names are lower case, compared exactly
        {false, false, "german"},  // not active
        {true, true, "language"},  // the template is no language
    };
    for (core::tLang lang : cases) {
        SCOPED_TRACE(lang.LanguageName);
        const bool makeTemplate = lang.MakeTemplate;
        EXPECT_EQ(0, app::BuildLanguageMenu(lang).Checked);
        EXPECT_EQ((core::tLang{false, makeTemplate, "language"}), lang);
    }
}

TEST_F(TI18nTest, TemplateHoldsEveryPositionOfMl2) {
    core::TLangForm form = MainForm(ctl);
    app::ApplyLanguage(form, core::tLang{false, true, "language"});
    core::TLangFile file;
    ASSERT_TRUE(core::TLangFile::Load(app::TemplateFile(), file));
    const core::TLangSection* section = file.Section("TMAINFORM");
    ASSERT_NE(nullptr, section);
    const std::vector<std::string>& ml2 = app::DefaultMl2();
    ASSERT_EQ(42u, ml2.size());
    std::size_t written = 0;
    for (std::size_t i = 0; i < ml2.size(); ++i) {
        SCOPED_TRACE(i);
        const std::string key = "ml2.Items." + std::to_string(i);
        bool found = false;
        for (const core::TLangEntry& entry : section->Entries) {
            if (entry.Key == key) {
                found = true;
                EXPECT_EQ(ml2[i], entry.Value);
            }
        }
        EXPECT_EQ(!ml2[i].empty(), found);
        written += found ? 1 : 0;
    }
    EXPECT_EQ(39u, written);  // 24, 25 and 40 hold no text

    // Another language state writes no template.
    std::filesystem::remove(app::TemplateFile());
    app::ApplyLanguage(form, core::tLang{false, true, "german"});
    EXPECT_FALSE(std::filesystem::exists(app::TemplateFile()));
}

TEST_F(TI18nTest, FailedSearchReportsTheTranslatedText) {
    WriteFileBytes(InProgram("german.lan"), "[TMAINFORM]\r\nml2.Items.34=Nicht gefunden\r\n");
    ASSERT_TRUE(ctl.LoadProject(dir.File("p.pro"), true));
    core::TLangForm form = MainForm(ctl);
    app::ApplyLanguage(form, core::tLang{true, false, "german"});
    EXPECT_EQ(nullptr, ctl.SearchFrom(nullptr, "nowhere"));
    QCoreApplication::processEvents();
    EXPECT_EQ(std::vector<std::string>{"Nicht gefunden"}, view.Infos);
}

TEST_F(TI18nTest, DownloadsListRedrawsItsStatusWordsInTheNewLanguage) {
    WriteFileBytes(InProgram("german.lan"),
                   "[TMAINFORM]\r\nml2.Items.3=Laden\r\nml2.Items.38=Fehler\r\n");
    app::TStatusRow loading;
    loading.Id = 1;
    loading.Busy = true;
    loading.Caption = "http://h/a";
    loading.StateWord = 3;
    app::TStatusRow timedOut = loading;
    timedOut.Id = 2;
    timedOut.StateWord = app::kTimeOutWord;
    ctl.Rows = {loading, timedOut};
    app::TDownloadsModel list(ctl);
    ASSERT_EQ(QStringLiteral("DownLoad"), list.index(0, 1).data().toString());

    core::TLangForm form = MainForm(ctl);
    app::ApplyLanguage(form, ctl.Defaults.Language);
    QSignalSpy redrawn(&list, &QAbstractItemModel::dataChanged);
    app::TLanguageMenu menu = app::BuildLanguageMenu(ctl.Defaults.Language);
    app::ChooseLanguage(ctl.Defaults.Language, menu, 1);
    app::RetranslateAll({&form}, ctl.Defaults.Language, true);

    ASSERT_EQ(1, redrawn.count());
    EXPECT_EQ(list.index(0, 1), redrawn.front().at(0).value<QModelIndex>());
    EXPECT_EQ(list.index(1, 1), redrawn.front().at(1).value<QModelIndex>());
    EXPECT_EQ(QStringLiteral("Laden"), list.index(0, 1).data().toString());
    EXPECT_EQ(QStringLiteral("TimeOut"), list.index(1, 1).data().toString());
    EXPECT_EQ("Fehler", ctl.Ml2[38]);
}

}  // namespace
}  // namespace testsupport
