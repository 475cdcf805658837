// The options dialog through the main window: every control from a parameter set into the file
// and back, the control rules, the grid and list edits that act at once, and options changed
// while a crawl of a generated site runs.
#include "gui/optionsdialog.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include "core/params.h"
#include "core/projectfile.h"
#include "core/sitemap/sitemap.h"
#include "core/text.h"
#include "gui/smalldialogs.h"

#include "on_dialog.h"
#include "support/latency_relay.h"
#include "support/nginx_server.h"
#include "support/site_generator.h"
#include "window_fixture.h"

namespace testsupport {
namespace {

using core::TParamProObj;

// Builds a file-type rule from its four values so that expected rules fit on one line and compare
// with EXPECT_EQ, as in Rule(false, true, 0, 700) for a rule that only checks size with MaxKB 700.
core::TSizerObj Rule(bool load, bool check, int min, int max) {
    core::TSizerObj r;
    r.LoadFile = load;
    r.CheckSize = check;
    r.MinKB = min;
    r.MaxKB = max;
    return r;
}

// Adds to the window fixture the steps these tests repeat: opening the options dialog through the
// window's own commands, picking a page in its tree, typing into edits and re-reading a saved
// parameter file.
class TOptionsWindow : public TWindowTest {
protected:
    // Triggers Project Options or Preferences, then waits until the window holds a visible dialog
    // for that mode and returns it. Calling it again for a mode whose dialog is already open
    // returns that same dialog, as StoreClearsTheReservedBitAndOpeningTwiceReloads shows.
    gui::TFOptions& Open(bool project) {
        Trigger(project ? "ProjectOptions1" : "Preferences1");
        // The command is posted to the engine, which opens or reloads the dialog.
        QCoreApplication::sendPostedEvents();
        // processEvents then lets the loop run whatever the command itself queued, before polling
        // for the dialog starts.
        QCoreApplication::processEvents();
        EXPECT_TRUE(WaitUntil([&] {
            return window->OptionsDialog(project) != nullptr &&
                   window->OptionsDialog(project)->isVisible();
        }));
        return *window->OptionsDialog(project);
    }
    // Selects the tree node with this text (the first one when texts repeat).
    static void Select(gui::TFOptions& d, const char* text) {
        // Searches every level of the tree for an exact text match. If nothing matches,
        // ASSERT_FALSE returns from this helper only, so the failure names the missing page and
        // the calling test goes on.
        const auto found =
            d.TreeView1->findItems(QString::fromUtf8(text), Qt::MatchExactly | Qt::MatchRecursive);
        ASSERT_FALSE(found.isEmpty()) << text;
        d.TreeView1->setCurrentItem(found.back());
    }
    // Selecting all first makes the key clicks replace the old text. Typing keystroke by keystroke
    // emits textEdited as well as textChanged, as a user's typing would.
    static void Type(QLineEdit* edit, const QString& text) {
        edit->selectAll();
        QTest::keyClicks(edit, text);
    }
    // Reads a fresh parameter object from the file, so assertions see what reached disk rather
    // than the live project in memory.
    TParamProObj ReadBack(const std::string& file) {
        TParamProObj back(file, false);
        back.Read(core::LocalNow());
        return back;
    }
};

// One parameter the dialog edits, with a non-default value and its text for comparison.
struct TField {
    // Labels the SCOPED_TRACE output, so a failing comparison names its parameter.
    const char* Name;
    // Writes the non-default test value into a parameter set.
    std::function<void(TParamProObj&)> Set;
    // Renders the parameter as text, so every kind of field compares with one EXPECT_EQ or
    // EXPECT_NE.
    std::function<std::string(const TParamProObj&)> Get;
};

// Flattens a file-type list into one entry per rule: the extension, '+' or '-' for load, '+' or
// '-' for check, then "min/max" and a space. For example, {"f3", Rule(true, true, 0, 31)} gives
// "f3++0/31 ", and an empty list gives "".
std::string Rules(const core::TFileTypeList& list) {
    std::string text;
    for (const auto& e : list) {
        text += e.Ext + (e.Rule.LoadFile ? "+" : "-") + (e.Rule.CheckSize ? "+" : "-") +
                std::to_string(e.Rule.MinKB) + "/" + std::to_string(e.Rule.MaxKB) + " ";
    }
    return text;
}

// Puts "|" after each entry, so {"a", "b"} gives "a|b|". An empty list gives "", which differs
// from a list of one empty string ("|").
std::string Joined(const core::TStringList& list) {
    std::string text;
    for (const auto& s : list) {
        text += s + "|";
    }
    return text;
}

// Builds one field for each parameter the dialog edits, each with a value chosen to differ from
// the default. Several strings hold ';' and spaces, so the round trip covers those characters too.
// File types and filter kinds add one field per index.
std::vector<TField> Fields() {
    using P = TParamProObj;
    // Encodes midnight of the given day, with every time part zero.
    auto date = [](int y, int m, int d) { return core::EncodeDateTime({y, m, d, 0, 0, 0, 0}); };
    std::vector<TField> fields = {
        {"DownloadFolder", [](P& p) { p.DownloadFolder = "/srv/copy"; },
         [](const P& p) { return p.DownloadFolder; }},
        {"DownloadMode", [](P& p) { p.DownloadMode = 2; },
         [](const P& p) { return std::to_string(p.DownloadMode); }},
        {"Flags",
         [](P& p) {
             // Seven named bits in one value. Get compares the whole integer, so any bit the
             // dialog drops or adds shows up as a different number.
             p.Flags = P::UseProxy | P::UseSiteLogin | P::MaskPasswords | P::ExternalLinksOnly |
                       P::ConfirmExit | P::ResumeAll | P::ExpandToNode;
         },
         [](const P& p) { return std::to_string(p.Flags); }},
        {"LevelLimit", [](P& p) { p.LevelLimit = 7; },
         [](const P& p) { return std::to_string(p.LevelLimit); }},
        {"Connections", [](P& p) { p.Connections = 12; },
         [](const P& p) { return std::to_string(p.Connections); }},
        {"TimeoutSeconds", [](P& p) { p.TimeoutSeconds = 33; },
         [](const P& p) { return std::to_string(p.TimeoutSeconds); }},
        {"Retries", [](P& p) { p.Retries = 9; },
         [](const P& p) { return std::to_string(p.Retries); }},
        {"AutoSaveMinutes", [](P& p) { p.AutoSaveMinutes = 17; },
         [](const P& p) { return std::to_string(p.AutoSaveMinutes); }},
        {"DiskLimit", [](P& p) { p.DiskLimit = 4000; },
         [](const P& p) { return std::to_string(p.DiskLimit); }},
        {"DomainDiskLimit", [](P& p) { p.DomainDiskLimit = 300; },
         [](const P& p) { return std::to_string(p.DomainDiskLimit); }},
        {"Agent", [](P& p) { p.Agent = "Bot;1 x"; }, [](const P& p) { return p.Agent; }},
        {"Sender", [](P& p) { p.Sender = "me;you@h"; }, [](const P& p) { return p.Sender; }},
        {"Reference", [](P& p) { p.Reference = "http://r/;a"; },
         [](const P& p) { return p.Reference; }},
        {"SiteUser", [](P& p) { p.SiteUser = "u;1"; }, [](const P& p) { return p.SiteUser; }},
        {"SitePassword", [](P& p) { p.SitePassword = "p;w"; },
         [](const P& p) { return p.SitePassword; }},
        {"ProxyHost", [](P& p) { p.ProxyHost = "proxy.lan"; },
         [](const P& p) { return p.ProxyHost; }},
        {"ProxyUser", [](P& p) { p.ProxyUser = "pu;x"; }, [](const P& p) { return p.ProxyUser; }},
        {"ProxyPassword", [](P& p) { p.ProxyPassword = "pp;y"; },
         [](const P& p) { return p.ProxyPassword; }},
        {"ProxyPort", [](P& p) { p.ProxyPort = "3128"; }, [](const P& p) { return p.ProxyPort; }},
        {"LoadAllSizes", [](P& p) { p.LoadAllSizes = false; },
         [](const P& p) { return std::to_string(p.LoadAllSizes); }},
        {"AllOtherTypes", [](P& p) { p.AllOtherTypes = true; },
         [](const P& p) { return std::to_string(p.AllOtherTypes); }},
        {"MinSize", [](P& p) { p.MinSize = 100; },
         [](const P& p) { return std::to_string(p.MinSize); }},
        {"MaxSize", [](P& p) { p.MaxSize = 123456; },
         [](const P& p) { return std::to_string(p.MaxSize); }},
        {"DomainMarks",
         [](P& p) {
             // The three domain lists must line up by index. RebuildMarkLists derives
             // DomainMarkLists from the marks, and Get compares mark and derived list together, so
             // both must survive the trip.
             p.DomainList = {"Commercial", "Germany", "Network"};
             p.DomainNames = {"COM", "de", "net"};
             p.DomainMarks[0] = " ++";
             p.RebuildMarkLists();
         },
         [](const P& p) { return p.DomainMarks[0] + "/" + p.DomainMarkLists[0]; }},
        {"Schedule.Enabled", [](P& p) { p.Schedule.Enabled = true; },
         [](const P& p) { return std::to_string(p.Schedule.Enabled); }},
        {"Schedule.Start",
         [date](P& p) {
             // Get joins FormatDate and FormatTime, so date and time compare as formatted text
             // rather than as raw numbers.
             p.Schedule.StartDate = date(2026, 4, 1);
             p.Schedule.StartTime = 0.25;
         },
         [](const P& p) {
             return core::FormatDate(p.Schedule.StartDate) + core::FormatTime(p.Schedule.StartTime);
         }},
        {"Schedule.End",
         [date](P& p) {
             p.Schedule.EndDate = date(2026, 5, 2);
             p.Schedule.EndTime = 0.75;
         },
         [](const P& p) {
             return core::FormatDate(p.Schedule.EndDate) + core::FormatTime(p.Schedule.EndTime);
         }},
        {"Schedule.Kind", [](P& p) { p.Schedule.Kind = core::TScheduleObj::Monthly; },
         [](const P& p) { return std::to_string(p.Schedule.Kind); }},
        {"Schedule.EveryDays", [](P& p) { p.Schedule.EveryDays = 3; },
         [](const P& p) { return std::to_string(p.Schedule.EveryDays); }},
        {"Schedule.WeekDays", [](P& p) { p.Schedule.WeekDays = 0x41; },
         [](const P& p) { return std::to_string(p.Schedule.WeekDays); }},
        {"Schedule.DayOfMonth", [](P& p) { p.Schedule.DayOfMonth = 28; },
         [](const P& p) { return std::to_string(p.Schedule.DayOfMonth); }},
        {"Schedule.Months", [](P& p) { p.Schedule.Months = 0x801; },
         [](const P& p) { return std::to_string(p.Schedule.Months); }},
        {"Schedule.OnceDate", [date](P& p) { p.Schedule.OnceDate = date(2026, 12, 24); },
         [](const P& p) { return core::FormatDate(p.Schedule.OnceDate); }},
        {"Schedule.Batches", [](P& p) { p.Schedule.Batches = true; },
         [](const P& p) { return std::to_string(p.Schedule.Batches); }},
        {"Schedule.BatchMinutes", [](P& p) { p.Schedule.BatchMinutes = 45; },
         [](const P& p) { return std::to_string(p.Schedule.BatchMinutes); }},
        {"Schedule.PauseMinutes", [](P& p) { p.Schedule.PauseMinutes = 15; },
         [](const P& p) { return std::to_string(p.Schedule.PauseMinutes); }},
    };
    // Gives each file type two rules whose values depend on its index, so a list written to the
    // wrong type shows up. For i = 3 the lists are "e3" Rule(false, true, 3, 0) and "f3"
    // Rule(true, true, 0, 31), which Rules turns into "e3-+3/0 f3++0/31 ".
    for (int i = 0; i < core::kFileTypeCount; ++i) {
        fields.push_back(
            {core::kFileTypeCaptions[static_cast<std::size_t>(i)],
             [i](P& p) {
                 p.FileTypeLists[static_cast<std::size_t>(i)] = {
                     {"e" + std::to_string(i), Rule(i % 2 == 0, i % 3 == 0, i, 0)},
                     {"f" + std::to_string(i), Rule(true, true, 0, 10 * i + 1)}};
             },
             [i](const P& p) { return Rules(p.FileTypeLists[static_cast<std::size_t>(i)]); }});
    }
    // One field per filter kind, all traced as "filters", so failures tell kinds apart only by
    // their order. Each list mixes entries with and without a leading '+', so both forms make the
    // trip. For k = 1, Get gives "+in1|off1|ex1|+ads1|".
    for (int k = 0; k < core::kFilterCount; ++k) {
        fields.push_back(
            {"filters",
             [k](P& p) {
                 const std::string n = std::to_string(k);
                 p.IncludeFilters[static_cast<std::size_t>(k)] = {"+in" + n, "off" + n};
                 p.ExcludeFilters[static_cast<std::size_t>(k)] = {"ex" + n, "+ads" + n};
             },
             [k](const P& p) {
                 return Joined(p.IncludeFilters[static_cast<std::size_t>(k)]) +
                        Joined(p.ExcludeFilters[static_cast<std::size_t>(k)]);
             }});
    }
    return fields;
}

// Sets every field on the live project, opens the project dialog, saves through it and reads the
// file back. Any control that fails to load or store its parameter then shows as a mismatch.
TEST_F(TOptionsWindow, EveryControlCarriesItsParameterIntoTheFileAndBack) {
    Start();
    const std::vector<TField> fields = Fields();
    // A reference, not a copy: the dialog loads from and stores into this very object.
    TParamProObj& project = Ctl().Project;
    // Copied before any Set, so each field can be checked against the default it started from.
    const TParamProObj defaults = project;
    for (const TField& f : fields) {
        f.Set(project);
    }
    // The toolbar holds the time-out the project is saved with.
    Ctl().SetTimeOut(project.TimeoutSeconds);
    // The expected file contents, taken after all values and the toolbar time-out are in place.
    const TParamProObj want = project;

    gui::TFOptions& d = Open(true);
    // Walk every page, so switching file types and filter kinds is part of the trip.
    for (const char* page : {"Connection", "Text", "Image", "Programs", "Archive", "Audio", "Video",
                             "Other", "Directory", "File name", "Country", "Schedule"}) {
        Select(d, page);
    }
    Select(d, "Domain name");
    // Save closes the dialog. Waiting for the window to drop it makes sure the file has been
    // written before it is read back.
    QTest::mouseClick(d.SBSave, Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return window->OptionsDialog(true) == nullptr; }));

