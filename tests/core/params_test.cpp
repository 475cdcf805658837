/*
 * Checks TParamProObj in memory. Reset puts the rule fields back to their defaults and leaves the
 * project's identity alone. Assign copies rules from another object and keeps the target's own
 * state. Domain rows are parsed into captions, suffixes, per-column marks and, from those marks,
 * lists of lowercase suffixes. Each test builds its own objects, so no state passes between tests.
 */
#include "core/params.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace core {
namespace {

// Every field below is first moved off its default, so each later expectation proves that Reset
// touched that field.
TEST(ParamsTest, ResetRestoresDefaultsAndKeepsIdentity) {
    TParamProObj p("/projects/site.pro", true);
    p.Flags = 0;
    p.Agent = "Bot";
    p.Connections = 50;
    p.MaxSize = 123;
    p.LoadAllSizes = false;
    p.FileTypeLists[2].push_back({"exe", {}});
    p.IncludeFilters[1].push_back("+docs");
    p.DomainList = {"Germany"};
    p.DomainNames = {"de"};
    p.DomainMarks[0] = "+";
    p.DomainMarkLists[0] = "de;";
    p.Schedule.Enabled = true;
    p.IsNew = false;
    p.IsDeleted = true;
    p.Language.Active = true;

    p.Reset();

    // Reset gives the same flag word that the default constructor gives; the next test lists that
    // word bit by bit.
    EXPECT_EQ(0x27FC, p.Flags);
    EXPECT_EQ("Internet Explorer", p.Agent);
    EXPECT_EQ(3, p.Connections);
    EXPECT_EQ(0, p.MaxSize);
    EXPECT_TRUE(p.LoadAllSizes);
    EXPECT_TRUE(p.FileTypeLists[2].empty());
    EXPECT_TRUE(p.IncludeFilters[1].empty());
    EXPECT_TRUE(p.DomainList.empty());
    EXPECT_TRUE(p.DomainNames.empty());
    EXPECT_EQ("", p.DomainMarks[0]);
    EXPECT_EQ("", p.DomainMarkLists[0]);
    EXPECT_EQ(TScheduleObj(), p.Schedule);
    EXPECT_FALSE(p.IsDeleted);
    // Untouched by Reset.
    EXPECT_TRUE(p.HoldsLanguage);
    // ProjectDir is ProjectFile up to and including its last "/", so "/projects/site.pro" gives
    // "/projects/".
    EXPECT_EQ("/projects/site.pro", p.ProjectFile);
    EXPECT_EQ("/projects/", p.ProjectDir);
    EXPECT_FALSE(p.IsNew);
    EXPECT_TRUE(p.Language.Active);
}

// The default flag word must be exactly the OR of these named bits: each one must be set, and no
// other bit may be.
TEST(ParamsTest, DefaultFlagWordSetsTheDocumentedBits) {
    const TParamProObj p;
    const std::int32_t set[] = {TParamProObj::MaskPasswords,    TParamProObj::FollowNewLinks,
                                TParamProObj::WwwEquivalent,    TParamProObj::ReservedFlag,
                                TParamProObj::ExpandToNode,     TParamProObj::AutoReference,
                                TParamProObj::TranslateLinks,   TParamProObj::CopySubdirs,
                                TParamProObj::StayInDomainList, TParamProObj::ExtractLocalLinks};
    std::int32_t all = 0;
    for (const std::int32_t bit : set) {
        EXPECT_TRUE(p.HasFlag(bit)) << bit;
        all |= bit;
    }
    // Comparing against the OR catches an extra bit that the loop alone would miss.
    EXPECT_EQ(p.Flags, all);
}

// Assign takes the rules, ProjectFile and ProjectDir from the source. HoldsLanguage, IsNew and
// IsDeleted stay the target's own, and so does Language, because the target holds none.
TEST(ParamsTest, AssignCopiesRulesAndNotTheIdentityFlags) {
    auto source = std::make_unique<TParamProObj>("/a/one.pro", true);
    source->Connections = 9;
    source->SitePassword = "secret";
    source->FileTypeLists[0].push_back({"htm", {true, true, 1, 2}});
    source->ExcludeFilters[2].push_back("+.bak");
    source->DomainMarks[1] = " +";
    source->Schedule.RunState = 6;
    source->IsNew = false;
    source->IsDeleted = true;
    source->Language.LanguageName = "german";

    TParamProObj target("/b/two.pro", false);
    target.Agent = "changed";
    target.Assign(*source);

    EXPECT_EQ(9, target.Connections);
    EXPECT_EQ("secret", target.SitePassword);
    // The source never had its agent changed, so the target's "changed" is overwritten with the
    // source's default.
    EXPECT_EQ("Internet Explorer", target.Agent);
    EXPECT_EQ(source->ExcludeFilters, target.ExcludeFilters);
    EXPECT_EQ(" +", target.DomainMarks[1]);
    EXPECT_EQ(6, target.Schedule.RunState);
    EXPECT_EQ("/a/one.pro", target.ProjectFile);
    EXPECT_EQ("/a/", target.ProjectDir);
    EXPECT_FALSE(target.HoldsLanguage);
    EXPECT_TRUE(target.IsNew);
    EXPECT_FALSE(target.IsDeleted);
    // The target keeps its constructed language name; the source's "german" is not taken.
    EXPECT_EQ("language", target.Language.LanguageName);

    // The target owns its own rules: changing one leaves the source alone, and they outlive it.
    target.FileTypeLists[0][0].Rule.MaxKB = 99;
    // The source's MaxKB is still 2, so the rule was copied and not shared.
    EXPECT_EQ(2, source->FileTypeLists[0][0].Rule.MaxKB);
    // Destroying the source shows that the target keeps nothing that points into it.
    source.reset();
    EXPECT_EQ("htm", target.FileTypeLists[0][0].Ext);
    EXPECT_EQ(1, target.FileTypeLists[0][0].Rule.MinKB);
}

// Each row is "caption;suffix;mark0;mark1", with each field trimmed. Empty rows are skipped, and
// the old DomainList is replaced, not appended to.
TEST(ParamsTest, DomainRowsBuildMarksAndMarkLists) {
    TParamProObj p;
    p.DomainList = {"stale"};
    p.ReadDomainRows({"Commercial ; COM ; + ;", "", "Germany;de;;+", "Networks;net;+;+",
                      "Caption only", "  ;  "});
    // "Caption only" gives an empty suffix, and "  ;  " gives an empty caption and suffix; both
    // still count as rows.
    const std::vector<std::string> captions = {"Commercial", "Germany", "Networks", "Caption only",
                                               ""};
    const std::vector<std::string> suffixes = {"COM", "de", "net", "", ""};
    EXPECT_EQ(captions, p.DomainList);
    EXPECT_EQ(suffixes, p.DomainNames);
    // One mark per line to read; row i is the i-th row that was not empty.
    EXPECT_EQ("+ +   ", p.DomainMarks[0]);
    EXPECT_EQ(" ++   ", p.DomainMarks[1]);
    // Each mark list holds the lowercased suffix plus ";" of every row marked "+" in that column,
    // in row order, so "COM" becomes "com;".
    EXPECT_EQ("com;net;", p.DomainMarkLists[0]);
    EXPECT_EQ("de;net;", p.DomainMarkLists[1]);

    // The options dialog edits the marks, then rebuilds the lists.
    p.DomainMarks[0] = " + ";
    p.DomainMarks[1] = "";
    // RebuildMarkLists works from DomainMarks alone. Place 1 of " + " is Germany, so only "de;"
    // remains, and an empty mark string gives an empty list.
    p.RebuildMarkLists();
    EXPECT_EQ("de;", p.DomainMarkLists[0]);
    EXPECT_EQ("", p.DomainMarkLists[1]);
}

}  // namespace
}  // namespace core
