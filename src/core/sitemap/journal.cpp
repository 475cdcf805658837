/*
 * Keeps an append-only journal of site-map tree changes next to the site-map file, and replays it
 * onto a tree. The file is a fixed header followed by batches, each an eight-byte head (payload
 * length and CRC-32) and a payload of records: 'C' clears the tree, 'A' adds a URL, 'D' deletes a
 * node by its path, and 'F' sets a node's fields by its path. TSiteMapJournal gathers notes in
 * memory, with ops_ as encoded records and fields_ as nodes whose fields are read at flush time.
 * Flush appends them as one batch at end_, after Open has cut the file back to its last whole
 * batch. ScanJournal finds the whole batches and the last clear, and ApplyJournal replays from
 * that clear.
 */
#include "core/sitemap/journal.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/sitemap/node.h"

namespace core {

namespace {

// Every journal starts with these eight bytes. ForEachBatch returns 0 for a file without them, and
// Open then rewrites that file from the start.
constexpr std::string_view kMagic("WMJ\1\r\n\x1a\n", 8);
// A four-byte payload length followed by a four-byte CRC of the payload, both little-endian.
constexpr std::size_t kBatchHead = 8;
// A batch longer than this is taken for damage: no run notes that much between two flushes.
constexpr std::uint32_t kMaxBatch = 1u << 30;
// Deeper paths are damage too: a URL that deep cannot be fetched.
constexpr std::uint64_t kMaxPathNames = 1u << 16;
// Dates beyond the year 9999 (or not numbers) are read as unknown.
constexpr double kMaxDate = 2958466.0;

// CRC-32 (the one of zip and PNG), eight bytes a step.
const std::array<std::array<std::uint32_t, 256>, 8>& CrcTables() {
    // t[0] is the one-byte table. t[k][i] is the CRC effect of byte i followed by k zero bytes,
    // which lets Crc32 fold eight input bytes with eight lookups per step.
    static const auto tables = [] {
        std::array<std::array<std::uint32_t, 256>, 8> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k) {
                // Shifts out the low bit first with the reflected polynomial 0xEDB88320, eight
                // times per byte value.
                c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            }
            t[0][i] = c;
        }
        for (std::size_t i = 0; i < 256; ++i) {
            for (std::size_t k = 1; k < 8; ++k) {
                t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
            }
        }
        return t;
    }();
    return tables;
}

std::uint32_t Crc32(std::string_view bytes) {
    const auto& t = CrcTables();
    // Starts from all ones and inverts at the end, as standard CRC-32 does.
    std::uint32_t c = 0xFFFFFFFFu;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    std::size_t n = bytes.size();
    for (; n >= 8; n -= 8, p += 8) {
        // The first four bytes, read little-endian, are mixed with the running CRC; p[3] is
        // widened first so that shifting it by 24 cannot reach the sign bit of int.
        const std::uint32_t lo =
            c ^ (p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24));
        c = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^
            t[3][p[4]] ^ t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]];
    }
    // Handles the last 0 to 7 bytes one at a time.
    for (; n > 0; --n, ++p) {
        c = t[0][(c ^ *p) & 0xFF] ^ (c >> 8);
    }
    return c ^ 0xFFFFFFFFu;
}

// Little-endian, which GetU32 reads back.
void PutU32(char* out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        out[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    }
}

std::uint32_t GetU32(std::string_view in) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
        v |= static_cast<std::uint32_t>(static_cast<unsigned char>(in[static_cast<std::size_t>(i)]))
             << (8 * i);
    }
    return v;
}

// Seven bits per byte, low bits first, with the high bit set on every byte but the last: 300
// becomes 0xAC 0x02.
void PutVarint(std::string& out, std::uint64_t v) {
    while (v >= 0x80) {
        out += static_cast<char>((v & 0x7F) | 0x80);
        v >>= 7;
    }
    out += static_cast<char>(v);
}

