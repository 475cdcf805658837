#pragma once

// The window's panel arrangements: what each of the eight layouts shows and which View menu
// items it checks, and the toolbar edits' rule for what the user typed. The window only moves
// widgets after these answers.

#include <cstdint>
#include <string_view>

namespace app {

// The View menu items by their bit in ViewMenuMask.
namespace viewmenu {
enum : int {
    TopPanel = 0,
    TopToolbar = 1,
    CheckboxPanel = 2,
    MiddlePanel = 3,
    RightPanel = 4,
    BottomPanel = 5,
    BrowserToolbar = 7,
    StatusBar = 8,
};
}  // namespace viewmenu

constexpr bool MaskHas(std::int32_t mask, int item) {
    return (mask & (1 << item)) != 0;
}
constexpr std::int32_t MaskWith(std::int32_t mask, int item, bool on) {
    return on ? (mask | (1 << item)) : (mask & ~(1 << item));
}

struct TLayout {
    std::int32_t ViewMenuMask = 0;  // the check marks after the layout
    bool LeftVisible = true;        // start list and site map panel
    bool LeftFills = false;         // it takes the whole working area
    bool UrlToolbarVisible = true;  // "Enter URL below:"
    bool UrlListVisible = true;
    bool UrlListFills = false;  // the start list takes the whole left panel
    bool SiteMapVisible = true;
    bool MiddleVisible = true;  // the preview buttons beside the tree
    bool RightVisible = true;   // the preview
    bool BottomVisible = true;  // the active-downloads list
    bool BrowserToolbarsVisible = true;
    bool BrowserStatusVisible = true;

    // Whether the panel sizes may be taken when the project closes: the left panel's width
    // only while it is beside the preview, the start list's height only while it shares
    // the left panel with the site map.
    bool KeepsLeftWidth() const { return LeftVisible && !LeftFills; }
    bool KeepsUrlListHeight() const { return UrlListVisible && !UrlListFills; }
};

// The arrangement of layout `preset` (1..8; others give layout 1) from the current check marks.
TLayout ComputeLayout(int preset, std::int32_t viewMenuMask);

// What a toolbar edit holds after the user typed `text`: the number clamped to [min, max], or
// `position` (the up-down's value) when the text is not a number.
int EditValue(std::string_view text, int position, int min, int max);

}  // namespace app
