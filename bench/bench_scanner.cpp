// Throughput of the page pipeline: the link scan alone, and scan + resolution + translation
// (ParsePage), over the real pages of the Python documentation (Debian package python3.11-doc)
// and over one synthetic 5 MB page with 50,000 links. Prints MB/s and milliseconds.
//
// Usage: bench_scanner [html folder] [scan]   (default /usr/share/doc/python3.11/html; "scan"
// times the scan of the real pages only, for profiling)

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "core/params.h"
#include "core/text.h"
#include "fetch/extract.h"
#include "fetch/naming.h"
#include "fetch/page.h"

namespace {

// CPU time of this thread: the figures are per core and do not suffer from other programs
// sharing the machine.
struct Clock {
    using time_point = double;
    // Thread CPU time in seconds: tv_sec 2 and tv_nsec 500000000 give 2.5.
    static double now() {
        timespec ts{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
    }
};

struct TPage {
    std::string address;
    std::string body;
};

double Seconds(Clock::time_point from) {
    return Clock::now() - from;
}

// Runs `pass` until at least `minSeconds` have gone by; returns seconds per pass (best of the
// passes, so a busy neighbour on the machine counts as little as possible).
template <typename F>
double TimePass(F&& pass, double minSeconds = 1.0) {
    // Runs at least 3 passes and at least minSeconds of CPU time. Passes of 0.4 s stop after 3, at
    // 1.2 s, and the fastest pass is returned.
    double best = 1e9;
    const auto start = Clock::now();
    int runs = 0;
    while (Seconds(start) < minSeconds || runs < 3) {
        const auto t = Clock::now();
        pass();
        best = std::min(best, Seconds(t));
        ++runs;
    }
    return best;
}

// Takes only .html files and skips any that cannot be read. Each address joins a fixed base to the
// path relative to `root` in forward-slash form, so links resolve as if the pages were served.
std::vector<TPage> LoadPythonDocs(const std::string& root) {
    std::vector<TPage> pages;
    std::error_code ec;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root, ec)) {
        if (!entry.is_regular_file() || entry.path().extension() != ".html") {
            continue;
        }
        TPage page;
        if (!core::ReadFileBytes(entry.path().string(), page.body)) {
            continue;
        }
        page.address = "https://docs.python.test/3.11/" +
                       std::filesystem::relative(entry.path(), root, ec).generic_string();
        pages.push_back(std::move(page));
    }
    return pages;
}

// Cycles through five link kinds by i % 5. After each link, filler text pads the page to at least
// (i + 1) * 100 bytes, so 50,000 links make about 5 MB.
std::string SyntheticPage(int links) {
    std::string doc =
        "<html><head><title>Synthetic</title><link rel=stylesheet href=\"s.css\">"
        "</head><body>\n";
    const char* filler = "Lorem ipsum dolor sit amet, consectetur adipiscing elit. ";
    for (int i = 0; i < links; ++i) {
        switch (i % 5) {
            case 0:
                doc += "<a href=\"dir" + std::to_string(i % 97) + "/page" + std::to_string(i) +
                       ".htm\">Page " + std::to_string(i) + "</a> ";
                break;
            case 1:
                doc += "<a href=\"http://example.test/a/b/p.php?id=" + std::to_string(i) +
                       "&amp;s=2\">Item</a> ";
                break;
            case 2:
                doc += "<img src=\"/img/pic" + std::to_string(i) + ".gif\" alt=\"\"> ";
                break;
            case 3:
                doc += "<a href='../up/x" + std::to_string(i) + "/'>Up</a> ";
                break;
            default:
                doc += "<a href=\"https://other" + std::to_string(i % 13) + ".test/docs/intro#s" +
                       std::to_string(i) + "\">Other</a> ";
                break;
        }
        doc += filler;
        // For i = 9 the page is padded to at least 1000 bytes.
        while (doc.size() < static_cast<std::size_t>(i + 1) * 100) {
            doc += filler;
        }
        doc += "\n";
    }
    doc += "</body></html>\n";
    return doc;
}

// The two parameter sets differ only in the TranslateLinks flag.
core::TParamProObj BenchParams(bool translate) {
    core::TParamProObj params;
    params.DownloadFolder = "/tmp/brannock-bench/";
    params.SetFlag(core::TParamProObj::TranslateLinks, translate);
    return params;
}