void PutSigned(std::string& out, std::int64_t v) {
    // Zigzag encoding keeps small negative numbers short: 0 becomes 0, -1 becomes 1, 1 becomes 2
    // and -2 becomes 3.
    PutVarint(out, (static_cast<std::uint64_t>(v) << 1) ^ static_cast<std::uint64_t>(v >> 63));
}

void PutText(std::string& out, std::string_view text) {
    // A length prefix with no terminator, so names and URLs may hold any bytes.
    PutVarint(out, text.size());
    out.append(text);
}

void PutPath(std::string& out, const tNodeObj& node) {
    std::vector<const std::string*> names;
    // Collects names from the node up to, but not including, the root (no parent or Depth 0), then
    // writes them root first; a node two levels down gives a count of 2.
    for (const tNodeObj* n = &node; n->Parent != nullptr && n->Depth > 0; n = n->Parent) {
        names.push_back(&n->Name());
    }
    PutVarint(out, names.size());
    for (auto it = names.rbegin(); it != names.rend(); ++it) {
        PutText(out, **it);
    }
}

void PutFields(std::string& out, const tNodeObj& node) {
    // The order of these fields is the record format, and ApplyBatch's 'F' case reads them back in
    // exactly this order.
    out += 'F';
    PutPath(out, node);
    out += static_cast<char>(node.State);
    out += static_cast<char>(node.DirIn[0]);
    out += static_cast<char>(node.Wanted ? 1 : 0);
    PutSigned(out, node.Level);
    PutSigned(out, node.CountRetry);
    std::uint64_t date = 0;
    // The date's bit pattern is stored as eight little-endian bytes, which TReader::Date
    // reassembles.
    std::memcpy(&date, &node.Date, sizeof date);
    char bytes[8];
    PutU32(bytes, static_cast<std::uint32_t>(date));
    PutU32(bytes + 4, static_cast<std::uint32_t>(date >> 32));
    out.append(bytes, sizeof bytes);
    PutSigned(out, node.Size);
    PutSigned(out, node.SizeOrig);
    PutText(out, node.File);
}

// Reads one batch's records; any read past the end fails and stays failed.
class TReader {
public:
    explicit TReader(std::string_view bytes) : rest_(bytes) {}
    bool Ok() const { return ok_; }
    bool AtEnd() const { return rest_.empty(); }

    std::uint8_t Byte() {
        if (!Need(1)) {
            return 0;
        }
        const auto b = static_cast<std::uint8_t>(rest_.front());
        rest_.remove_prefix(1);
        return b;
    }
    std::uint64_t Varint() {
        std::uint64_t v = 0;
        // Accepts at most ten bytes (shifts 0 to 63), and a longer run of continuation bytes
        // fails. A read past the end returns 0 with ok_ already false, which also ends the loop.
        for (int shift = 0; shift < 64; shift += 7) {
            const std::uint8_t b = Byte();
            v |= static_cast<std::uint64_t>(b & 0x7F) << shift;
            if ((b & 0x80) == 0) {
                return v;
            }
        }
        ok_ = false;
        return 0;
    }
    std::int64_t Signed() {
        const std::uint64_t v = Varint();
        // Undoes the zigzag: 3 gives 1 ^ -1 = -2.
        return static_cast<std::int64_t>(v >> 1) ^ -static_cast<std::int64_t>(v & 1);
    }
    std::int32_t Int32() {
        // Values outside int32 are clamped, not wrapped.
        return static_cast<std::int32_t>(std::clamp<std::int64_t>(Signed(), INT32_MIN, INT32_MAX));
    }
    std::string_view Text() {
        const std::uint64_t n = Varint();
        // The text views the payload's own bytes, so it lives only as long as those bytes.
        if (!Need(n)) {
            return {};
        }
        const std::string_view text = rest_.substr(0, static_cast<std::size_t>(n));
        rest_.remove_prefix(static_cast<std::size_t>(n));
        return text;
    }
    double Date() {
        if (!Need(8)) {
            return 0;
        }
        const std::uint64_t bits =
            GetU32(rest_) | (static_cast<std::uint64_t>(GetU32(rest_.substr(4))) << 32);
        rest_.remove_prefix(8);
        double date = 0;
        std::memcpy(&date, &bits, sizeof date);
        // A NaN, a negative value or anything at or past kMaxDate reads as 0, meaning unknown.
        return std::isfinite(date) && date >= 0 && date < kMaxDate ? date : 0;
    }
    std::vector<std::string_view> Path() {
        const std::uint64_t count = Varint();
        std::vector<std::string_view> names;
        // Each name takes at least its one length byte, so a count above the bytes left cannot be
        // genuine. Checking before reserve also keeps a damaged count from allocating.
        if (count > kMaxPathNames || count > rest_.size()) {
            ok_ = false;
            return names;
        }
        names.reserve(static_cast<std::size_t>(count));
        // Stops at the first failed name instead of reading on.
        for (std::uint64_t i = 0; i < count && ok_; ++i) {
            names.push_back(Text());
        }
        return names;
    }

private:
    bool Need(std::uint64_t n) {
        // Once the reader has failed it stays failed, even when zero bytes are needed.
        if (!ok_ || n > rest_.size()) {
            ok_ = false;
            return false;
        }
        return true;
    }

