#include "app/project.h"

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

void TCrawlController::LoadDefaults() {
    Defaults = core::TParamProObj(core::WritableFile("default.txt"), true);
    Defaults.Read(Now());
}

bool TCrawlController::LoadProject(const std::string& fileName, bool isNew, std::string* error) {
    Set(flags::Stopping);
    view_.RefreshCommands();
    const std::string absolute = std::filesystem::absolute(fileName).lexically_normal().string();
    const std::string folder = std::filesystem::path(absolute).parent_path().string();
    if (!core::CreatePath(folder)) {
        const std::string text = Ml2[22] + " : " + folder;
        if (error != nullptr) {
            *error = text;
        }
        view_.ShowError(text, Ml2[21]);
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
            view_.ShowError(why, Ml2[21]);
            return false;
        }
    }
    CloseProject();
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
            view_.ShowError(writeError, Ml2[21]);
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
    SiteMap->WwwEquivalent = Project.HasFlag(core::TParamProObj::WwwEquivalent);
    SiteMap->Journal.Enabled = true;
    TimeOutSeconds = Project.TimeoutSeconds;
    LoadSiteMap();
    PostCounters();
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
        SiteMap->First();
        SyncTreeCount();
        SiteMap->First();
        SiteMap->Abort = false;
    }
    Clear(flags::Stopping | flags::QueueExhausted | flags::TreeLoading | flags::CloseAfterLoad);
    Set(flags::SiteMapReady);
    view_.RefreshCommands();
}

void TCrawlController::CloseProject() {
    if (Has(flags::Running)) {
        sbStopClick();
        return;
    }
    const bool deleted = Project.IsDeleted;
    if (SiteMap) {
        if (!deleted) {
            std::string error;
            if (!SiteMap->SaveIfModified(&error)) {
                view_.ShowError(error, Ml2[21]);
            }
        }
        FirstStartNode = nullptr;
        view_.SiteMapAboutToBeReset();
        SiteMap.reset();
        view_.SiteMapReset();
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
        view_.ShowInfo(text, Ml2[31]);
        return false;
    }
    return true;
}

bool TCrawlController::SaveProject(std::string* error) {
    const bool listSaved = SaveStartList(error);
    std::string why;
    if (!Project.Write(&why)) {
        if (error != nullptr) {
            *error = why;
        }
        view_.ShowError(why, Ml2[21]);
        return false;
    }
    return listSaved;
}

}  // namespace app