// Runs ParsePage on one page and adds the number of non-empty links it produced to `links`, which
// the caller resets.
void RunPipeline(const core::TParamProObj& params, const TPage& source, std::size_t& links) {
    fetch::TPageContext page;
    page.Document = source.body;
    page.PageAddress = source.address;
    page.Params = &params;
    fetch::TLocalName name;
    // PageFolder is set only when a local name can be made for the page's address.
    if (fetch::NameLocalFile(params, {source.address, "text/html", false, false}, name)) {
        page.PageFolder = name.RelFolder;
    }
    fetch::ParsePage(page, "");
    // The worker reads the links in order.
    for (const std::string& link : page.Links) {
        links += link.empty() ? 0 : 1;
    }
}

}  // namespace

int main(int argc, char** argv) {
    const std::string root = argc > 1 ? argv[1] : "/usr/share/doc/python3.11/html";
    const core::TParamProObj translating = BenchParams(true);
    const core::TParamProObj plain = BenchParams(false);

    // "scan" as the second argument times only the scan of the real pages and exits.
    const bool scanOnly = argc > 2 && std::string(argv[2]) == "scan";
    const std::vector<TPage> docs = LoadPythonDocs(root);
    std::size_t bytes = 0;
    for (const TPage& p : docs) {
        bytes += p.body.size();
    }
    // With no pages only the message prints, and the synthetic page is still measured.
    if (docs.empty()) {
        std::printf("no pages under %s (install python3.11-doc)\n", root.c_str());
    } else {
        // MB here means 10^6 bytes.
        const double mb = static_cast<double>(bytes) / 1e6;
        std::size_t found = 0;
        // `found` is reset at the start of every pass, so it holds one pass's count.
        const double scan = TimePass([&] {
            found = 0;
            for (const TPage& p : docs) {
                fetch::TScanResult r;
                fetch::ScanHtml(p.body, r);
                found += r.Found.size();
            }
        });
        if (scanOnly) {
            std::printf("  scan                         %8.1f MB/s\n", mb / scan);
            return 0;
        }
        std::size_t links = 0;
        const double pipeline = TimePass([&] {
            links = 0;
            for (const TPage& p : docs) {
                RunPipeline(translating, p, links);
            }
        });
        std::printf("python docs: %zu pages, %.1f MB, %zu texts found, %zu links\n", docs.size(),
                    mb, found, links);
        std::printf("  scan                         %8.1f MB/s\n", mb / scan);
        std::printf("  scan+resolve+translate       %8.1f MB/s\n", mb / pipeline);
    }

    // The synthetic page uses the same address throughout, so relative links like "../up/" resolve
    // against /a/b/.
    const TPage synthetic{"http://example.test/a/b/index.htm", SyntheticPage(50000)};
    const double mb = static_cast<double>(synthetic.body.size()) / 1e6;
    // Scanned once outside the timing, because the timed passes throw their results away.
    fetch::TScanResult once;
    fetch::ScanHtml(synthetic.body, once);
    const double scan = TimePass([&] {
        fetch::TScanResult r;
        fetch::ScanHtml(synthetic.body, r);
    });
    std::size_t links = 0;
    const double resolveOnly = TimePass([&] { RunPipeline(plain, synthetic, links); });
    const double pipeline = TimePass([&] { RunPipeline(translating, synthetic, links); });
    std::printf("synthetic page: %.1f MB, %zu texts found\n", mb, once.Found.size());
    std::printf("  scan                         %8.1f MB/s  %7.1f ms\n", mb / scan, scan * 1e3);
    std::printf("  scan+resolve                 %8.1f MB/s  %7.1f ms\n", mb / resolveOnly,
                resolveOnly * 1e3);
    std::printf("  scan+resolve+translate       %8.1f MB/s  %7.1f ms\n", mb / pipeline,
                pipeline * 1e3);
    // The cost of translation, as the difference of two best times: 30 ms with translation against
    // 20 ms without prints 10.0.
    std::printf("  translation                              %7.1f ms\n",
                (pipeline - resolveOnly) * 1e3);
    return 0;
}
