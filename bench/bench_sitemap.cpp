// The site map at crawl size: AddUrl of 1,000,000 realistic URLs (several hosts, deep paths,
// query strings), SaveToFile and LoadFromFile of that map, the heap a node costs beyond its name
// bytes, and the queue with 1,000,000 entries whose front ones are Loading, Loaded or Error.
// Targets (Release build): add, save and load of a million nodes within 2 s each, and a Next
// that never rescans what it passed over.
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <malloc.h>

#include "core/sitemap/sitemap.h"

namespace {

constexpr int kUrls = 1000000;

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

// Processor time of this process, to tell the work from waiting on a busy machine.
double CpuSeconds() {
    return static_cast<double>(std::clock()) / CLOCKS_PER_SEC;
}

std::size_t HeapInUse() {
    return mallinfo2().uordblks;
}

// URLs as a crawl of a few sites meets them: folders three to six deep from a small vocabulary,
// documents with ids, and query strings on scripts.
std::vector<std::string> MakeUrls() {
    static const char* const kHosts[] = {"http://www.example.org",   "https://docs.example.org",
                                         "http://forum.example.net", "https://shop.example.com",
                                         "http://127.0.0.1:8080",    "https://cdn.example.com",
                                         "http://blog.example.io",   "https://wiki.example.edu"};
    static const char* const kFolders[] = {
        "docs",  "api",    "reference", "2019",   "2020",    "2021",   "images", "static",
        "forum", "thread", "users",     "en",     "de",      "v1",     "v2",     "assets",
        "css",   "js",     "products",  "search", "archive", "topics", "news",   "media"};
    static const char* const kDocs[] = {
        "page", "show.php?id=", "img_", "index.php?topic=", "article-", "file"};
    static const char* const kEnds[] = {".html", "&p=2", ".jpg", ".0", ".htm", ".pdf"};
    std::mt19937 rng(12345);
    std::vector<std::string> urls;
    urls.reserve(kUrls);
    for (int i = 0; i < kUrls; ++i) {
        std::string url = kHosts[rng() % 8];
        const int depth = 1 + static_cast<int>(rng() % 4);
        for (int d = 0; d < depth; ++d) {
            url += '/';
            url += kFolders[rng() % 24];
            if (d == depth - 1 && rng() % 3 == 0) {
                url += std::to_string(rng() % 500);
            }
        }
        const auto kind = rng() % 6;
        url += '/';
        url += kDocs[kind];
        url += std::to_string(i);
        url += kEnds[kind];
        urls.push_back(std::move(url));
    }
    return urls;
}

int CountNodes(const core::tNodeObj& node, std::size_t& nameBytes) {
    int n = 0;
    for (int i = 0; i < node.ChildCount(); ++i) {
        const core::tNodeObj* child = node.Child(i);
        // Names longer than the in-place buffer live on the heap.
        if (child->Name().size() >= 16) {
            nameBytes += child->Name().size() + 1;
        }
        n += 1 + CountNodes(*child, nameBytes);
    }
    return n;
}

void BenchQueue() {
    std::vector<std::unique_ptr<core::tNodeObj>> nodes;
    nodes.reserve(kUrls);
    core::TQuereObj queue;
    std::mt19937 rng(7);
    for (int i = 0; i < kUrls; ++i) {
        nodes.push_back(std::make_unique<core::tNodeObj>(3, true));
        core::tNodeObj* n = nodes.back().get();
        n->Level = 1 + static_cast<int>(rng() % 3);
        queue.Append(n);
    }
    // The front half of the queue has been dealt with: a few nodes are being fetched (one per
    // connection), most were fetched and not yet removed, some failed and wait for a retry.
    for (int i = 0; i < kUrls / 2; ++i) {
        core::tNodeObj* n = nodes[static_cast<std::size_t>(i)].get();
        n->State = i % 50000 == 0   ? core::tNodeObj::Loading
                   : rng() % 10 < 9 ? core::tNodeObj::Loaded
                                    : core::tNodeObj::Error;
        n->CountRetry = 1;
    }

    auto start = Clock::now();
    core::tNodeObj* first = queue.Next(3);
    const double firstSeconds = Seconds(start);

    // A crawl: each Next is dispatched, and every fetch ends before the next one starts.
    start = Clock::now();
    int dispatched = 0;
    for (core::tNodeObj* n = first; n != nullptr && dispatched < 300000; n = queue.Next(3)) {
        n->State = core::tNodeObj::Loading;
        ++n->CountRetry;
        n->State = rng() % 20 == 0 ? core::tNodeObj::Error : core::tNodeObj::Loaded;
        if (n->State == core::tNodeObj::Loaded) {
            queue.Remove(n);
        }
        ++dispatched;
    }
    const double crawlSeconds = Seconds(start);
    std::printf("queue: 1,000,000 entries, the front 500,000 Loading, Loaded or Error\n");
    std::printf("  first Next (passes over the front once)  %8.3f ms\n", firstSeconds * 1e3);
    std::printf("  %d dispatches (Next + state change)   %8.3f ms  (%.0f ns per Next)\n",
                dispatched, crawlSeconds * 1e3, crawlSeconds * 1e9 / dispatched);

    // The retry phase: only Error entries and Loaded leftovers remain.
    for (auto& n : nodes) {
        if ((n->State & core::tNodeObj::None) != 0) {
            n->State = core::tNodeObj::Loaded;
        }
    }
    start = Clock::now();
    core::tNodeObj* firstRetry = queue.Next(3);  // files every Error entry once
    const double fileSeconds = Seconds(start);
    start = Clock::now();
    int retries = 0;
    for (core::tNodeObj* n = firstRetry; n != nullptr && retries < 2000; n = queue.Next(3)) {
        ++n->CountRetry;
        ++retries;
    }
    const double retrySeconds = Seconds(start);
    start = Clock::now();
    for (int i = 0; i < 1000; ++i) {
        queue.Next(1);  // every Error entry is exhausted at limit 1: all of them park
    }
    const double exhaustedSeconds = Seconds(start);
    std::printf("  first Next of the retries (files them)    %8.3f ms\n", fileSeconds * 1e3);
    std::printf("  %d retries picked from the Error entries  %8.3f ms  (%.2f us per Next)\n",
                retries, retrySeconds * 1e3, retrySeconds * 1e6 / retries);
    std::printf("  1000 Next with every retry exhausted     %8.3f ms  (%.2f us per Next)\n",
                exhaustedSeconds * 1e3, exhaustedSeconds * 1e6 / 1000);
}

// A crawl's journal over the saved map: 100,000 entries, written as the controller writes them at
// each fetch's end (the fetched node's fields and a new link found on its page, one batch), then
// the load of the map with that journal against the load of the map alone. A crawl goes through a
// site folder by folder, so the fetched nodes are 50,000 documents in the tree's own order.
// Target: within 20%.
void BenchJournal(const std::filesystem::path& file) {
    constexpr int kFetches = 50000;
    const std::string journal = core::JournalFileName(file.string());
    std::filesystem::remove(journal);
    {
        core::TListObj map(file.string());
        map.LoadFromFile(nullptr);
        std::vector<std::pair<core::tNodeObj*, std::string>> fetched;
        int seen = 0;
        for (map.First(); !map.EndOfWalk && static_cast<int>(fetched.size()) < kFetches;
             map.Next()) {
            if (++seen > 200000 && map.Current->ChildCount() == 0) {
                fetched.emplace_back(map.Current, map.CurrentUrl);
            }
        }
        map.Journal.Enabled = true;
        double flushSeconds = 0;
        const double cpu = CpuSeconds();
        for (std::size_t i = 0; i < fetched.size(); ++i) {
            const auto& [node, url] = fetched[i];
            map.AddUrl(1, url);
            node->State = core::tNodeObj::Loaded;
            node->File = "www.example.org/docs/page" + std::to_string(i) + ".html";
            node->Size = 10000 + static_cast<std::int64_t>(i);
            node->SizeOrig = node->Size;
            node->CountRetry = 1;
            map.Journal.NoteFields(node);
            map.AddUrl(2,
                       url.substr(0, url.rfind('/') + 1) + "found" + std::to_string(i) + ".html");
            const auto start = Clock::now();
            map.Journal.Flush();
            flushSeconds += Seconds(start);
        }
        map.Journal.Sync();
        std::printf(
            "journal: %d fetch ends (%d entries) written  %8.3f s in Flush  (%.1f us "
            "each, %.1f MB; run cpu %.3f s)\n",
            kFetches, 2 * kFetches, flushSeconds, flushSeconds * 1e6 / kFetches,
            static_cast<double>(std::filesystem::file_size(journal)) / 1e6, CpuSeconds() - cpu);
        map.Journal.Forget();  // the file stays for the loads below
    }
    const std::filesystem::path aside = journal + ".aside";
    double alone = 1e9;
    double with = 1e9;
    double aloneCpu = 1e9;
    double withCpu = 1e9;
    for (int round = 0; round < 2; ++round) {
        for (const bool withJournal : {false, true}) {
            if (!withJournal) {
                std::filesystem::rename(journal, aside);
            }
            auto map = std::make_unique<core::TListObj>(file.string());
            const auto start = Clock::now();
            const double cpu = CpuSeconds();
            map->LoadFromFile(nullptr);
            const double seconds = Seconds(start);
            const double cpuSeconds = CpuSeconds() - cpu;
            (withJournal ? with : alone) = std::min(withJournal ? with : alone, seconds);
            (withJournal ? withCpu : aloneCpu) =
                std::min(withJournal ? withCpu : aloneCpu, cpuSeconds);
            map.reset();
            if (!withJournal) {
                std::filesystem::rename(aside, journal);
            }
        }
    }
    std::printf("  LoadFromFile of the map alone             %8.3f s  (cpu %.3f s, best of 2)\n",
                alone, aloneCpu);
    std::printf("  LoadFromFile with the journal             %8.3f s  (cpu %.3f s: %+.1f%%)\n",
                with, withCpu, (withCpu / aloneCpu - 1) * 100);
    std::filesystem::remove(journal);
}

}  // namespace

