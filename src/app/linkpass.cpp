// The controller's side of the end-of-run link pass: the journal of the open project, the pass
// in the finish step, and the temporary files a killed run left behind.

#include "fetch/linkpass.h"

#include "app/crawl.h"
#include "app/project.h"
#include "core/projectfile.h"
#include "core/text.h"

namespace app {

std::vector<std::string> TCrawlController::CompanionFiles(const std::string& projectFile) {
    std::vector<std::string> files = ProjectFiles(projectFile);
    files.erase(files.begin());
    return files;
}

void TCrawlController::OpenLinkJournal(const std::string& projectFile) {
    LinkJournal = std::make_unique<fetch::TLinkJournal>(core::CompanionName(projectFile, ".links"));
    if (LinkJournal->Open()) {
        // The last run was killed: a document it was writing may have left its temporary file.
        fetch::RemoveLeftTempFiles(fetch::DownloadRoot(Project), true);
        LinkJournal->MarkSwept();
    }
    std::vector<std::string> files = CompanionFiles(projectFile);
    files.push_back(projectFile);
    fetch::RemoveTempFilesOf(files);
}

void TCrawlController::EndOfRunLinks() {
    if (!LinkJournal) {
        return;
    }
    LastLinkPass = std::make_unique<fetch::TLinkPassStats>();
    if (SiteMap) {
        core::TSiteMapLock lock(*SiteMap);
        *LastLinkPass = fetch::RunLinkPass(Project, SiteMap.get(), *LinkJournal);
    }
    LinkJournal->EndRun();
    std::vector<std::string> files = CompanionFiles(Project.ProjectFile);
    files.push_back(Project.ProjectFile);
    fetch::RemoveTempFilesOf(files);
}

}  // namespace app