    const TParamProObj back = ReadBack(project.ProjectFile);
    for (const TField& f : fields) {
        SCOPED_TRACE(f.Name);
        // Guards the case itself: a test value equal to the default would pass even if the dialog
        // did nothing.
        EXPECT_NE(f.Get(defaults), f.Get(want)) << "the case proves nothing";
        // The download folder comes back with a trailing '/' added ("/srv/copy" is read as
        // "/srv/copy/"). Every other field must match exactly.
        EXPECT_EQ(f.Get(want) == "/srv/copy" ? "/srv/copy/" : f.Get(want), f.Get(back));
    }
}

// Checks two things. A store clears the reserved flag. Triggering the command again reuses the
// open dialog and reloads it from the parameters, dropping text typed but not saved.
TEST_F(TOptionsWindow, StoreClearsTheReservedBitAndOpeningTwiceReloads) {
    Start();
    // The freshly started project carries the reserved bit. Without it, the check after saving
    // would prove nothing.
    ASSERT_TRUE(Ctl().Project.HasFlag(TParamProObj::ReservedFlag));
    Ctl().Project.Agent = "Saved agent";
    gui::TFOptions& d = Open(true);
    EXPECT_EQ(QStringLiteral("Project options (%1)")
                  .arg(QString::fromStdString(Ctl().Project.ProjectFile)),
              d.windowTitle());
    Type(d.Edit14, QStringLiteral("Unsaved"));
    // Edit14 is the agent edit: the reload shows the value set on the project, not the typed
    // "Unsaved".
    gui::TFOptions& again = Open(true);
    EXPECT_EQ(&d, &again);
    EXPECT_EQ(QStringLiteral("Saved agent"), again.Edit14->text());

    QTest::mouseClick(again.SBSave, Qt::LeftButton);
    // After the save, both the project in memory and the file hold the default flags minus the
    // reserved bit.
    EXPECT_FALSE(Ctl().Project.HasFlag(TParamProObj::ReservedFlag));
    EXPECT_EQ(TParamProObj::kDefaultFlags & ~TParamProObj::ReservedFlag,
              ReadBack(Ctl().Project.ProjectFile).Flags);
}