int main() {
    const std::vector<std::string> urls = MakeUrls();
    const std::filesystem::path file = std::filesystem::temp_directory_path() / "bench_sitemap.wmt";

    const std::size_t heapBefore = HeapInUse();
    auto map = std::make_unique<core::TListObj>(file.string());
    auto start = Clock::now();
    double cpu = CpuSeconds();
    for (int i = 0; i < kUrls; ++i) {
        map->AddUrl(1 + i % 3, urls[static_cast<std::size_t>(i)]);
    }
    const double addSeconds = Seconds(start);
    const double addCpu = CpuSeconds() - cpu;
    const std::size_t heapAfter = HeapInUse();
    std::size_t nameBytes = 0;
    const int nodes = CountNodes(map->Root, nameBytes);

    std::printf("site map: %d URLs, %d nodes, %d hosts\n", kUrls, nodes, map->HostCount());
    std::printf("  AddUrl of %d URLs                     %8.3f s  (cpu %.3f s)\n", kUrls,
                addSeconds, addCpu);
    std::printf("  heap per node beyond heap-held names      %8.1f bytes (sizeof %zu)\n",
                static_cast<double>(heapAfter - heapBefore - nameBytes) / nodes,
                sizeof(core::tNodeObj));

    start = Clock::now();
    cpu = CpuSeconds();
    std::string error;
    if (!map->SaveToFile(file.string(), &error)) {
        std::printf("save failed: %s\n", error.c_str());
        return 1;
    }
    const double saveSeconds = Seconds(start);
    std::printf("  SaveToFile                                %8.3f s  (cpu %.3f s, %.1f MB)\n",
                saveSeconds, CpuSeconds() - cpu,
                static_cast<double>(std::filesystem::file_size(file)) / 1e6);

    map = std::make_unique<core::TListObj>(file.string());
    start = Clock::now();
    cpu = CpuSeconds();
    map->LoadFromFile(nullptr);
    const double loadSeconds = Seconds(start);
    const double loadCpu = CpuSeconds() - cpu;
    std::size_t ignored = 0;
    std::printf("  LoadFromFile                              %8.3f s  (cpu %.3f s, %d nodes)\n",
                loadSeconds, loadCpu, CountNodes(map->Root, ignored));
    start = Clock::now();
    int walked = 0;
    for (map->First(); !map->EndOfWalk; map->Next()) {
        ++walked;
    }
    std::printf("  walk with First/Next (URL texts)          %8.3f s  (%d nodes)\n", Seconds(start),
                walked);
    start = Clock::now();
    for (int i = 0; i < kUrls; ++i) {
        map->AddUrl(2, urls[static_cast<std::size_t>(i)]);
    }
    std::printf("  AddUrl of the same URLs after load        %8.3f s  (unsorted lists)\n",
                Seconds(start));
    map.reset();
    BenchJournal(file);
    std::filesystem::remove(file);

    BenchQueue();
    return 0;
}
