#include "app/project.h"

#include <cstdio>
#include <filesystem>

#include "app/crawl.h"
#include "core/appfiles.h"
#include "core/projectfile.h"
#include "core/text.h"

namespace app {

bool ReadStartListFile(std::string_view fileName, std::vector<std::string>& lines) {
    std::string bytes;
    if (!core::ReadFileBytes(fileName, bytes)) {
        return false;
    }
    lines = core::SplitLines(bytes);
    return true;
}

bool WriteStartListFile(std::string_view fileName, const std::vector<std::string>& lines,
                        std::string* error) {
    std::string bytes;
    for (const std::string& line : lines) {
        bytes += line;
        bytes += "\r\n";
    }
    return core::WriteFileAtomic(fileName, bytes, error);
}

std::vector<std::string> CompanionExtensions() {
    // Every file that belongs to a project beside name.pro: Save As copies them and Delete
    // removes them. A part that keeps a file of its own per project adds its extension here:
    // the site map's journal and the record of stored pages' links for the end-of-run pass.
    return {".url", ".wmt", ".wmj", ".links"};
}

std::vector<std::string> ProjectFiles(std::string_view projectFile) {
    std::vector<std::string> files{std::string(projectFile)};
    for (const std::string& ext : CompanionExtensions()) {
        files.push_back(core::CompanionName(projectFile, ext));
    }
    return files;
}

std::string NewProjectFolder() {
    // The user's work, not the settings: projects are the user's files.
    return core::WorkFolder() + "Data/";
}

std::string NewProjectName(std::string_view folder) {
    for (int i = 1;; ++i) {
        char number[16];
        std::snprintf(number, sizeof number, "%02d", i);
        std::string name = std::string(folder) + "noname" + number + ".pro";
        std::error_code ec;
        if (!std::filesystem::exists(name, ec)) {
            return name;
        }
    }
}

void TCrawlController::LoadDefaults() {
    Defaults = core::TParamProObj(core::WritableFile("default.txt"), true);
    Defaults.Read(Now());
}

bool TCrawlController::LoadProject(const std::string& fileName, bool isNew, std::string* error) {
    // The open map's nodes belong to a run or a load until it has ended; replacing the map
    // now would free them under their users.
    if (Busy() || RunDraining() || walking_ > 0) {
        if (error != nullptr) {
            *error = Ml2[28];
        }
        Warn(Ml2[28], Ml2[21]);
        return false;
    }
    Set(flags::Stopping);
    view_.RefreshCommands();
    const std::string absolute = std::filesystem::absolute(fileName).lexically_normal().string();
    const std::string folder = std::filesystem::path(absolute).parent_path().string();
    if (!core::CreatePath(folder)) {
        const std::string text = Ml2[22] + " : " + folder;
        if (error != nullptr) {
            *error = text;
        }
        Clear(flags::Stopping);
        Warn(text, Ml2[21]);
        return false;
    }
    // A project file or companion that is there but unreadable would be taken for an empty one
    // and saved over at the end of the run.
    for (const std::string& file :
         {absolute, core::CompanionName(absolute, ".url"), core::CompanionName(absolute, ".wmt"),
          core::JournalFileName(core::CompanionName(absolute, ".wmt"))}) {
        std::string why;
        if (!core::ReadableOrMissing(file, &why)) {
            if (error != nullptr) {
                *error = why;
            }
            Clear(flags::Stopping);
            Warn(why, Ml2[21]);
            return false;
        }
    }
    if (!CloseProject()) {
        return false;
    }
    std::error_code ec;
    const bool fresh = isNew || !std::filesystem::exists(absolute, ec);
    if (fresh) {
        Project.Assign(Defaults);
        Project.SetProjectFile(absolute);
        Project.Schedule.SetDefaults(Now());
        // Reading a project file turns an empty downloads folder into the default one; a new
        // project takes it now, so that its first run stores where later runs look.
        if (Project.DownloadFolder.empty()) {
            Project.DownloadFolder = core::DefaultDownloadFolder();
        }
        std::string writeError;
        if (!Project.Write(&writeError)) {
            Warn(writeError, Ml2[21]);
        }
        StartList = {kDefaultStartUrl};
    } else {
        Project.SetProjectFile(absolute);
        Project.Read(absolute, Now());
        StartList.clear();
    }
    Project.IsNew = fresh;
    Project.IsDeleted = false;
    view_.SiteMapAboutToBeReset();
    SiteMap = std::make_unique<core::TListObj>(core::CompanionName(absolute, ".wmt"));
    view_.SiteMapReset();
    OpenLinkJournal(absolute);
    SiteMap->WwwEquivalent = Project.HasFlag(core::TParamProObj::WwwEquivalent);
    SiteMap->Journal.Enabled = true;
    TimeOutSeconds = Project.TimeoutSeconds;
    ReopenAdd(Project.ProjectFile);
    view_.SyncToolbar(Project.Connections, TimeOutSeconds,
                      Project.HasFlag(core::TParamProObj::FollowNewLinks));
    LoadSiteMap();
    PostCounters();
    view_.ProjectOpened();
    return true;
}

void TCrawlController::LoadSiteMap() {
    Set(flags::TreeLoading);
    view_.RefreshCommands();
    std::vector<std::string> lines;
    if (ReadStartListFile(core::CompanionName(Project.ProjectFile, ".url"), lines)) {
        StartList = std::move(lines);
        view_.StartListChanged();
    }
    view_.TreeCleared();
    treeHosts_ = 0;
    if (SiteMap) {
        SiteMap->Abort = false;
        struct TLoadEvents final : core::TSiteMapEvents {
            TCrawlController* ctl;
            void Status(int wParam, int lParam) override {
                if (wParam == fetch::kStatusProgressRange) {
                    ctl->view_.ProgressRange(lParam);
                } else if (wParam == fetch::kStatusProgressPos) {
                    ctl->view_.ProgressPosition(lParam);
                }
            }
            // Called after every line: a million-node map must not pay a full turn of the
            // event loop per line, so pending messages run every few thousand lines.
            void ProcessMessages() override {
                if (++lines % 4096 == 0) {
                    ctl->ProcessPendingMessages();
                }
            }
            unsigned lines = 0;
        } events;
        events.ctl = this;
        view_.SiteMapAboutToBeReset();
        SiteMap->LoadFromFile(&events);
        view_.SiteMapReset();
        // A stopped load leaves part of the file in memory, which must never be saved over
        // the whole file.
        SetPartial(SiteMap->LoadStopped);
        SiteMap->First();
        SyncTreeCount();
        SiteMap->First();
        SiteMap->Abort = false;
    }
    if (Has(flags::CloseAfterLoad)) {
        PostToWindow(this, fetch::WM_CLOSE_PROJECT, 0, 0);
    }
    Clear(flags::Stopping | flags::QueueExhausted | flags::TreeLoading | flags::CloseAfterLoad);
    Set(flags::SiteMapReady);
    view_.RefreshCommands();
}

bool TCrawlController::CloseProject() {
    if (OptionsOpen) {
        view_.CloseOptions();
    }
    if (Has(flags::TreeLoading)) {
        // The loader still fills the map: stop it, and close once it has ended.
        Set(flags::CloseAfterLoad);
        if (SiteMap) {
            SiteMap->Abort = true;
        }
        return false;
    }
    if (Has(flags::Running) || RunDraining()) {
        sbStopClick();
        return false;
    }
    if (walking_ > 0) {
        return false;  // a search holds a node of this map
    }
    const bool deleted = Project.IsDeleted;
    if (SiteMap) {
        if (!deleted) {
            SaveSiteMap();
        }
        FirstStartNode = nullptr;
        view_.SiteMapAboutToBeReset();
        SiteMap.reset();
        view_.SiteMapReset();
        SetPartial(false);
    }
    if (!deleted && !Project.ProjectFile.empty()) {
        SaveProject();
    }
    if (!Has(flags::ClosePending)) {
        StartList.clear();
        view_.TreeCleared();
        treeHosts_ = 0;
    }
    Project.Reset();
    // Nothing is open now: a second close must not write the reset values over the file.
    Project.IsDeleted = true;
    view_.RefreshCommands();
    return true;
}

bool TCrawlController::SaveStartList(std::string* error) {
    if (Project.ProjectFile.empty()) {
        return true;
    }
    const std::string name = core::CompanionName(Project.ProjectFile, ".url");
    std::string why;
    if (!WriteStartListFile(name, StartList, &why)) {
        const std::string text = Ml2[33] + " : " + name;
        if (error != nullptr) {
            *error = text + " (" + why + ")";
        }
        Inform(text, Ml2[31]);
        return false;
    }
    return true;
}

bool TCrawlController::SaveProject(std::string* error) {
    view_.StoreProjectState();
    const bool listSaved = SaveStartList(error);
    // The toolbar's time-out is the project's.
    Project.TimeoutSeconds = TimeOutSeconds;
    std::string why;
    if (!Project.Write(&why)) {
        if (error != nullptr) {
            *error = why;
        }
        Warn(why, Ml2[21]);
        return false;
    }
    return listSaved;
}

bool TCrawlController::SaveProjectAs() {
    SaveProject();
    TFileQuestion question;
    question.Title = "Save Search Project";
    question.Filter = Ml2[26] + " (*.pro)|*.PRO|" + Ml2[27] + " (*.*)|*.*";
    question.Preset = Project.ProjectFile;
    question.Save = true;
    std::string chosen;
    if (!view_.AskFile(question, chosen)) {
        return false;
    }
    return SaveProjectAs(chosen);
}

bool TCrawlController::SaveProjectAs(const std::string& chosen) {
    if (chosen.empty() || Project.ProjectFile.empty() || Has(flags::TreeLoading)) {
        return false;
    }
    // The extension first: "name" for an open "name.pro" is the open project, whose files the
    // move below would delete.
    const std::string newName =
        WithProjectExtension(std::filesystem::absolute(chosen).lexically_normal().string());
    if (newName == Project.ProjectFile) {
        return SaveProject();
    }
    SaveProject();
    const std::string oldName = Project.ProjectFile;
    std::string error;
    bool ok = Project.CopyCompanions(newName, &error);
    // Companions beyond the start list and the site map are copied as they are.
    const std::vector<std::string> from = ProjectFiles(oldName);
    const std::vector<std::string> to = ProjectFiles(newName);
    for (std::size_t i = 3; i < from.size(); ++i) {
        std::string bytes;
        if (core::ReadFileBytes(from[i], bytes)) {
            ok = core::WriteFileAtomic(to[i], bytes, &error) && ok;
        }
    }
    // The site map's unsaved notes belong to the new name from now on; left on the old one,
    // they would come back over the next project that takes that name.
    if (SiteMap) {
        SiteMap->Journal.SetFileName(core::JournalFileName(core::CompanionName(newName, ".wmt")));
    }
    if (Project.IsNew) {
        for (const std::string& file : from) {
            std::error_code ec;
            std::filesystem::remove(file, ec);
        }
        ReopenRemove(oldName);
        Project.IsNew = false;
    }
    Project.IsDeleted = false;
    Project.SetProjectFile(newName);
    if (!Has(flags::Running)) {
        OpenLinkJournal(newName);
    }
    ok = SaveProject() && ok;
    if (SiteMap) {
        SiteMap->FileName = core::CompanionName(newName, ".wmt");
        ok = SaveSiteMap() && ok;
    }
    ReopenAdd(newName);
    if (!ok && !error.empty()) {
        Warn(error, Ml2[21]);
    }
    return ok;
}

bool TCrawlController::DeleteProject() {
    if (Busy() || RunDraining() || Project.ProjectFile.empty()) {
        return false;
    }
    if (!view_.AskYesNo(
            "Delete the project " + Project.ProjectFile + " with its start list and its site map?",
            Ml2[35])) {
        return false;
    }
    ReopenRemove(Project.ProjectFile);
    for (const std::string& file : ProjectFiles(Project.ProjectFile)) {
        std::error_code ec;
        std::filesystem::remove(file, ec);
    }
    Project.IsDeleted = true;
    // The deleted project's map must not come back at the close.
    if (SiteMap) {
        SiteMap->Modified = false;
    }
    const std::string next = Reopen.Top();
    return next.empty() ? NewProject() : LoadProject(next, false);
}

bool TCrawlController::NewProject() {
    const std::string folder = NewProjectFolder();
    core::CreatePath(folder);
    const std::string name = NewProjectName(folder);
    if (name == Project.ProjectFile) {
        return false;
    }
    return LoadProject(name, true);
}

bool TCrawlController::OpenProject() {
    if (Busy() || RunDraining()) {
        return false;
    }
    TFileQuestion question;
    question.Title = "Open Search Project";
    question.Filter = "Project files (*.pro)|*.pro|All files (*.*)|*.*";
    question.Preset = Project.ProjectFile;
    std::string chosen;
    if (!view_.AskFile(question, chosen) || chosen.empty()) {
        return false;
    }
    return ReopenProject(chosen);
}

bool TCrawlController::ReopenProject(const std::string& fileName) {
    const std::string absolute = std::filesystem::absolute(fileName).lexically_normal().string();
    if (absolute == Project.ProjectFile && !Project.IsDeleted) {
        return false;
    }
    return LoadProject(absolute, false);
}

void TCrawlController::Startup() {
    LoadDefaults();
    Reopen.Load(core::WritableFile("reopen.ini"));
    view_.ReopenChanged(Reopen.Entries());
    Project.IsDeleted = true;  // the empty set: the close before the first open writes nothing
    const std::string top = Reopen.Top();
    if (top.empty() || !LoadProject(top, false)) {
        NewProject();
    }
    if (Project.Schedule.Enabled) {
        EnableScheduleTimer();
    }
}

bool TCrawlController::CloseQuery() {
    if (Project.HasFlag(core::TParamProObj::ConfirmExit) && !view_.AskYesNo(Ml[4], Ml[1])) {
        return false;
    }
    const bool mayClose = !Has(flags::Running) && !RunDraining();
    Set(flags::ClosePending);
    if (!CloseProject()) {
        return false;  // the finish step, or the end of the load, asks the view to close again
    }
    std::string error;
    if (!Defaults.ProjectFile.empty() && !Defaults.Write(&error)) {
        Warn(error, Ml[1]);
    }
    SaveReopen();
    Clear(flags::ClosePending);
    return mayClose;
}

void TCrawlController::ReopenAdd(const std::string& fileName) {
    Reopen.Add(fileName);
    view_.ReopenChanged(Reopen.Entries());
}

void TCrawlController::ReopenRemove(const std::string& fileName) {
    Reopen.Remove(fileName);
    view_.ReopenChanged(Reopen.Entries());
}

void TCrawlController::SaveReopen() {
    std::string error;
    if (!Reopen.Save(core::WritableFile("reopen.ini"), &error)) {
        Warn(error, Ml[1]);
    }
}

}  // namespace app
