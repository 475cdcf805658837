/*
 * Writes a downloaded document to a unique temporary file beside its target and moves it under its
 * name only at Commit. Open creates the folders and the temporary file; Write appends and counts
 * bytes; Commit closes, renames (falling back to numbered names) and dates the file. Discard,
 * which the destructor and every failure also run, closes and removes the temporary file. temp_ is
 * cleared once the rename succeeds, so nothing removes a stored document afterwards.
 */
#include "fetch/docfile.h"

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fetch {

TDocumentFile::~TDocumentFile() {
    Discard();
}

bool TDocumentFile::Open(const TLocalName& name) {
    // A second Open first drops any earlier unfinished temporary file.
    Discard();
    written_ = 0;
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path dir(name.Folder);
    if (!fs::is_directory(dir, ec)) {
        // When std::filesystem cannot create the folders, core::CreatePath tries; either way the
        // folder must exist afterwards.
        fs::create_directories(dir, ec);
        if (!fs::is_directory(dir, ec) && !core::CreatePath(name.Folder)) {
            return false;
        }
        if (!fs::is_directory(dir, ec)) {
            return false;
        }
    }
    // Named apart from the document, so that a name too long or taken by a folder is only
    // found out at the commit, where the other names are tried.
    std::string temp = (dir / ".brannock-XXXXXX").string();
    // mkostemp replaces the six X's with unique characters and creates the file exclusively, so
    // two writers in one folder never share a temporary file. O_CLOEXEC closes the descriptor
    // across exec.
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    ::fchmod(fd, 0644);
    fd_ = fd;
    temp_ = std::move(temp);
    return true;
}

bool TDocumentFile::Write(std::string_view bytes) {
    if (fd_ < 0) {
        return false;
    }
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // A short write continues with the rest; zero bytes or an error ends the document and
        // removes its temporary file.
        if (n <= 0) {
            Discard();
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
        written_ += n;
    }
    return true;
}

bool TDocumentFile::Commit(TLocalName& name, core::TDateTime docDate) {
    if (fd_ < 0) {
        return false;
    }
    const int fd = fd_;
    // fd_ is cleared before the close, so the Discard below does not close the descriptor a second
    // time.
    fd_ = -1;
    if (::close(fd) != 0) {
        Discard();
        return false;
    }
    namespace fs = std::filesystem;
    std::error_code ec;
    bool stored = ::rename(temp_.c_str(), name.Path().c_str()) == 0;
    if (!stored) {
        // The name cannot be taken: the document goes under the first free alternative name.
        const std::size_t stop = name.FileName.find_first_of(".?=*");
        if (stop != std::string::npos) {
            const std::string base = name.FileName.substr(0, stop);
            const std::string original = name.FileName;
            for (int k = 1; k <= 1000 && !stored; ++k) {
                name.FileName = base + "-" + std::to_string(k) + ".htm";
                // rename would replace a file already under an alternative name, so names that are
                // taken are skipped.
                stored = !fs::exists(fs::path(name.Path()), ec) &&
                         ::rename(temp_.c_str(), name.Path().c_str()) == 0;
            }
            if (!stored) {
                name.FileName = original;
            }
        }
    }
    if (!stored) {
        Discard();
        return false;
    }
    // From here on the file is the stored document; clearing temp_ keeps Discard and the
    // destructor from removing it.
    temp_.clear();

    // 1980-01-01: file dates before it are taken for "no date".
    constexpr std::int64_t kEarliestDate = 315532800;
    const std::int64_t seconds = core::DateTimeToUnix(docDate);
    if (docDate != 0 && seconds >= kEarliestDate) {
        const auto when = std::chrono::file_clock::from_sys(
            std::chrono::sys_seconds{std::chrono::seconds{seconds}});
        fs::last_write_time(fs::path(name.Path()), when, ec);
        // When the date cannot be set, the document stays stored under name.FileName even though
        // false is returned.
        if (ec) {
            return false;
        }
    }
    return true;
}

void TDocumentFile::Discard() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!temp_.empty()) {
        ::unlink(temp_.c_str());
        temp_.clear();
    }
}

}  // namespace fetch
