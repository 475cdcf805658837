#pragma once

// The headless runner: opens a project, runs a Download (or a Resume) with the crawl engine,
// and saves the project, start list and site map as the end of every run does.

namespace cli {

// The exit statuses of the runner.
constexpr int kExitCompleted = 0;  // the run went to its end and its files were saved
constexpr int kExitFailed = 1;     // the project could not be opened, or the runner not started
constexpr int kExitUsage = 2;      // no project file given
constexpr int kExitStopped = 3;    // Ctrl-C or SIGTERM stopped the run; what it has is saved
constexpr int kExitNotSaved = 4;   // the run ended, but its project files could not be saved
constexpr int kExitNothing = 5;    // nothing could be fetched from the start URLs
constexpr int kExitQuit = 130;     // a second Ctrl-C quit at once; nothing more is saved

// brannock-cli PROJECT.pro [--resume] [URL...]. Needs a QCoreApplication and curl_global_init.
// Returns the process exit status.
int RunCli(int argc, char** argv);

}  // namespace cli
