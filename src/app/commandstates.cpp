/*
 * Builds the enabled state of each main-window control, by name, from the state flags and two view
 * facts. Busy means Running or TreeLoading, and ready means SiteMapReady. Entries are appended in
 * a fixed order, and for a name that is listed twice the later entry holds.
 */
#include "app/commandstates.h"

#include <initializer_list>

#include "app/crawl.h"

namespace app {

std::vector<std::pair<std::string, bool>> CommandStates(const TCommandInputs& in) {
    const bool busy = (in.State & (flags::Running | flags::TreeLoading)) != 0;
    const bool ready = (in.State & flags::SiteMapReady) != 0;
    std::vector<std::pair<std::string, bool>> out;
    const auto set = [&](std::initializer_list<const char*> names, bool on) {
        for (const char* name : names) {
            out.emplace_back(name, on);
        }
    };
    set({"sbNew", "mmNew", "sbOpen", "OpenProject1", "Reopen1"}, !busy);
    set({"sbSave", "SaveProject1", "SaveAs1", "sbSaveAs", "Delete1", "sbDelete", "ProjectOptions1",
         "sbProOptions", "AdvGlowButton1"},
        ready && !busy);
    set({"ExplorerButton5"}, !busy);
    const bool scan = ready && !busy;
    set({"sbScan", "sbResume", "miScan", "miResume"}, scan);
    set({"sbStop", "miStop"}, busy);
    set({"sbLoad", "sbPaste"}, scan);
    const bool copy = scan && in.StartListHasSelection;
    set({"sbCopy"}, copy);
    set({"sbSaveURL"}, ready);
    set({"miLoadURL", "miPasteURL"}, scan);
    set({"miCopyURL"}, copy);
    set({"miSaveUrl"}, ready);
    set({"sbImport", "sbPasteND"}, ready && !busy);
    set({"sbNext", "Next1"}, false);
    set({"BrowseButton1", "BrowseButton2", "cbURL", "elink", "udLink", "eTimeOut", "udTimeOut"},
        ready);
    set({"miRefresh", "sbRefresh", "miReLoad", "sbCopyND", "sbDeleteNd", "sbSearch", "Search1",
         "sbExport"},
        ready && !busy);
    set({"ViewOffline1", "Previewofflineinprogram1", "Loadintobrowser1", "Previewonline1"},
        ready && in.NodeFocused);
    set({"PastefromClipboard1", "CopytoClipBoard1"}, ready && !busy);
    set({"MenuItem6", "miReLoad", "miLvl", "ReplaceADA1"}, ready && !busy && in.NodeFocused);
    // The list keeps both "miReLoad" entries; the later one also needs a focused node, and it is
    // the one that holds.
    return out;
}

}  // namespace app