    std::string_view rest_;
    bool ok_ = true;
};

// The whole batches after the header, each given to `each` as its payload; returns the bytes of
// the header and those batches (0 when the header is wrong).
template <typename Each>
std::size_t ForEachBatch(std::string_view bytes, Each&& each) {
    if (bytes.size() < kMagic.size() || bytes.substr(0, kMagic.size()) != kMagic) {
        return 0;
    }
    std::size_t at = kMagic.size();
    // Walks the batches until the first one that is too long, cut short or fails its CRC, so
    // nothing after a damaged batch is ever replayed. The returned offset is the end of the last
    // whole batch.
    while (bytes.size() - at >= kBatchHead) {
        const std::uint32_t length = GetU32(bytes.substr(at));
        const std::uint32_t crc = GetU32(bytes.substr(at + 4));
        // The second test is written as a subtraction so that `at + kBatchHead + length` cannot
        // overflow.
        if (length > kMaxBatch || length > bytes.size() - at - kBatchHead) {
            break;
        }
        const std::string_view payload = bytes.substr(at + kBatchHead, length);
        if (Crc32(payload) != crc) {
            break;
        }
        each(payload);
        at += kBatchHead + length;
    }
    return at;
}

bool ClearsTree(std::string_view payload) {
    // A clear drops every note before it, so it can only open a batch.
    return !payload.empty() && payload.front() == 'C';
}

// An empty path gives the root itself; the callers do not pass one.
tNodeObj* FindPath(tNodeObj& root, const std::vector<std::string_view>& names) {
    tNodeObj* node = &root;
    for (const std::string_view name : names) {
        node = node->FindChild(name);
        if (node == nullptr) {
            return nullptr;
        }
    }
    return node;
}

// The nodes of the last path made. A crawl goes folder by folder, so the next path mostly starts
// the same way and needs no lookups there. Names view the journal's bytes.
struct TPathCache {
    // Nodes[i] is the node reached by Names[0..i].
    std::vector<std::string_view> Names;
    std::vector<tNodeObj*> Nodes;
    void Clear() {
        Names.clear();
        Nodes.clear();
    }
};

// The node at the path, made as the tree's own Add makes it: folders on the way are directories
// met only on the way (level 99, not wanted) unless they were there.
tNodeObj* MakePath(tNodeObj& root, const std::vector<std::string_view>& names, TPathCache& cache) {
    std::size_t i = 0;
    // Finds the longest prefix shared with the cached path: after a/b/c, the path a/b/d resumes
    // from the node of b after two comparisons and no lookups.
    while (i < names.size() && i < cache.Names.size() && names[i] == cache.Names[i]) {
        ++i;
    }
    cache.Names.resize(i);
    cache.Nodes.resize(i);
    // This relies on the cached nodes still being alive, which is why ApplyBatch clears the cache
    // before any clear or delete.
    tNodeObj* node = i > 0 ? cache.Nodes[i - 1] : &root;
    for (; i < names.size(); ++i) {
        tNodeObj* child = node->FindChild(names[i]);
        if (child == nullptr) {
            child = node->AddName(names[i]);
            // Only the folders on the way get this marking; the last node's fields come from the
            // 'F' record.
            if (i + 1 < names.size()) {
                child->Wanted = false;
                child->Level = 99;
                child->State = tNodeObj::None | tNodeObj::Dir;
            }
        }
        cache.Names.push_back(names[i]);
        cache.Nodes.push_back(child);
        node = child;
    }
    return node;
}

