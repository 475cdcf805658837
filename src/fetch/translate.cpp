#include "fetch/translate.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <numeric>

#include "core/text.h"
#include "fetch/naming.h"

namespace fetch {
namespace {

constexpr auto npos = std::string_view::npos;

// `url` with `host` filled in when it names none.
std::string WithHost(std::string_view url, std::string_view host) {
    const tUrlPart u = SplitUrl(url);
    if (!u.Host.empty() || host.empty()) {
        return std::string(url);
    }
    std::string out = "http://";
    out += host;
    if (u.Path.empty() || u.Path.front() != '/') {
        out += '/';
    }
    out += u.Path;
    return out;
}

std::size_t Labels(std::string_view host) {
    return 1 + static_cast<std::size_t>(std::count(host.begin(), host.end(), '.'));
}

std::string_view WithoutWww(std::string_view host) {
    return core::StartsWithText(host, "www.") ? host.substr(4) : host;
}

// The bytes LinkEncode escapes.
constexpr std::array<bool, 256> kEscaped = [] {
    // Starts all false; the control bytes, the space, DEL and every byte from 0x80 up are then
    // flagged.
    std::array<bool, 256> t{};
    for (int c = 0; c < 256; ++c) {
        t[static_cast<std::size_t>(c)] = c <= 0x20 || c >= 0x7F;
    }
    // Parentheses too: an address with them would not be taken for a link again.
    for (const char c : std::string_view("%#?:&\"'<>\\()")) {
        t[static_cast<unsigned char>(c)] = true;
    }
    return t;
}();

// Appends `text` as link text: see LinkEncode.
void AppendEncoded(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    // Unflagged bytes are copied in runs, one append per run. A flagged byte becomes "%" and two
    // uppercase hex digits, so a space (0x20) gives "%20".
    std::size_t plain = 0;  // start of the run of bytes that stay as they are
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (kEscaped[b]) {
            out.append(text.data() + plain, i - plain);
            out += '%';
            out += kHex[b >> 4];
            out += kHex[b & 15];
            plain = i + 1;
        }
    }
    out.append(text.data() + plain, text.size() - plain);
}

// Appends the link from the folder `from` (below the downloads folder, "/"-separated) to the
// stored file `name`.
void AppendRelative(std::string& out, std::string_view from, const TLocalName& name) {
    const std::string_view folder = name.RelFolder;
    std::size_t i = 0;
    std::size_t j = 0;
    // Walks both "/"-separated paths one segment at a time while the segments are byte for byte
    // equal. i and j end at the first differing segment, or past the end of a path that ran out.
    while (i < from.size() && j < folder.size()) {
        const std::size_t fromEnd = std::min(from.find('/', i), from.size());
        const std::size_t folderEnd = std::min(folder.find('/', j), folder.size());
        if (from.substr(i, fromEnd - i) != folder.substr(j, folderEnd - j)) {
            break;
        }
        i = fromEnd + 1;
        j = folderEnd + 1;
    }
    // Each segment of `from` left over is one level to climb. From "h/a/b" to folder "h/a/c", "b"
    // is left over and gives "../", then "c/" and the file name follow, as in "../c/index.htm".
    // Equal folders add nothing but the file name.
    if (i < from.size()) {
        const auto up = 1 + std::count(from.begin() + static_cast<long>(i), from.end(), '/');
        for (long k = 0; k < up; ++k) {
            out += "../";
        }
    }
    if (j < folder.size()) {
        AppendEncoded(out, folder.substr(j));
        out += '/';
    }
    // A SubPath of "/" adds nothing. Together with an empty FileName this lets BaseFolderLink link
    // to a folder itself.
    if (name.SubPath != "/") {
        AppendEncoded(out, name.SubPath);
    }
    AppendEncoded(out, name.FileName);
}

}  // namespace

namespace {

// The stored name of a document named relative to `base`, as resolution joins them; false when
// neither `base` nor `host` gives a host.
bool BaseName(const core::TParamProObj& params, std::string_view host, std::string_view base,
              TLocalName& name) {
    // The base is joined with "index.htm" and named as a document, so the folder is the one a page
    // at the base's path is stored in.
    const std::string url = WithHost(base, host);
    if (SplitUrl(url).Host.empty()) {
        return false;
    }
    name = StoredDocument(params, core::PathJoin(url, "index.htm", '/'));
    return true;
}

}  // namespace