// click() emits clicked as a user's click does, and the exclusion rules react to that. setChecked
// only prepares a state.
TEST_F(TOptionsWindow, ExternalOnlyAndTheStayWithinBoxesExcludeEachOther) {
    Start();
    gui::TFOptions& d = Open(true);
    d.cbInSubDom->setChecked(true);
    d.CheckBox6->setChecked(true);
    // Turning external-only on clears the three stay-within boxes and CheckBox21 as well.
    d.cbExtLinks->click();
    EXPECT_TRUE(d.cbExtLinks->isChecked());
    for (QCheckBox* b : {d.cbInDom, d.cbInSubDom, d.CheckBox6, d.CheckBox21}) {
        EXPECT_FALSE(b->isChecked()) << b->objectName().toStdString();
    }
    // Each stay-within box turns external-only off when clicked. Each box is unchecked again
    // afterwards, so the next pass starts from external-only alone.
    for (QCheckBox* stay : {d.cbInDom, d.cbInSubDom, d.CheckBox6}) {
        d.cbExtLinks->setChecked(true);
        stay->click();
        EXPECT_FALSE(d.cbExtLinks->isChecked()) << stay->objectName().toStdString();
        stay->setChecked(false);
    }
    // Extract local links alone leaves the external box as it is.
    d.cbExtLinks->setChecked(true);
    d.CheckBox21->click();
    EXPECT_TRUE(d.cbExtLinks->isChecked());
    d.close();
}