void ApplyBatch(std::string_view payload, tNodeObj& root, TPathCache& cache) {
    TReader in(payload);
    while (in.Ok() && !in.AtEnd()) {
        // Reads records in order and gives up on the rest of the batch at the first one that
        // cannot be read.
        switch (in.Byte()) {
            case 'C':
                cache.Clear();
                root.Clear();
                break;
            case 'A': {
                const bool www = in.Byte() != 0;
                const std::int32_t level = in.Int32();
                const std::string_view url = in.Text();
                if (!in.Ok()) {
                    return;
                }
                tNodeObj* node = root.Add(url, www);
                // The level is set only on a node that Add has just created, so replaying an add
                // of a URL that exists keeps that node's level.
                if (node != nullptr && node->Created) {
                    node->Level = level;
                }
                break;
            }
            case 'D': {
                const auto names = in.Path();
                if (!in.Ok()) {
                    return;
                }
                tNodeObj* node = names.empty() ? nullptr : FindPath(root, names);
                // A path that is not found, or the root (which has no parent), deletes nothing.
                // The cache is cleared because it may hold nodes of the deleted subtree.
                if (node != nullptr && node->Parent != nullptr) {
                    cache.Clear();
                    node->Parent->DeleteChild(node);
                }
                break;
            }
            case 'F': {
                const auto names = in.Path();
                const std::uint8_t state = in.Byte();
                const std::uint8_t dirIn = in.Byte();
                const bool wanted = in.Byte() != 0;
                const std::int32_t level = in.Int32();
                const std::int32_t retries = in.Int32();
                const double date = in.Date();
                const std::int64_t size = in.Signed();
                const std::int64_t sizeOrig = in.Signed();
                const std::string_view file = in.Text();
                if (!in.Ok()) {
                    return;
                }
                // An empty path would mean the root, whose fields are never noted.
                if (names.empty()) {
                    break;
                }
                tNodeObj* node = MakePath(root, names, cache);
                node->State = state;
                // Only the two low bits are kept.
                node->DirIn[0] = static_cast<std::uint8_t>(dirIn & 3);
                node->Wanted = wanted;
                node->Level = level;
                node->CountRetry = retries;
                node->Date = date;
                node->Size = size;
                node->SizeOrig = sizeOrig;
                node->File.assign(file);
                break;
            }
            default:
                return;  // not a record of ours: the rest of the batch cannot be read
        }
    }
}

}  // namespace

// Replaces the extension after the last slash: "site/map.xml" gives "site/map.wmj", while
// "dir.v2/map" gives "dir.v2/map.wmj" because that dot lies before the slash.
std::string JournalFileName(std::string_view siteMapFile) {
    const std::size_t slash = siteMapFile.rfind('/');
    const std::size_t dot = siteMapFile.rfind('.');
    const std::size_t stem =
        dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)
            ? dot
            : siteMapFile.size();
    return std::string(siteMapFile.substr(0, stem)) + ".wmj";
}

TJournalReplay ScanJournal(std::string_view bytes) {
    TJournalReplay scan;
    scan.ValidBytes = ForEachBatch(bytes, [&](std::string_view payload) {
        // FirstLive ends as the index of the last batch that opens with a clear, since that clear
        // undoes every batch before it.
        if (ClearsTree(payload)) {
            scan.Cleared = true;
            scan.FirstLive = scan.Payloads.size();
        }
        scan.Payloads.push_back(payload);
    });
    scan.Batches = scan.Payloads.size();
    return scan;
}

