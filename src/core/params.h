#pragma once

// The settings of one project: how the crawl runs, what it sends, which files and URLs it takes,
// the window layout, the run counters and the schedule. A plain data holder: callers read and
// write the fields directly.
//
// Threads: only the UI thread changes a parameter set. A fetch worker never reads the live
// object: the dispatch pass hands each worker its own copy (the type is an ordinary value; the
// copy is taken on the UI thread), so the options dialog may edit the live set while workers run.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/schedule.h"

namespace core {

// The size rule of one file-type entry.
class TSizerObj {
public:
    bool CheckSize = false;  // the size limits apply
    bool LoadFile = false;   // files of this type are taken at all
    std::int32_t MinKB = 0;  // lower limit in kB, 0 = none
    std::int32_t MaxKB = 0;  // upper limit in kB, 0 = none

    void Assign(const TSizerObj& source) { *this = source; }
    bool operator==(const TSizerObj&) const = default;
};

// One entry of a file-type list: an extension (no dot, compared without case) and its rule.
struct TFileTypeEntry {
    std::string Ext;
    TSizerObj Rule;
    bool operator==(const TFileTypeEntry&) const = default;
};
using TFileTypeList = std::vector<TFileTypeEntry>;
using TStringList = std::vector<std::string>;

// The program's language settings, kept in the "[LANGUAGE]" section of "default.txt".
struct tLang {
    bool Active = false;                    // a language file is applied to every window
    bool MakeTemplate = false;              // windows write their texts into "language.lan"
    std::string LanguageName = "language";  // the language file's name without ".lan"
    bool operator==(const tLang&) const = default;
};

constexpr int kFileTypeCount = 7;  // Text, Image, Programs, Archive, Audio, Video, Other
constexpr int kFilterCount = 3;    // domain name, directory, file name
constexpr int kMarkCount = 2;      // domain-table mark columns
constexpr std::array<const char*, kFileTypeCount> kFileTypeCaptions = {
    "Text", "Image", "Programs", "Archive", "Audio", "Video", "Other"};

class TParamProObj {
public:
    // Bits of Flags. Files store them, so the values are fixed.
    enum : std::int32_t {
        UseProxy = 0x00001,           // "Use Proxy"
        UseSiteLogin = 0x00002,       // "Password Protected Website"
        MaskPasswords = 0x00004,      // "Mask"
        FollowNewLinks = 0x00008,     // "Follow new links / URL"
        WwwEquivalent = 0x00010,      // "www.h" and "h" are one host
        ReservedFlag = 0x00020,       // no behaviour; cleared when the options dialog stores flags
        ExpandToNode = 0x00040,       // expand a node's parents to make it visible
        AutoReference = 0x00080,      // send the page's parent URL as referer
        TranslateLinks = 0x00100,     // rewrite links to local relative names
        CopySubdirs = 0x00200,        // mirror the site's folders under DownloadFolder
        StayInDomainList = 0x00400,   // stay within the initial domains
        StayInSubdomain = 0x00800,    // stay within the initial hosts
        StayInDirectory = 0x01000,    // stay within the initial folders
        ExtractLocalLinks = 0x02000,  // extract links of stored pages
        ExternalLinksOnly = 0x04000,  // extract links to other domains only
        ConfirmExit = 0x08000,        // ask before quitting
        ResumeAll = 0x10000,          // Resume walks the whole site map, not one subtree
    };
    static constexpr std::int32_t kDefaultFlags = 0x27FC;
    static constexpr std::int32_t kStoredFlagsMask = 0x1FFFF;  // only these bits are kept
    static constexpr std::int32_t kNewProjectMaxSize = 90000000;

    // An empty set with the Reset values; IsNew true.
    TParamProObj() = default;
    // A set for `fileName` (ProjectDir follows it); HoldsLanguage only for "default.txt".
    TParamProObj(std::string_view fileName, bool holdsLanguage);

    bool HoldsLanguage = false;  // this set's file carries "[LANGUAGE]"; fixed at creation

