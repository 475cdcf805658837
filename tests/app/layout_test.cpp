/*
 * Checks the pure layout rules: ComputeLayout turns a layout preset and the view menu's stored
 * marks into panel visibility, menu marks and which sizes a close may take, and EditValue turns an
 * edit's text into a bounded number or keeps the old one. Each test checks a table of cases, with
 * SCOPED_TRACE naming the failing one.
 */
#include "app/layout.h"

#include <string>

#include <gtest/gtest.h>

namespace app {
namespace {

using namespace viewmenu;

TEST(LayoutTest, BottomListAndMenuMarksPerLayout) {
    // Whatever the stored marks held, the bottom list follows the layout; the browser toolbar
    // keeps its mark under layouts 4 and 8, the status bar under all but 1 and 3.
    for (const std::int32_t stored :
         {0, 31, 0x1ff, MaskWith(MaskWith(31, BrowserToolbar, true), StatusBar, true)}) {
        // Presets run 1 to 8; the stored masks cover nothing set, the low five items set, nine
        // items set, and the low items plus both toolbar and status bar marks.
        for (int preset = 1; preset <= 8; ++preset) {
            SCOPED_TRACE("layout " + std::to_string(preset) + " mask " + std::to_string(stored));
            const TLayout l = ComputeLayout(preset, stored);
            const bool bottom = preset == 1 || preset == 4 || preset == 8;
            EXPECT_EQ(bottom, l.BottomVisible);
            EXPECT_EQ(bottom, MaskHas(l.ViewMenuMask, BottomPanel));
            bool toolbar = MaskHas(stored, BrowserToolbar);
            // Layouts 1, 2 and 7 force the toolbar mark on; 3, 5 and 6 force it off.
            if (preset == 1 || preset == 2 || preset == 7) {
                toolbar = true;
            } else if (preset == 3 || preset == 5 || preset == 6) {
                toolbar = false;
            }
            EXPECT_EQ(toolbar, MaskHas(l.ViewMenuMask, BrowserToolbar));
            // Layout 1 forces the status bar on and layout 3 forces it off.
            const bool status = preset == 1   ? true
                                : preset == 3 ? false
                                              : MaskHas(stored, StatusBar);
            EXPECT_EQ(status, MaskHas(l.ViewMenuMask, StatusBar));
            EXPECT_EQ(status, l.BrowserStatusVisible);
            // Items the layouts never touch keep their marks.
            EXPECT_EQ(stored & 0x1f, l.ViewMenuMask & 0x1f);
        }
    }
}

TEST(LayoutTest, PanelsAndWhichSizesACloseMayTake) {
    struct Case {
        int preset;
        bool left, leftFills, urlList, siteMap, right, middle, keepsWidth, keepsHeight;
    };
    const Case cases[] = {
        {1, true, false, true, true, true, true, true, true},
        {2, false, false, true, true, true, true, false, true},
        {3, false, false, true, true, true, true, false, true},
        {4, true, true, true, false, false, true, false, false},
        {5, true, false, false, true, true, true, true, false},
        {6, true, false, true, true, true, true, true, true},
        {7, true, false, true, true, true, true, true, true},
        {8, true, true, true, true, false, false, false, true},
        {0, true, false, true, true, true, true, true, true},  // unknown: layout 1
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("layout " + std::to_string(c.preset));
        // Mask 31 sets every low item, so the rows show the preset alone; layout 4, for example,
        // fills with the left panel, drops site map and right panel, and keeps neither size.
        const TLayout l = ComputeLayout(c.preset, 31);
        EXPECT_EQ(c.left, l.LeftVisible);
        EXPECT_EQ(c.leftFills, l.LeftFills);
        EXPECT_EQ(c.urlList, l.UrlListVisible);
        EXPECT_EQ(c.siteMap, l.SiteMapVisible);
        EXPECT_EQ(c.right, l.RightVisible);
        EXPECT_EQ(c.middle, l.MiddleVisible);
        EXPECT_EQ(c.keepsWidth, l.KeepsLeftWidth());
        EXPECT_EQ(c.keepsHeight, l.KeepsUrlListHeight());
    }
    // A cleared middle-panel mark hides the middle panel even under layout 1.
    EXPECT_FALSE(ComputeLayout(1, MaskWith(31, MiddlePanel, false)).MiddleVisible);
    // Layout 6 hides the browser toolbars even with every mark set.
    EXPECT_FALSE(ComputeLayout(6, 0x1ff).BrowserToolbarsVisible);
}

TEST(LayoutTest, EditValueClampsOrKeepsThePosition) {
    struct Case {
        const char* text;
        int want;
    };
    const Case cases[] = {
        {"1000", 999},
        {"999", 999},
        {"0", 1},
        {"-4", 1},
        {"abc", 10},
        {"", 10},
        {"12a", 10},
        {" 42 ", 42},
        {"7", 7},
        {"99999999999999999999", 999},
        {"+5", 10},
        {"0x10", 10},
        {"-99999999999999999999", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The arguments are the text, the old value (10), the minimum and the maximum. "1000"
        // clamps to 999, and "0" clamps to 1. Text that is not a plain decimal number, such as
        // "12a", "+5" or "0x10", keeps 10. Spaces around the digits are allowed, and an overlong
        // number clamps by its sign.
        EXPECT_EQ(c.want, EditValue(c.text, 10, 1, 999));
    }
    // With a maximum of 32767, "40000" clamps to 32767 rather than keeping 50.
    EXPECT_EQ(32767, EditValue("40000", 50, 1, 32767));
}

}  // namespace
}  // namespace app