// Each panel's enabled state follows its check box, and the password mask affects the proxy
// password only. The new-size box is enabled by rbNew and disabled by rbSkip.
TEST_F(TOptionsWindow, PanelsAndMaskFollowTheirBoxes) {
    Start();
    gui::TFOptions& d = Open(true);
    Select(d, "Proxy Server");
    // Forcing the box off first makes the following click a known change from unchecked to
    // checked.
    d.cbProxy->setChecked(false);
    EXPECT_FALSE(d.pnlProxy->isEnabled());
    d.cbProxy->click();
    EXPECT_TRUE(d.pnlProxy->isEnabled());
    d.cbUser->setChecked(true);
    EXPECT_TRUE(d.pnlUser->isEnabled());
    d.cbUser->setChecked(false);
    EXPECT_FALSE(d.pnlUser->isEnabled());
    d.cbMask->setChecked(true);
    EXPECT_EQ(QLineEdit::Password, d.eProxyPsw->echoMode());
    EXPECT_EQ(QLineEdit::Normal, d.eUserPsw->echoMode());  // the site password never is
    d.cbMask->setChecked(false);
    EXPECT_EQ(QLineEdit::Normal, d.eProxyPsw->echoMode());
    d.rbNew->setChecked(true);
    EXPECT_TRUE(d.cbNewSize->isEnabled());
    d.rbSkip->setChecked(true);
    EXPECT_FALSE(d.cbNewSize->isEnabled());
    d.close();
}

// Each out-of-range value is clamped when the dialog loads it (5000 to 999, 200 to 100, 0 to 1, -1
// to 0, 99 to 60). An empty edit or non-numeric text is flagged through the "invalid" property as
// soon as it is typed, without saving.
TEST_F(TOptionsWindow, UpDownsClampWhatTheyLoadAndBadNumbersShowAtOnce) {
    Start();
    struct TCase {
        // A pointer to member, so one table both sets the project field and names the edit that
        // must show it.
        std::int32_t TParamProObj::*field;
        std::int32_t value;
        const char* edit;
        const char* shown;
    } cases[] = {
        {&TParamProObj::Connections, 5000, "Edit10", "999"},
        {&TParamProObj::LevelLimit, 200, "Edit8", "100"},
        {&TParamProObj::TimeoutSeconds, 0, "Edit16", "1"},
        {&TParamProObj::Retries, -1, "Edit9", "0"},
        {&TParamProObj::AutoSaveMinutes, 99, "Edit18", "60"},
    };
    for (const TCase& c : cases) {
        Ctl().Project.*c.field = c.value;
    }
    // The toolbar's time-out is written into the project when the dialog opens.
    Ctl().SetTimeOut(0);
    gui::TFOptions& d = Open(true);
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.edit);
        auto* edit = d.findChild<QLineEdit*>(QLatin1String(c.edit));
        ASSERT_NE(nullptr, edit);
        EXPECT_EQ(QLatin1String(c.shown), edit->text());
        // A clamped value is valid as loaded. Clearing the edit must then flip the flag at once.
        EXPECT_FALSE(edit->property("invalid").toBool());
        edit->clear();
        EXPECT_TRUE(edit->property("invalid").toBool());
    }
    d.Edit2->setText(QStringLiteral("12kB"));
    EXPECT_TRUE(d.Edit2->property("invalid").toBool());
    d.Edit2->setText(QStringLiteral("12"));
    EXPECT_FALSE(d.Edit2->property("invalid").toBool());
    d.close();
}