bool BaseFolder(const core::TParamProObj& params, std::string_view host, std::string_view base,
                std::string& folder) {
    TLocalName name;
    if (!BaseName(params, host, base, name)) {
        return false;
    }
    folder = std::move(name.RelFolder);
    return true;
}

TLinkNamer MakeLinkNamer(const core::TParamProObj& params, std::string_view host,
                         std::string_view base) {
    TLinkNamer namer;
    namer.Params = &params;
    namer.Host = std::string(host);
    namer.Base = std::string(base);
    // Without a host the folder stays empty, so AppendRelative climbs nothing and links become
    // paths from the downloads folder itself.
    if (!BaseFolder(params, host, base, namer.FromFolder)) {
        namer.FromFolder.clear();
    }
    return namer;
}

bool RelativeLink(const TLinkNamer& namer, std::string_view link, std::string& out,
                  std::string* named) {
    const core::TParamProObj& params = *namer.Params;
    std::string_view target = core::Trim(link);
    // A blank link returns false with `out` untouched.
    if (target.empty()) {
        return false;
    }
    // Written straight into `out` unless `link` views it.
    const auto outAt = reinterpret_cast<std::uintptr_t>(out.data());
    const auto linkAt = reinterpret_cast<std::uintptr_t>(link.data());
    // `link` views `out` when its start lies within out's buffer. The new text is then built in
    // `copy`, since clearing `out` first would destroy the link being read.
    const bool aliased = linkAt >= outAt && linkAt <= outAt + out.capacity();
    std::string copy;
    std::string& result = aliased ? copy : out;
    // Reports whether the written text differs from `link`. In the aliased case the comparison is
    // made before the move, which would leave `link` viewing changed bytes.
    const auto finish = [&] {
        if (!aliased) {
            return out != link;
        }
        const bool changed = result != link;
        out = std::move(result);
        return changed;
    };
    // The target is copied only when it has to change; `fragment` views `link` or `rewritten`.
    std::string rewritten;
    std::string wwwTarget;
    const std::size_t escaped = target.find("%3A2F2F");
    if (escaped != npos && escaped < 9) {
        rewritten = std::string(target);
        rewritten.replace(escaped, 7, "://");
        target = rewritten;
    }
    // The fragment follows the translated name.
    std::string_view fragment;
    const std::size_t hash = target.find('#');
    if (hash != npos) {
        fragment = target.substr(hash);
        target = target.substr(0, hash);
    }
    // A link to the host's root, or a fragment alone, names "index.htm" directly and keeps the
    // fragment, so "#top" gives "index.htm#top". The result is true, since that text cannot equal
    // the link.
    if (target.empty() || target == "/") {
        if (named != nullptr) {
            named->clear();
        }
        result = "index.htm";
        result += fragment;
        finish();
        return true;
    }

    // www equivalence: within one site a link takes the base's spelling of the host, the one
    // the site map keeps.
    const std::size_t k = target.find("://");
    const std::string baseHost = HostOf(namer.Base);
    // Applies only to an absolute link ("://" within nine bytes), with WwwEquivalent set and a
    // base host. The link's host ends at the next "/" after "://", or at the end.
    if (k != npos && k < 9 && params.HasFlag(core::TParamProObj::WwwEquivalent) &&
        !baseHost.empty()) {
        const std::size_t hostEnd = std::min(target.find('/', k + 3), target.size());
        const std::string_view linkHost = target.substr(k + 3, hostEnd - k - 3);
        if (!linkHost.empty() && core::SameText(WithoutWww(baseHost), WithoutWww(linkHost))) {
            const bool drop = !core::StartsWithText(baseHost, "www.") &&
                              core::StartsWithText(linkHost, "www.") && Labels(baseHost) == 2;
            const bool add =
                !drop && core::StartsWithText(baseHost, "www.") && Labels(linkHost) == 2;
            if (drop || add) {
                wwwTarget = std::string(target.substr(0, k + 3));
                wwwTarget += add ? "www." : "";
                wwwTarget += target.substr(k + 3 + (drop ? 4 : 0));
                target = wwwTarget;
            }
        }
    }

    if (named != nullptr) {
        named->assign(target);
        named->append(fragment);
    }
    // The link names the file the worker stores when it fetches the link's URL. The name's
    // buffers serve all the links a thread translates.
    thread_local TLocalName name;
    StoredDocument(params, target, std::nullopt, name, false);
    result.clear();
    // The reserve is an estimate only: climbs and percent escapes can make the result longer.
    result.reserve(namer.FromFolder.size() + target.size() + fragment.size() + 16);
    AppendRelative(result, namer.FromFolder, name);
    result += fragment;
    return finish();
}