void ApplyJournal(const TJournalReplay& scan, tNodeObj& root) {
    // One cache serves all batches, since paths in a later batch often continue those of the one
    // before.
    TPathCache cache;
    for (std::size_t i = scan.FirstLive; i < scan.Payloads.size(); ++i) {
        ApplyBatch(scan.Payloads[i], root, cache);
    }
}

TJournalReplay ReplayJournal(std::string_view bytes, tNodeObj& root) {
    TJournalReplay scan = ScanJournal(bytes);
    ApplyJournal(scan, root);
    return scan;
}

// ---- The writer

TSiteMapJournal::~TSiteMapJournal() {
    // Only closes the descriptor: notes not yet flushed are not written, and no fdatasync is done.
    Close();
}

void TSiteMapJournal::SetFileName(std::string fileName) {
    if (fileName != fileName_) {
        // Syncs the old file before closing it. The notes in memory are kept and go to the new
        // file at the next Flush.
        Sync();
        Close();
        fileName_ = std::move(fileName);
    }
}

void TSiteMapJournal::NoteAdd(bool www, int level, std::string_view url) {
    if (!Enabled) {
        return;
    }
    // An add is encoded at once, unlike field notes, whose values are read from the node only at
    // Flush.
    ops_ += 'A';
    ops_ += static_cast<char>(www ? 1 : 0);
    PutSigned(ops_, level);
    PutText(ops_, url);
}

void TSiteMapJournal::NoteFields(tNodeObj* node) {
    // noted_ stops a node touched many times from being listed twice, so its fields are written
    // once per batch with their values at flush time. The root (Depth 0) is never noted.
    if (Enabled && node != nullptr && node->Depth > 0 && noted_.insert(node).second) {
        fields_.push_back(node);
    }
}

void TSiteMapJournal::NoteDelete(const tNodeObj& node) {
    if (!Enabled || node.Depth <= 0) {
        return;
    }
    ops_ += 'D';
    PutPath(ops_, node);
    // The notes of nodes in the subtree would point at freed nodes.
    const auto inside = [&node](const tNodeObj* n) {
        for (; n != nullptr; n = n->Parent) {
            if (n == &node) {
                return true;
            }
        }
        return false;
    };
    // Drops the pending field notes of the deleted node and every node below it, found by walking
    // up each noted node's parents.
    fields_.erase(std::remove_if(fields_.begin(), fields_.end(),
                                 [&](tNodeObj* n) {
                                     if (!inside(n)) {
                                         return false;
                                     }
                                     noted_.erase(n);
                                     return true;
                                 }),
                  fields_.end());
}

void TSiteMapJournal::NoteClear() {
    if (!Enabled) {
        return;
    }
    // A clear replaces every earlier pending record, so the batch opens with 'C' as ClearsTree
    // expects.
    ops_.assign(1, 'C');
    fields_.clear();
    noted_.clear();
}

