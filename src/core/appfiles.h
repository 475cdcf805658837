#pragma once

// Where the program's own files live. The program's folder is the folder of the running
// executable when it is writable (the build tree, a portable copy). An installed copy cannot
// write there, so its writable files ("default.txt", "reopen.ini", "Data", the template
// "language.lan") go to the user's data folder, and the shipped read-only files ("ddomain.txt",
// "dfileext.txt", language files) are looked up in the data folder first, then beside the
// executable, then in the installed share folder. Every folder text ends in "/".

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

// The folder of the program's writable files: the executable's folder when it is writable,
// else the user's data folder. Created when missing.
std::string WritableFolder();
std::string WritableFile(std::string_view name);

// The folders searched for shipped files, in order of preference.
std::vector<std::string> ShippedFolders();
// The full name of the first existing shipped file `name`, or empty when there is none.
std::string FindShippedFile(std::string_view name);

// Tests point the executable folder and the data folder elsewhere; empty restores the real
// ones. Not thread-safe: call before any other thread reads these folders.
void SetAppFoldersForTest(std::string_view executableFolder, std::string_view userDataFolder);

}  // namespace core