// Grid actions change the project immediately. A check cell flips its own rule. A header toggle
// reaches the rules only when the file type is switched, and Cancel afterwards undoes neither.
TEST_F(TOptionsWindow, GridEditsActAtOnceAndSurviveCancel) {
    Start();
    Ctl().Project.FileTypeLists[0] = {{"htm", Rule(false, false, 0, 0)},
                                      {"txt", Rule(false, false, 0, 0)}};
    gui::TFOptions& d = Open(true);
    Select(d, "Text");
    d.sgSizeActivate(0, app::kColLoad);  // a check cell flips its rule at once
    EXPECT_TRUE(Ctl().Project.FileTypeLists[0][0].Rule.LoadFile);
    // Row -1 is the header. Right after the toggle, the second rule is still unchanged.
    d.sgSizeActivate(-1, app::kColCheck);  // the header toggle: the rules follow on switching
    EXPECT_FALSE(Ctl().Project.FileTypeLists[0][1].Rule.CheckSize);
    // Switching to another file type is what applies the header toggle. The checks after Cancel
    // show both rules of the text type with CheckSize set.
    Select(d, "Image");
    // Image is index 1 of the file types, and the label over the grid shows the selected type's
    // caption.
    EXPECT_EQ(1, d.CurrentFileType());
    EXPECT_EQ(QStringLiteral("Image"), d.lFF->text());
    QTest::mouseClick(d.SBCancel, Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return window->OptionsDialog(true) == nullptr; }));
    const auto& text = Ctl().Project.FileTypeLists[0];
    EXPECT_TRUE(text[0].Rule.LoadFile);
    EXPECT_TRUE(text[0].Rule.CheckSize);
    EXPECT_TRUE(text[1].Rule.CheckSize);
    EXPECT_FALSE(text[1].Rule.LoadFile);
}

TEST_F(TOptionsWindow, AddEditAndDeleteRulesThroughTheSizeDialog) {
    Start();
    Ctl().Project.FileTypeLists[2].clear();
    gui::TFOptions& d = Open(true);
    Select(d, "Programs");
    // Edit of an empty list adds; the new rule takes the header toggles (none here).
    OnDialog<gui::T_Sizer>([](gui::T_Sizer& s) {
        EXPECT_TRUE(s.eXt->text().isEmpty());
        s.eXt->setText(QStringLiteral("exe"));
        s.cb1->setChecked(true);
        s.udMax->setValue(700);
        QTest::mouseClick(s.SpeedButton1, Qt::LeftButton);
    });
    QTest::mouseClick(d.SpeedButton8, Qt::LeftButton);
    ASSERT_EQ(1u, Ctl().Project.FileTypeLists[2].size());
    EXPECT_EQ("exe", Ctl().Project.FileTypeLists[2][0].Ext);
    // cb1 set CheckSize and udMax set MaxKB. LoadFile stays false because no header toggle was on.
    EXPECT_EQ(Rule(false, true, 0, 700), Ctl().Project.FileTypeLists[2][0].Rule);
    EXPECT_EQ(QStringLiteral("700"), d.sgSize->item(0, app::kColMax)->text());
    // A minimum of 0 shows as an empty cell, not as "0".
    EXPECT_EQ(QString(), d.sgSize->item(0, app::kColMin)->text());

    d.sgSize->setCurrentCell(0, app::kColExt);
    OnDialog<gui::T_Sizer>([](gui::T_Sizer& s) {
        EXPECT_EQ(QStringLiteral("exe"), s.eXt->text());
        s.eXt->setText(QStringLiteral("msi"));
        QTest::mouseClick(s.SpeedButton1, Qt::LeftButton);
    });
    // Return on the current row opens the size dialog for that rule, which comes up filled with
    // its extension.
    QTest::keyClick(d.sgSize, Qt::Key_Return);
    EXPECT_EQ("msi", Ctl().Project.FileTypeLists[2][0].Ext);

    // A rejected add dialog must leave the list as it was.
    OnDialog<gui::T_Sizer>([](gui::T_Sizer& s) { s.reject(); });
    QTest::mouseClick(d.SpeedButton3, Qt::LeftButton);
    EXPECT_EQ(1u, Ctl().Project.FileTypeLists[2].size());  // cancelled: nothing added

    QTest::mouseClick(d.SpeedButton11, Qt::LeftButton);
    EXPECT_TRUE(Ctl().Project.FileTypeLists[2].empty());
    // With the last rule deleted, the grid still keeps one empty row.
    EXPECT_EQ(1, d.sgSize->rowCount());
    d.close();
}