bool TSiteMapJournal::Open(std::string* error) {
    if (fd_ >= 0) {
        return true;
    }
    if (fileName_.empty()) {
        return false;
    }
    // Creates the file with 0644 permissions when it is missing.
    const int fd = ::open(fileName_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        if (error != nullptr) {
            *error = fileName_ + ": " + std::strerror(errno);
        }
        return false;
    }
    // A crash may have left a batch cut short at the end: later batches must follow the last
    // whole one, or the reader would stop at the cut and never see them.
    struct stat st {};
    std::string bytes;
    if (::fstat(fd, &st) == 0 && st.st_size > 0) {
        bytes.resize(static_cast<std::size_t>(st.st_size));
        std::size_t got = 0;
        while (got < bytes.size()) {
            const ssize_t n =
                ::pread(fd, bytes.data() + got, bytes.size() - got, static_cast<off_t>(got));
            // Stops on a read error or end of file; a short read only means less of the file is
            // scanned.
            if (n <= 0) {
                break;
            }
            got += static_cast<std::size_t>(n);
        }
        bytes.resize(got);
    }
    std::size_t valid = ScanJournal(bytes).ValidBytes;
    bool ok = true;
    // Without a valid header (empty, foreign or damaged file), the file is emptied and restarted
    // with the header alone.
    if (valid == 0) {
        ok = ::ftruncate(fd, 0) == 0 &&
             ::pwrite(fd, kMagic.data(), kMagic.size(), 0) == static_cast<ssize_t>(kMagic.size());
        valid = kMagic.size();
        if (ok) {
            // The new file's name must reach the device too, or a power cut forgets the file.
            const std::string folder = std::filesystem::path(fileName_).parent_path().string();
            const int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_CLOEXEC);
            if (dir >= 0) {
                ::fsync(dir);
                ::close(dir);
            }
        }
    } else if (valid < bytes.size()) {
        // Cuts off a torn batch at the end, so the next batch follows the last whole one.
        ok = ::ftruncate(fd, static_cast<off_t>(valid)) == 0;
    }
    if (!ok) {
        if (error != nullptr) {
            *error = fileName_ + ": " + std::strerror(errno);
        }
        ::close(fd);
        if (bytes.empty()) {
            ::unlink(fileName_.c_str());  // nothing of ours was in it: leave no empty file
        }
        return false;
    }
    fd_ = fd;
    // end_ is the offset at which Flush writes the next batch. unsynced_ lets the next Sync push
    // this cut or new header to the device.
    end_ = valid;
    unsynced_ = true;
    return true;
}

bool TSiteMapJournal::Flush(std::string* error) {
    // When HasNotes reports nothing, returns true without opening the file.
    if (!HasNotes()) {
        return true;
    }
    if (!Open(error)) {
        return false;
    }
    // Reserves an eight-byte head of zeros, filled in once the payload's length and CRC are known.
    batch_.assign(kBatchHead, '\0');
    batch_ += ops_;
    for (const tNodeObj* node : fields_) {
        // Field values are read now, so each record holds the node's state at flush time.
        PutFields(batch_, *node);
    }
    const std::string_view payload = std::string_view(batch_).substr(kBatchHead);
    PutU32(batch_.data(), static_cast<std::uint32_t>(payload.size()));
    PutU32(batch_.data() + 4, Crc32(payload));
    std::size_t written = 0;
    while (written < batch_.size()) {
        // Writes at end_ rather than appending, so a batch always lands right after the last whole
        // one and a partial write is retried from where it stopped. EINTR is retried.
        const ssize_t n = ::pwrite(fd_, batch_.data() + written, batch_.size() - written,
                                   static_cast<off_t>(end_ + written));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            if (error != nullptr) {
                *error = fileName_ + ": " + std::strerror(n < 0 ? errno : ENOSPC);
            }
            // A part of a batch would hide every later batch from the reader.
            [[maybe_unused]] const int undone = ::ftruncate(fd_, static_cast<off_t>(end_));
            // The notes stay in memory, so a later Flush can write them again.
            return false;
        }
        written += static_cast<std::size_t>(n);
    }
    // The batch is written but not yet forced to the device; Sync does that.
    end_ += written;
    unsynced_ = true;
    ops_.clear();
    fields_.clear();
    noted_.clear();
    return true;
}

void TSiteMapJournal::Sync() {
    if (fd_ >= 0 && unsynced_) {
        ::fdatasync(fd_);
        unsynced_ = false;
    }
}

void TSiteMapJournal::Discard() {
    // Drops the notes and closes the file before removing it; a failed remove is ignored through
    // `ec`.
    Forget();
    if (!fileName_.empty()) {
        std::error_code ec;
        std::filesystem::remove(fileName_, ec);
    }
}

void TSiteMapJournal::Forget() {
    Close();
    ops_.clear();
    fields_.clear();
    noted_.clear();
}

void TSiteMapJournal::Close() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    // Open recomputes end_ from the file, so a reopened journal never trusts an old offset.
    end_ = 0;
    unsynced_ = false;
}

}  // namespace core
