#pragma once

// The project commands that move or remove a project's files: Save As with its companions and
// Delete project. The window asks the user first; these do the rest and keep the recent-projects
// list in step.

#include <string>

namespace app {

class TCrawlController;
class TReopenList;

// Saves the open project under `chosen` (".pro" appended when missing) with its start list and
// site map. A project that was never saved under a name of its own moves: its old files go.
// Returns false when the new name is the open project's (nothing beyond the plain save), or
// when a file could not be written (the reason in `error`; what could be written is written).
bool SaveProjectAs(TCrawlController& ctl, TReopenList& reopen, const std::string& chosen,
                   std::string* error = nullptr);

// Removes the open project's file, start list and site map, and its recent-projects entry. The
// project is marked deleted, so closing it writes nothing back.
void DeleteProject(TCrawlController& ctl, TReopenList& reopen);

}  // namespace app
