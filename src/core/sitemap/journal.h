#pragma once

// The site map's journal: what changes in the tree between two saves of the ".wmt", appended to
// a file beside it ("name.wmj") in batches that each carry their length and a checksum, so a
// crash costs only what was not yet written and a batch cut short by the crash is ignored.
// Loading the site map replays the journal over the ".wmt"; a complete save of the ".wmt"
// removes it. Used on the thread that changes the tree (the UI thread).
//
// File: 8 bytes "WMJ\1\r\n\x1a\n", then batches: payload length (u32), CRC-32 of the payload
// (u32), payload; integers little-endian. A payload is a list of records:
//   'C'                                     the tree was emptied
//   'A' www(u8) level(v) url(s)             AddUrl(level, url) with that www flag
//   'D' path                                the node at path and its subtree were deleted
//   'F' path State(u8) DirIn0(u8) Wanted(u8) Level(v) CountRetry(v) Date(f64) Size(v)
//       SizeOrig(v) File(s)                 a node's fields as they were when the batch was made
// v: zigzag varint; s: varint length and bytes; path: varint count, then each name from the
// host down as s.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace core {

class tNodeObj;

// The journal beside a site map file: "p.wmt" gives "p.wmj".
std::string JournalFileName(std::string_view siteMapFile);

// What reading a journal found.
struct TJournalReplay {
    std::size_t Batches = 0;     // whole batches
    std::size_t ValidBytes = 0;  // header and whole batches; what follows is a torn or damaged end
    bool Cleared = false;        // a whole batch empties the tree: the ".wmt" under it is void
    std::size_t FirstLive = 0;   // the last batch that empties the tree; the ones before are void
    std::vector<std::string_view> Payloads;  // the whole batches, viewing the scanned bytes
};

// Checks the batches once: which are whole, and whether one empties the tree.
TJournalReplay ScanJournal(std::string_view bytes);
// Applies the live whole batches a scan found to the tree under `root`. Lists are best sorted
// while this runs. The scanned bytes must still be there.
void ApplyJournal(const TJournalReplay& scan, tNodeObj& root);
// Both in one.
TJournalReplay ReplayJournal(std::string_view bytes, tNodeObj& root);

class TSiteMapJournal {
public:
    TSiteMapJournal() = default;
    ~TSiteMapJournal();  // notes not yet flushed are dropped
    TSiteMapJournal(const TSiteMapJournal&) = delete;
    TSiteMapJournal& operator=(const TSiteMapJournal&) = delete;

    // Notes are taken only while enabled; a project's site map is, a scratch one is not.
    bool Enabled = false;

    // The journal's file; a new name closes the old file (its notes stay for the new one).
    void SetFileName(std::string fileName);
    const std::string& FileName() const { return fileName_; }

    // Notes, kept in memory until Flush. A node's fields are taken at the flush.
    void NoteAdd(bool www, int level, std::string_view url);
    void NoteFields(tNodeObj* node);
    // Before the node's subtree is freed: notes of its fields are dropped.
    void NoteDelete(const tNodeObj& node);
    // The tree was emptied: every note so far is void.
    void NoteClear();
    bool HasNotes() const { return !ops_.empty() || !fields_.empty(); }

    // Appends what was noted as one batch, in one write. On failure the notes are kept for the
    // next try and `error` says why.
    bool Flush(std::string* error = nullptr);
    // Flushes what was appended since the last Sync from the system's cache to the device.
    void Sync();
    // After a complete save of the ".wmt": the file is removed and the notes dropped.
    void Discard();
    // Drops the notes and closes the file, which stays as it is (a new load replays it).
    void Forget();

private:
    bool Open(std::string* error);
    void Close();

    std::string fileName_;
    int fd_ = -1;
    std::size_t end_ = 0;  // where the next batch goes: after the last whole one
    bool unsynced_ = false;
    std::string ops_;                      // 'C', 'A' and 'D' records in the order noted
    std::vector<tNodeObj*> fields_;        // nodes whose fields go into the next batch
    std::unordered_set<tNodeObj*> noted_;  // the same, for a quick test
    std::string batch_;                    // reused buffer of the batch being written
};

}  // namespace core
