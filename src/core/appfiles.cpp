/*
 * Works out the folders where the program reads and writes its own files. Each folder is returned
 * with a trailing "/", so callers can append file names directly. Three file-scope strings hold
 * the overrides set by SetAppFoldersForTest, and each lookup prefers its override. Without one,
 * the folder comes from /proc/self/exe, the environment or the build-time share path.
 * WritableFolder builds on UserDataFolder, and FindShippedFile walks ShippedFolders in order.
 */
#include "core/appfiles.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#ifndef BRANNOCK_SHARE_DIR
#define BRANNOCK_SHARE_DIR "/usr/local/share/brannock"
#endif

namespace core {

namespace {

std::string g_executableFolder;  // test overrides; empty = the real folder
std::string g_userDataFolder;
std::string g_workFolder;

// An empty folder becomes "/", which is why SetAppFoldersForTest stores an empty override as empty
// instead of passing it here.
std::string WithSlash(std::string folder) {
    if (folder.empty() || folder.back() != '/') {
        folder += '/';
    }
    return folder;
}

bool FileExists(const std::string& name) {
    // The error_code overload turns a missing or unreadable path into false instead of throwing,
    // and a directory also gives false.
    std::error_code ec;
    return std::filesystem::is_regular_file(name, ec);
}

}  // namespace

std::string ExecutableFolder() {
    if (!g_executableFolder.empty()) {
        return g_executableFolder;
    }
    std::error_code ec;
    // This link names the running executable; when it cannot be read, the relative folder "./" is
    // used.
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) {
        return "./";
    }
    return WithSlash(exe.parent_path().string());
}

std::string UserDataFolder() {
    if (!g_userDataFolder.empty()) {
        return g_userDataFolder;
    }
    const char* xdg = std::getenv("XDG_DATA_HOME");
    // The XDG base directory rules call a relative value invalid: it must be ignored.
    if (xdg != nullptr && xdg[0] == '/') {
        // For example, XDG_DATA_HOME=/srv/data gives "/srv/data/brannock/".
        return WithSlash(xdg) + "brannock/";
    }
    const char* home = std::getenv("HOME");
    // An unset or empty HOME falls back to ".", giving "./.local/share/brannock/".
    const std::string base = home != nullptr && home[0] != '\0' ? home : ".";
    return WithSlash(base) + ".local/share/brannock/";
}

std::string ShareFolder() {
    return WithSlash(BRANNOCK_SHARE_DIR);
}

std::string WritableFolder() {
    const std::string dataFolder = UserDataFolder();
    std::error_code ec;
    // The folder is created first so the copy below has somewhere to land; a failure is ignored
    // and the folder text is still returned.
    std::filesystem::create_directories(dataFolder, ec);
    // Older builds kept the defaults beside the executable; carry them over once. The old file
    // is removed only after its copy is in place, and stays when it cannot be removed.
    const std::string old = ExecutableFolder() + "default.txt";
    const std::string moved = dataFolder + "default.txt";
    // The inequality keeps the file in place when both folders are the same, where removing "old"
    // would delete the only copy; an existing target is never overwritten.
    if (old != moved && FileExists(old) && !std::filesystem::exists(moved, ec)) {
        if (std::filesystem::copy_file(old, moved, ec)) {
            std::filesystem::remove(old, ec);
        }
    }
    return dataFolder;
}

std::string WritableFile(std::string_view name) {
    return WritableFolder() + std::string(name);
}

std::string WorkFolder() {
    if (!g_workFolder.empty()) {
        return g_workFolder;
    }
    if (!g_userDataFolder.empty()) {
        return g_userDataFolder;
    }
    const char* home = std::getenv("HOME");
    const std::string base = home != nullptr && home[0] != '\0' ? home : ".";
    return WithSlash(base) + "Brannock/";
}

std::vector<std::string> ShippedFolders() {
    return {UserDataFolder(), ExecutableFolder(), ShareFolder()};
}

std::string FindShippedFile(std::string_view name) {
    for (const std::string& folder : ShippedFolders()) {
        std::string full = folder + std::string(name);
        if (FileExists(full)) {
            return full;
        }
    }
    return std::string();
}

void SetAppFoldersForTest(std::string_view executableFolder, std::string_view userDataFolder,
                          std::string_view workFolder) {
    // Each override is stored with its trailing slash so concatenation works, and an empty
    // argument clears it so the real lookup resumes.
    g_executableFolder =
        executableFolder.empty() ? std::string() : WithSlash(std::string(executableFolder));
    g_userDataFolder =
        userDataFolder.empty() ? std::string() : WithSlash(std::string(userDataFolder));
    g_workFolder = workFolder.empty() ? std::string() : WithSlash(std::string(workFolder));
}

}  // namespace core