// TDialogs::SetNextFileName sets the name the next file chooser returns. TDialogs::Shown records
// each dialog shown, with its caption, kind and text.
TEST_F(TOptionsWindow, RuleFilesSaveAndLoadTheCurrentList) {
    Start();
    Ctl().Project.FileTypeLists[1] = {{"gif", Rule(true, false, 0, 500)}};
    gui::TFOptions& d = Open(true);
    Select(d, "Image");
    gui::TDialogs::SetNextFileName(QString::fromStdString(dir.File("images")));
    QTest::mouseClick(d.SpeedButton4, Qt::LeftButton);
    // The name "images" gets ".txt" added. Rule(true, false, 0, 500) is written as "gif,+,,0,500":
    // '+' for a set flag, nothing for a cleared one, then min and max, ending in CRLF.
    EXPECT_EQ("gif,+,,0,500\r\n", ReadFileBytes(dir.File("images.txt")));
    EXPECT_EQ(QStringLiteral("Save into file"), gui::TDialogs::Shown().back().Caption);

    WriteFileBytes(dir.File("only.txt"), "png\r\n");
    gui::TDialogs::SetNextFileName(QString::fromStdString(dir.File("only.txt")));
    // Loading replaces the current type's list. A line holding only an extension becomes a rule
    // with both flags off and both sizes 0.
    QTest::mouseClick(d.SpeedButton5, Qt::LeftButton);
    ASSERT_EQ(1u, Ctl().Project.FileTypeLists[1].size());
    EXPECT_EQ("png", Ctl().Project.FileTypeLists[1][0].Ext);
    EXPECT_EQ(Rule(false, false, 0, 0), Ctl().Project.FileTypeLists[1][0].Rule);

    // A rules file that cannot be written says so.
    gui::TDialogs::SetNextFileName(QString::fromStdString(dir.File("no/such/r.txt")));
    QTest::mouseClick(d.SpeedButton4, Qt::LeftButton);
    EXPECT_EQ(QStringLiteral("error"), gui::TDialogs::Shown().back().Kind);
    d.close();
}

// The include and exclude lists for one filter kind are edited through the item dialog. Each edit
// stays in the project once the kind is switched, even if the dialog is then cancelled.
TEST_F(TOptionsWindow, FilterListsEditWithTheItemDialogAndKeepThePairPerKind) {
    Start();
    Ctl().Project.IncludeFilters[1] = {"+docs", "old"};
    gui::TFOptions& d = Open(true);
    Select(d, "Directory");
    // Directory is filter kind 1, and the label shows the selected kind. The stored "+docs"
    // appears as the item text "docs".
    EXPECT_EQ(QStringLiteral("Directory"), d.Label17->text());
    ASSERT_EQ(2, d.CheckListBox9->count());
    EXPECT_EQ(QStringLiteral("docs"), d.CheckListBox9->item(0)->text());

    // Edit with nothing selected asks for a new item.
    d.CheckListBox10->clearSelection();
    OnDialog<gui::T_FIQ>([](gui::T_FIQ& f) {
        // The padded "  ads  " ends up as "+ads", trimmed and added checked, as the final check of
        // the exclude list shows.
        f.eItem->setText(QStringLiteral("  ads  "));
        QTest::mouseClick(f.SpeedButton1, Qt::LeftButton);
    });
    QTest::mouseClick(d.SpeedButton14, Qt::LeftButton);
    EXPECT_EQ(QStringLiteral("New"), gui::TDialogs::Shown().back().Caption);
    ASSERT_EQ(1, d.CheckListBox10->count());
    EXPECT_EQ(Qt::Checked, d.CheckListBox10->item(0)->checkState());

    // Edit with row 1 selected opens the item dialog on "old" and titles it "Edit".
    d.CheckListBox9->setCurrentRow(1);
    OnDialog<gui::T_FIQ>([](gui::T_FIQ& f) {
        EXPECT_EQ(QStringLiteral("old"), f.eItem->text());
        f.eItem->setText(QStringLiteral("archive"));
        QTest::mouseClick(f.SpeedButton1, Qt::LeftButton);
    });
    QTest::mouseClick(d.SpeedButton7, Qt::LeftButton);
    EXPECT_EQ(QStringLiteral("Edit"), gui::TDialogs::Shown().back().Caption);
    d.cbIE->click();  // "All" checks every include item
    // Deletes row 0, "docs", leaving only the renamed and now checked "archive".
    d.CheckListBox9->setCurrentRow(0);
    QTest::mouseClick(d.SpeedButton12, Qt::LeftButton);

    // Switching the kind writes the pair back at once; Cancel keeps it.
    Select(d, "File name");
    // The File name kind starts with an empty include list, so the list shown has changed over.
    EXPECT_EQ(0, d.CheckListBox9->count());
    QTest::mouseClick(d.SBCancel, Qt::LeftButton);
    EXPECT_EQ((core::TStringList{"+archive"}), Ctl().Project.IncludeFilters[1]);
    EXPECT_EQ((core::TStringList{"+ads"}), Ctl().Project.ExcludeFilters[1]);
}

