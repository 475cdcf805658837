#pragma once

// A stored document on its way to disk: written to a temporary file in its folder as it arrives
// and put under its name only when whole, so a transfer that is cut off, a full disk or a stop
// never leaves part of a document under a name that the download modes and the offline copy
// would take for the document. Used on one thread.

#include <cstdint>
#include <string>
#include <string_view>

#include "core/text.h"
#include "fetch/naming.h"

namespace fetch {

class TDocumentFile final {
public:
    TDocumentFile() = default;
    ~TDocumentFile();
    TDocumentFile(const TDocumentFile&) = delete;
    TDocumentFile& operator=(const TDocumentFile&) = delete;

    // Creates the folders of `name` and a temporary file among them; false when either fails.
    bool Open(const TLocalName& name);
    // False (and the temporary file gone) when the disk refuses the bytes.
    bool Write(std::string_view bytes);
    // Puts the file under name.Path(). When that name cannot be taken (a folder of that name,
    // a name too long), the first free "<name>-1.htm" up to "-1000.htm" beside it is used and
    // name.FileName changed to it. Dates the file with `docDate` unless that is before 1980.
    // True only when the whole document is under its name and dated.
    bool Commit(TLocalName& name, core::TDateTime docDate);
    // Removes the temporary file; nothing is stored.
    void Discard();

    bool IsOpen() const { return fd_ >= 0; }
    std::int64_t Written() const { return written_; }

private:
    std::string temp_;
    int fd_ = -1;
    std::int64_t written_ = 0;
};

}  // namespace fetch
