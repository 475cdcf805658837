// The local file name rule over arbitrary URLs: "page URL\nlink URL". For any URL the stored path
// lies inside the downloads folder, and the link translation writes for the link, resolved as a
// browser resolves it from the page's stored folder, opens the file stored for the link's URL.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/params.h"
#include "fetch/naming.h"
#include "fetch/translate.h"

namespace {

constexpr std::string_view kRoot = "/DL/";

void Require(bool ok) {
    if (!ok) {
        __builtin_trap();
    }
}

int Hex(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    c = static_cast<char>(c | 0x20);
    return (c >= 'a' && c <= 'f') ? c - 'a' + 10 : -1;
}

std::string Decode(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() && Hex(s[i + 1]) >= 0 && Hex(s[i + 2]) >= 0) {
            out += static_cast<char>(Hex(s[i + 1]) * 16 + Hex(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

std::vector<std::string> Segments(std::string_view path) {
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at <= path.size()) {
        const std::size_t end = std::min(path.find('/', at), path.size());
        out.emplace_back(path.substr(at, end - at));
        at = end + 1;
    }
    return out;
}

// The stored path below the downloads folder has only plain segments.
void RequireInside(const fetch::TLocalName& name) {
    Require(name.Path().compare(0, kRoot.size(), kRoot) == 0);
    Require(name.Path().substr(kRoot.size()) == name.RelPath());
    for (const std::string& seg : Segments(name.RelPath())) {
        Require(!seg.empty() && seg != "." && seg != ".." && seg.find('\0') == std::string::npos);
    }
}

// What a browser opens for `href` from `folder`; "" when it would leave the downloads folder.
std::string BrowserOpens(const std::string& folder, std::string_view href) {
    href = href.substr(0, href.find_first_of("#?"));
    std::vector<std::string> path;
    if (!folder.empty()) {
        path = Segments(folder);
    }
    for (const std::string& seg : Segments(href)) {
        std::string lower;
        for (char c : seg) {
            lower += static_cast<char>((c >= 'A' && c <= 'Z') ? c | 0x20 : c);
        }
        Require(seg.find('\\') == std::string::npos);
        if (lower == ".." || lower == ".%2e" || lower == "%2e." || lower == "%2e%2e") {
            if (path.empty()) {
                return "";
            }
            path.pop_back();
        } else if (lower != "." && lower != "%2e") {
            path.push_back(Decode(seg));
        }
    }
    std::string out;
    for (const std::string& seg : path) {
        out += (out.empty() ? "" : "/") + seg;
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t cut = input.find('\n');
    const std::string_view pageUrl = input.substr(0, cut);
    const std::string_view link = cut == std::string_view::npos ? "" : input.substr(cut + 1);

    for (const bool subdirs : {true, false}) {
        core::TParamProObj params;
        params.DownloadFolder = std::string(kRoot);
        params.SetFlag(core::TParamProObj::CopySubdirs, subdirs);
        params.SetFlag(core::TParamProObj::WwwEquivalent, false);

        fetch::TLocalName page;
        Require(fetch::NameLocalFile(
            params, {pageUrl, "text/html", (size & 1) != 0, (size & 2) != 0}, page));
        RequireInside(page);
        fetch::TLocalName other;
        Require(fetch::NameLocalFile(params, {pageUrl, "image/gif", false, false}, other));
        RequireInside(other);

        // Links as the link loop hands them over: trimmed, fragment set aside.
        const bool plain = !link.empty() && link != "/" &&
                           link.find('#') == std::string_view::npos &&
                           link.find("%3A2F2F") == std::string_view::npos &&
                           static_cast<unsigned char>(link.front()) > ' ' &&
                           static_cast<unsigned char>(link.back()) > ' ';
        fetch::TLinkNamer namer = fetch::MakeLinkNamer(params, "h", pageUrl);
        namer.FromFolder = page.RelFolder;
        if (plain) {
            const fetch::TLocalName target = fetch::LocalPageName(params, link);
            RequireInside(target);
            std::string out;
            fetch::RelativeLink(namer, link, out);
            Require(BrowserOpens(page.RelFolder, out) == target.RelPath());
        }
        // A base tag's new href is relative and leads from the page to the base's folder.
        const fetch::TLinkNamer based = fetch::MakeLinkNamer(params, "h", link);
        std::string folder;
        Require(fetch::BaseFolderLink(based, page.RelFolder, folder));
        Require(!folder.empty() && folder.front() != '/' && folder.back() == '/');
        Require(BrowserOpens(page.RelFolder, folder + "x") ==
                (based.FromFolder.empty() ? "x" : based.FromFolder + "/x"));
    }
    return 0;
}
