#include "app/projectcommands.h"

#include "app/crawl.h"
#include "app/reopen.h"
#include "core/projectfile.h"

namespace app {

bool SaveProjectAs(TCrawlController& ctl, TReopenList& reopen, const std::string& chosen,
                   std::string* error) {
    const std::string old = ctl.Project.ProjectFile;
    const std::string newName = WithProjectExtension(chosen);
    if (chosen.empty() || newName == old) {
        return false;
    }
    bool ok = ctl.Project.CopyCompanions(newName, error);
    if (ctl.Project.IsNew) {
        // A project nobody saved yet moves instead of leaving an untitled copy behind.
        ctl.Project.DeleteFiles();
        reopen.Remove(old);
        ctl.Project.IsNew = false;
    }
    // Deleting the old files marked the set deleted; the moved project is saved at its close.
    ctl.Project.IsDeleted = false;
    ctl.Project.SetProjectFile(newName);
    std::string why;
    if (!ctl.Project.Write(&why)) {
        ok = false;
        if (error != nullptr) {
            *error = why;
        }
    }
    if (ctl.SiteMap) {
        ctl.SiteMap->FileName = core::CompanionName(newName, ".wmt");
        if (!ctl.SiteMap->SaveIfModified(&why)) {
            ok = false;
            if (error != nullptr) {
                *error = why;
            }
        }
    }
    reopen.Add(newName);
    return ok;
}

void DeleteProject(TCrawlController& ctl, TReopenList& reopen) {
    reopen.Remove(ctl.Project.ProjectFile);
    ctl.Project.DeleteFiles();
}

}  // namespace app
