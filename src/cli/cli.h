#pragma once

// The headless runner: opens a project, runs a Download (or a Resume) with the crawl engine,
// and saves the project, start list and site map as the end of every run does.

namespace cli {

// brannock-cli PROJECT.pro [--resume] [URL...]. Needs a QCoreApplication and curl_global_init.
// Returns the process exit status.
int RunCli(int argc, char** argv);

}  // namespace cli