// Domain marks shorter than the domain list leave the remaining domains unchecked. The schedule's
// clear button empties the run count at once and resets the stored count and last start, and
// Cancel does not restore them.
TEST_F(TOptionsWindow, ShortDomainMarksAndTheScheduleClear) {
    Start();
    Ctl().Project.DomainList = {"A", "B", "C"};
    Ctl().Project.DomainNames = {"a", "b", "c"};
    Ctl().Project.DomainMarks[0] = "+";
    Ctl().Project.Schedule.RunCount = 5;
    Ctl().Project.Schedule.LastStarted = core::EncodeDateTime({2026, 1, 2, 3, 4, 5, 0});
    gui::TFOptions& d = Open(true);
    ASSERT_EQ(3, d.cblUE->count());
    EXPECT_EQ(Qt::Checked, d.cblUE->item(0)->checkState());
    EXPECT_EQ(Qt::Unchecked, d.cblUE->item(1)->checkState());
    EXPECT_EQ(Qt::Unchecked, d.cblUE->item(2)->checkState());
    // The last start shows as day, month, year and then the time to the second.
    EXPECT_EQ(QStringLiteral("02.01.2026 03:04:05"), d.eStarted->text());
    EXPECT_TRUE(d.lblTime->text().startsWith(QStringLiteral("Current PC date and time is (")));
    QTest::mouseClick(d.SpeedButton1, Qt::LeftButton);
    EXPECT_TRUE(d.eLastCnt->text().isEmpty());
    QTest::mouseClick(d.SBCancel, Qt::LeftButton);
    EXPECT_EQ(0, Ctl().Project.Schedule.RunCount);
    EXPECT_EQ(0, Ctl().Project.Schedule.LastStarted);
}

// The project and preferences dialogs can be open at the same time, each on its own parameter set.
// The window's Save command stores the project dialog's edits without closing it.
TEST_F(TOptionsWindow, BothModesOpenTogetherAndTheWindowsSaveGoesToTheDialog) {
    Start();
    gui::TFOptions& project = Open(true);
    gui::TFOptions& defaults = Open(false);
    EXPECT_NE(&project, &defaults);
    EXPECT_EQ(&Ctl().Defaults, defaults.Params());
    // OptionsOpen stays set while any options dialog is open. It is cleared only when the last one
    // closes.
    EXPECT_TRUE(Ctl().OptionsOpen);

    Type(project.Edit14, QStringLiteral("Stored by Save"));
    Trigger("sbSave");
    ASSERT_TRUE(WaitUntil([&] { return Ctl().Project.Agent == "Stored by Save"; }));
    EXPECT_EQ("Stored by Save", ReadBack(Ctl().Project.ProjectFile).Agent);
    EXPECT_TRUE(project.isVisible());

    // Cancelling the last open dialog lets the schedule run again.
    defaults.close();
    EXPECT_TRUE(WaitUntil([&] { return window->OptionsDialog(false) == nullptr; }));
    // Gives any delayed update time to arrive before checking that the flag is still set while the
    // project dialog remains open.
    QTest::qWait(20);
    EXPECT_TRUE(Ctl().OptionsOpen);
    project.close();
    EXPECT_TRUE(WaitUntil([&] { return !Ctl().OptionsOpen; }));
}

TEST_F(TOptionsWindow, AFailedSaveKeepsTheDialogOpenWithAMessage) {
    Start();
    // A file stands where a folder is needed, so the defaults' file inside it cannot be written.
    WriteFileBytes(dir.File("blocker"), "a file, not a folder");
    Ctl().Defaults.SetProjectFile(dir.File("blocker/default.txt"));
    gui::TFOptions& d = Open(false);
    QTest::mouseClick(d.SBSave, Qt::LeftButton);
    EXPECT_TRUE(d.isVisible());
    ASSERT_FALSE(gui::TDialogs::Shown().isEmpty());
    EXPECT_EQ(QStringLiteral("error"), gui::TDialogs::Shown().back().Kind);
    d.close();
    // Points the defaults back at the settings file, so later saves of the defaults go to a
    // writable place.
    Ctl().Defaults.SetProjectFile(Settings("default.txt"));
}

// Starting a new project closes the project options dialog but leaves preferences open.
// Preferences goes on storing into the default options and their file.
TEST_F(TOptionsWindow, ClosingTheProjectClosesItsDialogOnly) {
    Start();
    Open(true);
    Open(false);
    Trigger("mmNew");
    EXPECT_TRUE(WaitUntil([&] { return window->OptionsDialog(true) == nullptr; }));
    ASSERT_NE(nullptr, window->OptionsDialog(false));
    EXPECT_TRUE(window->OptionsDialog(false)->isVisible());
    // The dialog goes on working on the default options.
    Type(window->OptionsDialog(false)->Edit14, QStringLiteral("Default agent"));
    QTest::mouseClick(window->OptionsDialog(false)->SBSave, Qt::LeftButton);
    EXPECT_EQ("Default agent", Ctl().Defaults.Agent);
    EXPECT_EQ("Default agent", ReadBack(Ctl().Defaults.ProjectFile).Agent);
}

// Covers two behaviours: how the tree steps past group nodes, and how the download folder is
// filled in from the folder chooser.
TEST_F(TOptionsWindow, TreeSkipsGroupNodesAndTheFolderComesFromTheChooser) {
    Start();
    gui::TFOptions& d = Open(true);
    // A group node shows its first page; up onto a group goes to the page above it.
    Select(d, "File Types");
    EXPECT_EQ(QStringLiteral("Text"), d.TreeView1->currentItem()->text(0));
    EXPECT_EQ(QStringLiteral("tsFiles"), d.PageControl1->currentWidget()->objectName());
    QTest::keyClick(d.TreeView1, Qt::Key_Up);
    EXPECT_EQ(QStringLiteral("Schedule"), d.TreeView1->currentItem()->text(0));
    EXPECT_EQ(QStringLiteral("TabSheet12"), d.PageControl1->currentWidget()->objectName());

    // A folder that does not exist makes the chooser open at the current working directory, as the
    // check on its recorded text shows.
    d.Edit7->setText(QStringLiteral("/no/such/folder"));
    const QString chosen = QString::fromStdString(dir.File("copy"));
    gui::TDialogs::SetNextFileName(chosen);
    QTest::mouseClick(d.SpeedButton9, Qt::LeftButton);
    EXPECT_EQ(chosen, d.Edit7->text());
    EXPECT_EQ(QStringLiteral("folder"), gui::TDialogs::Shown().back().Kind);
    EXPECT_EQ(QDir::currentPath(), gui::TDialogs::Shown().back().Text);
    QTest::mouseClick(d.SBSave, Qt::LeftButton);
    // As in the round trip, the stored folder gains a trailing '/'.
    EXPECT_EQ(dir.File("copy") + "/", Ctl().Project.DownloadFolder);
}

