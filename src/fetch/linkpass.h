#pragma once

// The end-of-run link pass: no stored page or style sheet keeps a link to a local name that does
// not exist. Translation writes every link as the local name of its target, ready for a later
// download; at the end of a run a link whose target was not stored is written as the absolute
// URL it was made from, and one whose target is stored under another spelling names that file.
// When a later run stores the target, the link becomes local again at that run's end.
//
// What the pass needs survives a crash: workers append a record of each page they store to the
// project's journal ("<project>.links") as they store it, and the pass replaces the journal,
// through a temporary file, by the pages still holding absolute links. The pass reads only the
// pages whose links must change.

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/params.h"
#include "core/sitemap/sitemap.h"
#include "fetch/naming.h"

namespace fetch {

// A stored page's translated links as the journal keeps them.
struct TPageLinks {
    std::string File;         // the stored page below the downloads folder, "/"-separated
    std::string FromFolder;   // the stored folder its links are written relative to
    bool StyleSheet = false;  // scanned as a style sheet
    bool Absolute = false;    // the links stand as absolute URLs (a pass wrote them); else local
    std::vector<std::string> Urls;  // the URL each link was named from, fragment included
};

// The journal of one project. Workers call PageStored and StyleSheetsFound from their threads;
// everything else belongs to the UI thread.
class TLinkJournal {
public:
    explicit TLinkJournal(std::string fileName);
    ~TLinkJournal();
    TLinkJournal(const TLinkJournal&) = delete;
    TLinkJournal& operator=(const TLinkJournal&) = delete;

    const std::string& FileName() const { return fileName_; }

    // Reads the style sheets known so far. True when the last run that began never reached its
    // end (killed): temporary files it left may lie in the downloads folder.
    bool Open();
    // A run begins: from here until EndRun a crash is noticed by the next Open.
    void BeginRun();
    // The pass has replaced the journal (or there was nothing to do): the run ended cleanly.
    void EndRun();
    // Notes that the temporary files of a killed run were removed.
    void MarkSwept();

    // A page was stored: its record supersedes any earlier one of the same file.
    void PageStored(const TPageLinks& page);
    // Addresses that pages link or import as style sheets (fragments cut).
    void StyleSheetsFound(const std::vector<std::string>& urls);
    bool IsStyleSheet(std::string_view url) const;

    // Every record of the journal, the latest per file, in the order first stored.
    std::vector<TPageLinks> ReadPages() const;
    // Replaces the journal by `pages` and the known style sheets (temporary file and rename).
    bool Replace(const std::vector<TPageLinks>& pages, std::string* error = nullptr);

private:
    void Append(const std::string& lines);

    std::string fileName_;
    mutable std::mutex mu_;
    int fd_ = -1;                             // guarded by mu_; open for appending during a run
    std::unordered_set<std::string> sheets_;  // guarded by mu_; lower-cased
};

// Where the document of `url` is stored now, if it is: the file a link to the URL names when it
// is there (an earlier run's, a redirect's stub), else the site map's node for the URL (letter
// case and www spelling as the site map merges them) when it is loaded and its file is there.
// Call on the UI thread, which owns the site map.
// `linkedName`, when given, gets the name a link to the URL takes.
std::optional<TLocalName> StoredPlace(const core::TParamProObj& params,
                                      const core::TListObj* siteMap, std::string_view url,
                                      TLocalName* linkedName = nullptr);

// The absolute form a link takes when its target is not stored: the URL with the bytes that
// could end an attribute or a url() value percent-encoded.
std::string AbsoluteLink(std::string_view url);

struct TLinkPassStats {
    std::size_t Records = 0;    // page records looked at
    std::size_t PagesRead = 0;  // pages read because a link had to change
    std::size_t LinksChanged = 0;
    std::size_t Pending = 0;  // pages left holding absolute links
    double Seconds = 0;       // the pass's wall time
    double CpuSeconds = 0;    // the processor time the process spent in it, on all its threads
};

// The pass. `stop` is asked between pages; what was not done stays in the journal.
TLinkPassStats RunLinkPass(const core::TParamProObj& params, const core::TListObj* siteMap,
                           TLinkJournal& journal, const std::function<bool()>& stop = {});

// Removes the temporary files ("<name>.tmp<digits>") that a killed run left in `folder` and the
// folders below it; nothing else. Returns how many were removed.
int RemoveLeftTempFiles(const std::string& folder, bool recursive);
// The same for the temporary files of the given files only ("p.wmt.tmp123" for "p.wmt").
int RemoveTempFilesOf(const std::vector<std::string>& files);

}  // namespace fetch
