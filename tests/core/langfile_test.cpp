// Language files: the reader and writer of the format, the key grammar, and the rules by which a
// window's texts are translated from a file and written into a template.

#include "core/langfile.h"

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/text.h"

#include "support/tempdir.h"

namespace core {
namespace {

TEST(LangFileTest, KeyGrammar) {
    struct Case {
        std::string key;
        std::string component, property;
        int index;
        std::string itemProperty;
    };
    const Case cases[] = {
        {"Self.Caption", "Self", "Caption", -1, ""},
        {"sbScan.Hint", "sbScan", "Hint", -1, ""},
        {"ml2.Items.34", "ml2", "Items", 34, ""},
        {"lvState.Columns.2.Caption", "lvState", "Columns", 2, "Caption"},
        {"lvState.Columns.2.Caption.More", "lvState", "Columns", 2, "Caption.More"},
        {"ml.Items.x", "ml", "Items", -1, ""},            // not a number
        {"ml.Items.-1", "ml", "Items", -1, ""},           // not within any list
        {"ml.Items.3x", "ml", "Items", -1, ""},           // digits then garbage
        {"ml.Items.", "ml", "Items", -1, ""},             // empty index
        {"ml.Items.99999999999", "ml", "Items", -1, ""},  // beyond int
        {"lonely", "lonely", "", -1, ""},                 // no property at all
        {".Caption", "", "Caption", -1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        const TLangKey key = ParseLangKey(c.key);
        EXPECT_EQ(c.component, key.Component);
        EXPECT_EQ(c.property, key.Property);
        EXPECT_EQ(c.index, key.Index);
        EXPECT_EQ(c.itemProperty, key.ItemProperty);
    }
}

TEST(LangFileTest, ReadsLinesLeniently) {
    // CR LF, LF and a lone CR end lines; a line is split at its first "="; lines outside a
    // section, without "=", with an empty key, or commented out are skipped.
    const std::string text =
        "\xEF\xBB\xBF"
        "before=any section\r\n"
        "[TMAINFORM]\r\n"
        "sbScan.Caption=Laden\n"
        "  sbScan.Hint  =  a=b=c  \r"
        "garbage without equals\r\n"
        "=no key\r\n"
        "; sbStop.Caption=comment\r\n"
        "\r\n"
        "[ TFOPTIONS ] trailing\n"
        "ml.Items.0=\n"
        "[broken\n"
        "ml.Items.1=still options\n";
    const TLangFile file = TLangFile::Parse(text);
    ASSERT_EQ(2u, file.Sections.size());
    const TLangSection* main = file.Section("tmainform");  // sections ignore case
    ASSERT_NE(nullptr, main);
    ASSERT_EQ(2u, main->Entries.size());
    EXPECT_EQ("sbScan.Caption", main->Entries[0].Key);
    EXPECT_EQ("Laden", main->Entries[0].Value);
    EXPECT_EQ("sbScan.Hint", main->Entries[1].Key);
    EXPECT_EQ("a=b=c", main->Entries[1].Value);
    const TLangSection* options = file.Section("TFOPTIONS");
    ASSERT_NE(nullptr, options);
    ASSERT_EQ(2u, options->Entries.size());
    EXPECT_EQ("", options->Entries[0].Value);
    EXPECT_EQ("still options", options->Entries[1].Value);
    EXPECT_EQ(nullptr, file.Section("T_FIQ"));
}

TEST(LangFileTest, OldCodePageIsReadAsWindows1252) {
    struct Case {
        std::string bytes, utf8;
    };
    const Case cases[] = {
        {"Gr\xFC\xDF"
         "e",
         "Gr\xC3\xBC\xC3\x9F"
         "e"},  // Latin-1 range
        {"\x80 \x84\x93\x94 \x96",
         "\xE2\x82\xAC \xE2\x80\x9E\xE2\x80\x9C\xE2\x80\x9D \xE2\x80\x93"},
        {"\x81", "\xC2\x81"},  // a hole keeps its value
        {"Gr\xC3\xBC\xC3\x9F"
         "e",
         "Gr\xC3\xBC\xC3\x9F"
         "e"},                                             // UTF-8 stays
        {"\xEF\xBB\xBFok", "ok"},                          // the mark goes
        {"\xC0\xAF", "\xC3\x80\xC2\xAF"},                  // overlong: not UTF-8
        {"\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xE2\x82\xAC"},  // a surrogate: not UTF-8
        {"ok\xE2\x82", "ok\xC3\xA2\xE2\x80\x9A"},          // cut short: not UTF-8
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(c.utf8, LanguageTextToUtf8(c.bytes));
    }
    const TLangFile file = TLangFile::Parse("[T_FIQ]\r\nLabel1.Caption=Eintr\xE4ge\r\n");
    ASSERT_NE(nullptr, file.Section("T_FIQ"));
    EXPECT_EQ("Eintr\xC3\xA4ge", file.Section("T_FIQ")->Entries[0].Value);
}

TEST(LangFileTest, WriterUpdatesInPlaceAndNeverWritesARawLineBreak) {
    TLangFile file = TLangFile::Parse("[A]\r\nx.Caption=1\r\n[B]\r\ny.Caption=2\r\n");
    file.SetValue("a", "X.CAPTION", "one");  // names ignore case; the first spelling stays
    file.SetValue("B", "z.Hint", "two\r\nlines\nthree\rfour");
    file.SetValue("C", "Self.Caption", "new");
    EXPECT_EQ(
        "[A]\r\nx.Caption=one\r\n\r\n"
        "[B]\r\ny.Caption=2\r\nz.Hint=two~~lines~~three~~four\r\n\r\n"
        "[C]\r\nSelf.Caption=new\r\n",
        file.Text());
    EXPECT_EQ("a\r\n\r\nb~", DecodeLineBreaks("a~~~~b~"));
}

// A window with a text of each kind the design knows, held in plain fields.
class LangFormTest : public ::testing::Test {
protected:
    std::string caption = "Brannock";
    std::string scanCaption = "Download";
    std::string scanHint = "Start downloading";
    std::string searchCaption;  // a button without caption
    std::string searchHint = "Search";
    std::string separator = "-";
    std::string edit = "50";
    std::string grey = "Address";
    std::string other = "Other";
    TMsgLanguage ml{{"Close active project", "Attention", "", "Error"}};
    std::vector<std::string> columns = {"URL", "State"};
    std::vector<std::string> widths = {"200", "80"};
    int translated = 0;
    TLangForm form{"TMainForm"};

    void SetUp() override {
        auto bind = [](std::string& field) {
            return std::make_pair([&field] { return field; },
                                  [&field](const std::string& v) { field = v; });
        };
        auto [gc, sc] = bind(caption);
        form.SetCaption(gc, sc);
        auto [g1, s1] = bind(scanHint);
        form.AddText("sbScan", "Hint", g1, s1);
        auto [g2, s2] = bind(scanCaption);
        form.AddText("sbScan", "Caption", g2, s2);
        auto [g3, s3] = bind(searchCaption);
        form.AddText("sbSearch", "Caption", g3, s3);
        auto [g4, s4] = bind(searchHint);
        form.AddText("sbSearch", "Hint", g4, s4);
        auto [g5, s5] = bind(separator);
        form.AddText("N1", "Caption", g5, s5);
        auto [g6, s6] = bind(edit);
        form.AddText("eTimeOut", "Text", g6, s6);
        auto [g8, s8] = bind(grey);
        form.AddText("URLs", "TextHint", g8, s8);
        auto [g7, s7] = bind(other);
        form.AddText("Label1", "Title", g7, s7);
        form.AddMessages("ml", ml);
        form.AddCollection(
            "lvState", "Columns", {"Caption", "Width"}, [this] { return columns.size(); },
            [this](std::size_t i, const std::string& p) {
                return p == "Caption" ? columns[i] : widths[i];
            },
            [this](std::size_t i, const std::string& p, const std::string& v) {
                (p == "Caption" ? columns[i] : widths[i]) = v;
            });
        form.OnTranslated([this] { ++translated; });
    }

    void Translate(const std::string& lines) {
        TranslateSection(form, TLangFile::Parse("[TMAINFORM]\r\n" + lines));
    }
};

TEST_F(LangFormTest, TranslatesByTheRules) {
    struct Case {
        const char* line;
        std::string* field;
        std::string want;
    };
    const Case cases[] = {
        {"Self.Caption=Herunterlader", &caption, "Herunterlader"},
        {"self.Caption=lower case self", &caption, "Brannock"},   // "Self" is exact
        {"SBSCAN.caption=Laden", &scanCaption, "Laden"},          // names ignore case
        {"sbScan.Hint=Zeile~~zwei", &scanHint, "Zeile\r\nzwei"},  // "~~" breaks the line
        {"sbSearch.Caption=Suchen", &searchCaption, ""},          // empty stays empty
        {"sbSearch.Hint=", &searchHint, ""},                      // a value empties a text
        {"sbMissing.Caption=x", &scanCaption, "Download"},        // no such component
        {"sbScan.Tag=x", &scanCaption, "Download"},               // no such property
        {"Label1.Title=Titel", &other, "Titel"},                  // any string property
        {"eTimeOut.Text=60", &edit, "60"},
        {"ml.Items.3=Fehler", &ml.Items[3], "Fehler"},
        {"ml.Items.2=filled", &ml.Items[2], "filled"},  // list items may be filled
        {"ml.Items.4=beyond", &ml.Items[3], "Error"},   // beyond the list
        {"ml.Items=no index", &ml.Items[0], "Close active project"},
        {"lvState.Columns.1.Caption=Zustand", &columns[1], "Zustand"},
        {"lvState.Columns.1.width=99", &widths[1], "99"},
        {"lvState.Columns.2.Caption=beyond", &columns[1], "State"},
        {"lvState.Columns.0.Color=red", &columns[0], "URL"},  // no such item property
        {"lvState.Columns.0=no item property", &columns[0], "URL"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const std::string before = *c.field;
        Translate(std::string(c.line) + "\r\n");
        EXPECT_EQ(c.want, *c.field);
        *c.field = before;
    }
    EXPECT_EQ(static_cast<int>(std::size(cases)), translated);
}

TEST_F(LangFormTest, LinesApplyInFileOrderAndOnlyFromTheWindowsSection) {
    TranslateSection(form, TLangFile::Parse("[TFOPTIONS]\r\nsbScan.Caption=other window\r\n"
                                            "[TMainForm]\r\nsbScan.Caption=first\r\n"
                                            "sbScan.Caption=second\r\n"));
    EXPECT_EQ("second", scanCaption);
}

TEST_F(LangFormTest, TemplateHoldsTheWindowsTextsAndReadsBack) {
    scanHint = "two\r\nlines";
    ml.Items[0] = "list\r\nitem";
    const std::vector<TLangEntry> want = {
        {"Self.Caption", "Brannock"},
        {"sbScan.Caption", "Download"},  // properties in the order of their names
        {"sbScan.Hint", "two~~lines"},
        {"sbSearch.Hint", "Search"},   // its empty caption is left out
        {"eTimeOut.Text", "50"},       // "N1" is a separator; Label1.Title is no template text
        {"URLs.TextHint", "Address"},  // an edit's grey hint is shown like a caption
        {"ml.Items.0", "list\r\nitem"},
        {"ml.Items.1", "Attention"},
        {"ml.Items.3", "Error"},  // the empty item 2 is left out, the numbers stay
        {"lvState.Columns.0.Caption", "URL"},
        {"lvState.Columns.0.Width", "200"},
        {"lvState.Columns.1.Caption", "State"},
        {"lvState.Columns.1.Width", "80"},
    };
    const std::vector<TLangEntry> entries = form.TemplateEntries();
    ASSERT_EQ(want.size(), entries.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(want[i].Key, entries[i].Key);
        EXPECT_EQ(want[i].Value, entries[i].Value);
    }

    // Written to a file beside another window's section, and translated back into a window
    // whose texts were changed: every text comes back, the list item's line break included.
    testsupport::TempDir dir;
    const std::string file = dir.File("language.lan");
    testsupport::WriteFileBytes(file, "[T_FIQ]\r\nLabel1.Caption=Enter here\r\n");
    ASSERT_TRUE(WriteTemplate(form, file));
    const std::string text = testsupport::ReadFileBytes(file);
    EXPECT_EQ(0u, text.find("[T_FIQ]\r\nLabel1.Caption=Enter here\r\n\r\n[TMAINFORM]\r\n"));
    EXPECT_NE(std::string::npos, text.find("\r\nml.Items.0=list~~item\r\n"));
    scanHint = "x";
    ml.Items[0] = "y";
    columns[1] = "z";
    TranslateForm(form, file);
    EXPECT_EQ("two\r\nlines", scanHint);
    EXPECT_EQ("list\r\nitem", ml.Items[0]);
    EXPECT_EQ("State", columns[1]);
}

// A window that shows a text its own way binds it again; the key keeps its place.
TEST_F(LangFormTest, SecondRegistrationReplacesTheFirst) {
    std::string title = "Download";
    form.AddText(
        "SBSCAN", "caption", [&title] { return title; },
        [&title](const std::string& v) { title = "[" + v + "]"; });
    Translate("sbScan.Caption=Laden\r\n");
    EXPECT_EQ("[Laden]", title);
    EXPECT_EQ("Download", scanCaption);
    const std::vector<TLangEntry> entries = form.TemplateEntries();
    EXPECT_EQ(1, std::count_if(entries.begin(), entries.end(), [](const TLangEntry& e) {
                  return SameText(e.Key, "sbScan.Caption");
              }));
    EXPECT_EQ("sbScan.Caption", entries[1].Key);
}

TEST_F(LangFormTest, MissingFileIsCreatedEmptyAndTranslatesNothing) {
    testsupport::TempDir dir;
    const std::string file = dir.File("german.lan");
    TranslateForm(form, file);
    EXPECT_EQ("Download", scanCaption);
    EXPECT_TRUE(std::filesystem::is_regular_file(file));
    EXPECT_EQ("", testsupport::ReadFileBytes(file));
    EXPECT_EQ(1, translated);
}

TEST_F(LangFormTest, BuiltInTextsComeBack) {
    form.KeepBuiltIn();
    Translate(
        "Self.Caption=X\r\nsbScan.Caption=X\r\nsbSearch.Hint=\r\nml.Items.3=X\r\n"
        "lvState.Columns.0.Caption=X\r\n");
    form.KeepBuiltIn();  // only the first call records
    form.RestoreBuiltIn();
    EXPECT_EQ("Brannock", caption);
    EXPECT_EQ("Download", scanCaption);
    EXPECT_EQ("Search", searchHint);  // emptied, then filled again
    EXPECT_EQ("Error", ml.Items[3]);
    EXPECT_EQ("URL", columns[0]);
}

}  // namespace
}  // namespace core
