/*
 * Works out what each of the eight panel layouts shows and which View menu items stay checked, and
 * turns toolbar edit text into a bounded number. ComputeLayout first forces some menu bits per
 * layout, then reads every visibility flag that the menu governs from the final mask.
 */
#include "app/layout.h"

#include <algorithm>
#include <charconv>

#include "core/text.h"

namespace app {

TLayout ComputeLayout(int preset, std::int32_t mask) {
    using namespace viewmenu;
    TLayout l;
    if (preset < 1 || preset > 8) {
        preset = 1;
    }
    // Set before the switch, so layouts 1, 4 and 8 keep the bottom panel checked; layouts 2, 3, 5,
    // 6 and 7 clear it again.
    mask = MaskWith(mask, BottomPanel, true);
    switch (preset) {
        case 1:
            mask = MaskWith(MaskWith(mask, BrowserToolbar, true), StatusBar, true);
            break;
        case 2:
            l.LeftVisible = false;
            mask = MaskWith(MaskWith(mask, BrowserToolbar, true), BottomPanel, false);
            break;
        case 3:
            l.LeftVisible = false;
            mask = MaskWith(mask, BrowserToolbar, false);
            mask = MaskWith(MaskWith(mask, StatusBar, false), BottomPanel, false);
            break;
        case 4:
            l.LeftFills = true;
            l.UrlListFills = true;
            l.SiteMapVisible = false;
            l.RightVisible = false;
            break;
        case 5:
            l.UrlToolbarVisible = false;
            l.UrlListVisible = false;
            mask = MaskWith(MaskWith(mask, BrowserToolbar, false), BottomPanel, false);
            break;
        case 6:
            l.BrowserToolbarsVisible = false;
            mask = MaskWith(MaskWith(mask, BrowserToolbar, false), BottomPanel, false);
            break;
        case 7:
            mask = MaskWith(MaskWith(mask, BrowserToolbar, true), BottomPanel, false);
            break;
        case 8:
            l.RightVisible = false;
            l.LeftFills = true;
            break;
    }
    // Layout 8 hides the middle panel even when its menu item stays checked.
    l.MiddleVisible = MaskHas(mask, MiddlePanel) && preset != 8;
    l.BottomVisible = MaskHas(mask, BottomPanel);
    // Layout 6 hides the browser tool panels whatever the menu says.
    l.BrowserToolbarsVisible = l.BrowserToolbarsVisible && MaskHas(mask, BrowserToolbar);
    l.BrowserStatusVisible = MaskHas(mask, StatusBar);
    l.ViewMenuMask = mask;
    return l;
}

int EditValue(std::string_view text, int position, int min, int max) {
    const std::string_view t = core::Trim(text);
    long long value = 0;
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
    // Text that is empty, not a number, or has trailing characters ("12a", where end stops at 'a')
    // keeps the up-down's value.
    if (t.empty() || ec == std::errc::invalid_argument || end != t.data() + t.size()) {
        return position;
    }
    if (ec == std::errc::result_out_of_range) {
        // Overflowing text goes to the bound on its side: "-99999999999999999999" gives min,
        // "99999999999999999999" gives max.
        return t.front() == '-' ? min : max;
    }
    // With min 1 and max 100, "150" gives 100 and "0" gives 1.
    return static_cast<int>(std::clamp<long long>(value, min, max));
}

}  // namespace app
