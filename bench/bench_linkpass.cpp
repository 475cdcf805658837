// What the end-of-run link pass costs: the PostgreSQL 15 documentation (Debian's
// postgresql-doc-15, 1,170 pages with links to other sites) served by nginx and mirrored by
// brannock-cli at 8 connections, then resumed with nothing left to fetch. Prints the crawl's wall
// time, the pass's own time and share, the pages it read and rewrote, and the broken local links
// left in the copy.

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "core/params.h"

#include "support/local_links.h"
#include "support/nginx_server.h"
#include "support/tempdir.h"

namespace {

struct TRun {
    double Seconds = 0;
    std::string PassLine;  // the runner's "Link pass: ..." line
    std::string Counters;  // its last "Files in queue: ..." line
    double PassSeconds = 0;
    int Status = -1;
};

TRun RunCli(const std::string& cli, const std::vector<std::string>& args, const std::string& log) {
    std::vector<std::string> all = {cli};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    TRun run;
    std::fflush(stdout);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (std::freopen(log.c_str(), "w", stdout) == nullptr) {
            ::_exit(126);
        }
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    run.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    const std::string out = testsupport::ReadFileBytes(log);
    const std::size_t counters = out.rfind("Files in queue:");
    if (counters != std::string::npos) {
        run.Counters = out.substr(counters, out.find('\n', counters) - counters);
    }
    const std::size_t at = out.find("Link pass:");
    if (at != std::string::npos) {
        run.PassLine = out.substr(at, out.find('\n', at) - at);
        const std::size_t comma = run.PassLine.rfind(", ");
        run.PassSeconds = std::stod(run.PassLine.substr(comma + 2));
    }
    return run;
}

}  // namespace

int main(int, char** argv) {
    const std::string docs = "/usr/share/doc/postgresql-doc-15/html";
    if (!std::filesystem::is_directory(docs)) {
        std::fprintf(stderr, "bench_linkpass: %s is missing (postgresql-doc-15)\n", docs.c_str());
        return 1;
    }
    const std::filesystem::path bin = std::filesystem::absolute(argv[0]).parent_path();
    const std::string cli = (bin / "brannock-cli").string();
    testsupport::TempDir dir;
    testsupport::TNginxServer server(docs);
    std::string error;
    if (!server.Start(&error)) {
        std::fprintf(stderr, "bench_linkpass: %s\n", error.c_str());
        return 1;
    }
    core::TParamProObj params;
    const std::string pro = dir.File("pg.pro");
    params.SetProjectFile(pro);
    params.DownloadFolder = dir.Folder() + "copy/";
    params.Connections = 8;
    params.LevelLimit = 0;
    params.Retries = 0;
    params.SetFlag(core::TParamProObj::StayInSubdomain, true);
    params.Write();

    std::printf("PostgreSQL 15 documentation at %s, 8 connections\n\n", server.Origin().c_str());
    std::printf("%-28s %10s %10s %8s %8s\n", "run", "wall (s)", "pass (s)", "pass %", "broken");
    const auto row = [&](const char* name, const TRun& run) {
        const auto brokenLinks = testsupport::BrokenLocalLinks(dir.Path() / "copy");
        const int broken = static_cast<int>(brokenLinks.size());
        for (std::size_t i = 0; i < brokenLinks.size() && i < 3; ++i) {
            std::printf("    broken: %s -> %s\n", brokenLinks[i].Page.c_str(),
                        brokenLinks[i].Link.c_str());
        }
        std::printf("%-28s %10.2f %10.3f %7.1f%% %8d\n", name, run.Seconds, run.PassSeconds,
                    100.0 * run.PassSeconds / std::max(run.Seconds, 1e-6), broken);
        std::printf("    %s\n    %s\n", run.Counters.c_str(), run.PassLine.c_str());
        std::fflush(stdout);
    };
    row("download", RunCli(cli, {pro, server.Origin() + "/index.html"}, dir.File("1.log")));
    row("resume, nothing to fetch", RunCli(cli, {pro, "--resume"}, dir.File("2.log")));
    return 0;
}