bool RelativeLink(const core::TParamProObj& params, std::string_view host, std::string_view base,
                  std::string_view link, std::string& out) {
    // Builds a new namer, and so names the base again, on every call. For many links of one page,
    // MakeLinkNamer once with the namer overload avoids that.
    return RelativeLink(MakeLinkNamer(params, host, base), link, out);
}

bool BaseFolderLink(const TLinkNamer& namer, std::string_view pageFolder, std::string& out) {
    // A name with no FileName and SubPath "/" makes AppendRelative write only the climb and the
    // remaining folder, which ends in "/". A page already in namer.FromFolder gets "./". It never
    // returns false.
    TLocalName folder;
    folder.RelFolder = namer.FromFolder;
    folder.SubPath = "/";
    out.clear();
    AppendRelative(out, pageFolder, folder);
    if (out.empty()) {
        out = "./";
    }
    return true;
}

std::string LinkTo(std::string_view fromFolder, const TLocalName& name) {
    std::string out;
    AppendRelative(out, fromFolder, name);
    return out;
}

std::string LinkEncode(std::string_view storedPath) {
    std::string out;
    // The eight extra bytes cover a few escapes; longer results grow as usual.
    out.reserve(storedPath.size() + 8);
    AppendEncoded(out, storedPath);
    return out;
}

void TDocEdits::ReplaceAt(std::size_t pos, std::size_t oldLength, std::string_view newText) {
    // `pos` is 1-based. A `pos` of 0 wraps to the largest size_t, which Apply then drops as lying
    // past the document.
    edits_.push_back({pos - 1, oldLength, texts_.size(), newText.size()});
    texts_ += newText;
}

std::string TDocEdits::Apply(std::string_view doc) const {
    // The link loop queues from the end of the page: then the order is the queue reversed.
    std::vector<std::size_t> order(edits_.size());
    bool descending = true;
    for (std::size_t i = 0; i < edits_.size(); ++i) {
        order[i] = edits_.size() - 1 - i;
        descending = descending && (i == 0 || edits_[i].Index < edits_[i - 1].Index);
    }
    if (!descending) {
        std::iota(order.begin(), order.end(), std::size_t{0});
        std::stable_sort(order.begin(), order.end(), [this](std::size_t a, std::size_t b) {
            return edits_[a].Index < edits_[b].Index;
        });
    }
    std::vector<std::size_t> kept;
    kept.reserve(order.size());
    std::size_t grown = 0;
    for (const std::size_t idx : order) {
        const TEdit& e = edits_[idx];
        // Edits that start or end past the document are dropped.
        if (e.Index > doc.size() || e.Length > doc.size() - e.Index) {
            continue;
        }
        if (!kept.empty()) {
            const TEdit& prev = edits_[kept.back()];
            // Overlap is judged against the last kept edit, and the edit queued earlier wins.
            // Queued as A at 20 (5 bytes) then B at 18 (4 bytes), B comes first in ascending
            // order. A starts before B's end at 22, and A's lower queue index lets it take B's
            // place.
            if (e.Index == prev.Index || e.Index < prev.Index + prev.Length) {
                if (idx < kept.back()) {
                    kept.back() = idx;
                }
                continue;
            }
        }
        kept.push_back(idx);
        // `grown` only sizes the reserve. It ignores removed bytes and is not corrected when a
        // kept edit is replaced.
        grown += e.TextLength;
    }
    std::string out;
    out.reserve(doc.size() + grown);
    std::size_t at = 0;
    // Copies each gap of the old document, then the new text, and resumes after the replaced
    // bytes: "abcdef" with ReplaceAt(3, 2, "XY") gives "abXYef".
    for (const std::size_t idx : kept) {
        const TEdit& e = edits_[idx];
        out.append(doc.substr(at, e.Index - at));
        out.append(texts_, e.TextAt, e.TextLength);
        at = e.Index + e.Length;
    }
    out.append(doc.substr(at));
    return out;
}

}  // namespace fetch