// ---- During a crawl

class TOptionsCrawl : public TOptionsWindow {
protected:
    // Generates a site of 6 sections with 4 pages each plus 2 images, serves it with nginx and
    // puts a latency relay in front of it. The crawl runs through the relay.
    void SetUp() override {
        TSiteShape shape;
        shape.Sections = 6;
        shape.PagesPerSection = 4;
        shape.Images = 2;
        site = GenerateSite(dir.File("site"), shape);
        server = std::make_unique<TNginxServer>(dir.File("site"), site.NginxExtra);
        std::string error;
        // A server that fails to start stops the test here and prints its error.
        ASSERT_TRUE(server->Start(&error)) << error;
        // A slow road, so the options change while pages are still being fetched.
        relay = std::make_unique<TLatencyRelay>(server->Port(), 40);
    }

    // Describes the generated site; NginxExtra is handed to the server as extra configuration.
    TGeneratedSite site;
    std::unique_ptr<TNginxServer> server;
    std::unique_ptr<TLatencyRelay> relay;
};

// Starts a crawl held to one connection and level 1. It then saves 4 connections, level 0 and a 42
// time-out mid-run, and checks that later workers, deeper pages, the toolbar and the saved file
// all follow the new values.
TEST_F(TOptionsCrawl, ChangesSavedDuringACrawlReachLaterWorkersAndTheToolbar) {
    Start();
    Ctl().Project.DownloadFolder = dir.File("copy") + "/";
    Ctl().Project.LevelLimit = 1;
    Ctl().Project.Retries = 0;
    Ctl().SetConnections(1);
    // Puts the single connection into the toolbar before the crawl starts.
    window->SyncToolbar();
    auto* list = Find<QPlainTextEdit>("richURL");
    list->selectAll();
    // The start address goes through the relay's port, not the server's, so each fetch is slowed.
    QTest::keyClicks(list, QStringLiteral("http://127.0.0.1:%1/index.html").arg(relay->Port()));

    gui::TFOptions& d = Open(true);
    // Typed now but stored only by the Save click after the crawl has begun.
    Type(d.Edit10, QStringLiteral("4"));
    Type(d.Edit8, QStringLiteral("0"));
    Type(d.Edit16, QStringLiteral("42"));

    Trigger("sbScan");
    ASSERT_TRUE(Ctl().Has(app::flags::Running));
    // Once the start page is in, its level-1 links wait in the queue.
    ASSERT_TRUE(WaitUntil([&] { return Ctl().Project.ProcessedCount >= 1; }, 30000));
    // Taken just before the save. At most one worker so far shows that the old limit held until
    // then.
    int workersBefore = Ctl().WorkerCount;
    QTest::mouseClick(d.SBSave, Qt::LeftButton);
    ASSERT_TRUE(Ctl().Has(app::flags::Running)) << "the crawl ended before the change";
    EXPECT_LE(workersBefore, 1);

    int most = 0;
    // Polls until the crawl stops, keeping the highest worker count seen along the way.
    ASSERT_TRUE(WaitUntil(
        [&] {
            most = std::max(most, Ctl().WorkerCount);
            return !Ctl().Has(app::flags::Running);
        },
        60000));
    EXPECT_GT(most, 1) << "later workers kept the old connection limit";
    int deeper = 0;
    core::TSiteWalk walk(*Ctl().SiteMap);
    for (walk.First(); !walk.EndOfWalk && walk.Current != nullptr; walk.Next()) {
        // Counts loaded pages at level 2 or deeper, which level 1 kept out before the change. Any
        // such page shows that the stored level reached later work.
        if (walk.Current->Level >= 2 && walk.Current->Level < 99 &&
            (walk.Current->State & core::tNodeObj::Loaded) != 0) {
            ++deeper;
        }
    }
    EXPECT_GT(deeper, 0) << "later pages kept the old level limit";

    // The toolbar shows the new values when the window is active again.
    QEvent activate(QEvent::WindowActivate);
    QApplication::sendEvent(window.get(), &activate);
    EXPECT_EQ(QStringLiteral("4"), Find<QLineEdit>("elink")->text());
    EXPECT_EQ(QStringLiteral("42"), Find<QLineEdit>("eTimeOut")->text());
    // The run's own saves kept what the dialog stored.
    const TParamProObj back = ReadBack(Ctl().Project.ProjectFile);
    EXPECT_EQ(4, back.Connections);
    EXPECT_EQ(0, back.LevelLimit);
    EXPECT_EQ(42, back.TimeoutSeconds);
}

}  // namespace
}  // namespace testsupport
