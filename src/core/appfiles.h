#pragma once

// Where the program's own files live. The user's files never go beside the executable: a
// rebuild, "make clean" or a package upgrade would delete them. Settings ("default.txt",
// "reopen.ini", language files) live in the user's data folder; the user's work (the folder
// "Data" of new projects, the default downloads folder) in the visible folder ~/Brannock/.
// Shipped read-only files ("ddomain.txt", "dfileext.txt", the guide) are looked up in the data
// folder first, then beside the executable, then in the installed share folder. Every folder
// text ends in "/".

#include <string>
#include <string_view>
#include <vector>

namespace core {

// The folder of the running executable (/proc/self/exe).
std::string ExecutableFolder();
// $XDG_DATA_HOME/brannock/, else ~/.local/share/brannock/.
std::string UserDataFolder();
// The installed share folder, fixed at build time (BRANNOCK_SHARE_DIR).
std::string ShareFolder();

// The folder of the program's settings: the user's data folder, created when missing. A
// "default.txt" left beside the executable by an older build is moved here the first time.
std::string WritableFolder();
std::string WritableFile(std::string_view name);
// ~/Brannock/: the folder "Data" of new projects and the default downloads folder. Not created
// here; whoever stores into it creates what it needs.
std::string WorkFolder();

// The folders searched for shipped files, in order of preference.
std::vector<std::string> ShippedFolders();
// The full name of the first existing shipped file `name`, or empty when there is none.
std::string FindShippedFile(std::string_view name);

// Tests point the executable folder, the data folder and the work folder elsewhere (no work
// folder: the data folder serves); empty restores the real ones. Not thread-safe: call before
// any other thread reads these folders.
void SetAppFoldersForTest(std::string_view executableFolder, std::string_view userDataFolder,
                          std::string_view workFolder = {});

}  // namespace core