    // -- Persisted scalars: the project line of the project file.
    std::int32_t StateListHeight = 60;        // worker list panel height, pixels
    std::int32_t LeftPanelWidth = 380;        // left panel width, pixels
    std::int32_t UrlListHeight = 93;          // start-URL editor height, pixels
    std::int32_t ViewMenuMask = 31;           // bit i: item i of the View menu is checked
    std::int32_t Flags = kDefaultFlags;       // the bits above
    std::string Agent = "Internet Explorer";  // browser identification sent with requests
    std::string Sender;                       // value of the sender header
    std::string Reference;                    // referer value (unless AutoReference)
    std::string DownloadFolder;               // root of the stored files, with trailing "/"
    std::int32_t AutoSaveMinutes = 5;         // autosave interval during runs, 0 = off, 0..60
    std::int32_t Connections = 3;             // simultaneous fetches, 1..999
    std::int32_t LevelLimit = 3;              // highest link level followed, 0 = no limit
    std::int32_t TimeoutSeconds = 100;        // time-out of one connection, 1..32767
    std::int32_t Retries = 5;                 // retry limit of the download queue
    std::int32_t DiskLimit = 0;               // stored only
    std::int32_t DomainDiskLimit = 0;         // stored only
    std::int32_t LayoutPreset = 1;            // window layout, 1..8
    std::uint8_t DownloadMode = 0;            // 0 overwrite all, 1 new and modified, 2 the same
                                              // comparing sizes, 3 skip existing files
    std::string ProxyHost;                    // proxy host
    std::string ProxyPassword;                // proxy password
    std::string ProxyPort;                    // proxy port, kept as text
    std::string ProxyUser;                    // proxy user name
    std::string SitePassword;                 // site login password
    std::string SiteUser;                     // site login user name
    std::int32_t ProcessedCount = 0;          // fetches finished in the current run
    std::int32_t BytesLoaded = 0;             // stored bytes of the current run
    std::int32_t ReservedCount = 0;           // no behaviour; kept as read

    // -- File-size settings.
    bool LoadAllSizes = true;    // "Load all file sizes"
    bool AllOtherTypes = false;  // "All others"
    std::int32_t MinSize = 0;    // minimum size in bytes
    std::int32_t MaxSize = 0;    // maximum size in bytes; a new project gets 90000000
    std::array<TFileTypeList, kFileTypeCount> FileTypeLists;  // in kFileTypeCaptions order

    // -- URL filters; index 0 host, 1 directory, 2 file name. An entry starting "+" is active.
    std::array<TStringList, kFilterCount> IncludeFilters;
    std::array<TStringList, kFilterCount> ExcludeFilters;

    // -- Domain table: row i is DomainList[i] (caption) and DomainNames[i] (suffix).
    TStringList DomainList;
    TStringList DomainNames;
    std::array<std::string, kMarkCount> DomainMarks;      // one char per row: '+' or ' '
    std::array<std::string, kMarkCount> DomainMarkLists;  // marked suffixes, lower case, each
                                                          // followed by ";" ("com;net;")

    // -- Project identity.
    std::string ProjectDir;   // folder of ProjectFile, with trailing "/"; follows ProjectFile
    std::string ProjectFile;  // full name of the ".pro" file
    bool IsNew = true;        // the project file did not exist when it was read
    bool IsDeleted = false;   // the project's files were deleted: do not save on close

    TScheduleObj Schedule;  // the project's schedule

    // Language settings; read and written only when HoldsLanguage. Reset leaves them alone.
    tLang Language;

    bool HasFlag(std::int32_t flag) const { return (Flags & flag) != 0; }
    void SetFlag(std::int32_t flag, bool on) { Flags = on ? (Flags | flag) : (Flags & ~flag); }

    // Every default of the fields above; HoldsLanguage, ProjectDir, ProjectFile, IsNew and
    // Language are untouched.
    void Reset();
    // Reset, then copies everything but HoldsLanguage, IsNew, IsDeleted and Language.
    void Assign(const TParamProObj& source);
    // ProjectFile := fileName and ProjectDir := its folder.
    void SetProjectFile(std::string_view fileName);

    // The project file (projectfile.cpp). `now` seeds the schedule's defaults for items the
    // file lacks. Read never fails: a missing or unreadable file makes a new project.
    void Read(TDateTime now);
    void Read(std::string_view fileName, TDateTime now);
    // Writes ProjectFile through a temporary file renamed over the old one. An empty
    // ProjectFile writes nothing and succeeds. On failure returns false with the reason in
    // `error`, and the old file is left as it was.
    bool Write(std::string* error = nullptr) const;
    // Save As: creates the new name's folder and its ".url" and ".wmt" companions, copying the
    // current project's companions over them when they exist under another name. False with
    // the first reason in `error` when a companion could not be made; the others are still made.
    bool CopyCompanions(std::string_view newFileName, std::string* error = nullptr) const;
    // Deletes ProjectFile and its companions; IsDeleted := true.
    void DeleteFiles();

    // Replaces the domain table by the rows of `lines` ("ddomain.txt" form: caption;suffix;
    // mark 0;mark 1, "+" marking); empty lines are skipped. Both mark lists are rebuilt.
    void ReadDomainRows(const std::vector<std::string>& lines);
    // DomainMarkLists rebuilt from DomainNames and DomainMarks (after the marks are edited).
    void RebuildMarkLists();
};

}  // namespace core
