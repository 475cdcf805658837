// What the end-of-run link pass costs: the PostgreSQL 15 documentation (Debian's
// postgresql-doc-15, 1,170 pages with links to other sites) served by nginx and mirrored by
// brannock-cli at 8 connections on loopback, then resumed with nothing left to fetch, then
// mirrored again behind tests/support/latency_relay (20 ms each way, as a network would). Prints
// for each run the wall time and processor time of the runner, the pass's own wall and processor
// time and their shares, the pages it read and rewrote, and the broken local links left in the
// copy. BRANNOCK_BENCH_RUNS (default 3) rounds; the last lines give the medians.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/params.h"

#include "support/latency_relay.h"
#include "support/local_links.h"
#include "support/nginx_server.h"
#include "support/tempdir.h"

namespace {

// The measures of one runner process, together with the two lines of its log that the table
// reprints.
struct TRun {
    double Seconds = 0;
    std::string PassLine;  // the runner's "Link pass: ..." line
    std::string Counters;  // its last "Files in queue: ..." line
    double PassSeconds = 0;
    double Cpu = 0;      // the runner's processor time, all threads
    double PassCpu = 0;  // the pass's
    // Stays -1 unless the child exits normally.
    int Status = -1;
};

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    // An empty list gives 0 instead of reading out of range.
    return values.empty() ? 0 : values[values.size() / 2];
}

// Runs the command-line runner with its standard output sent to `log`. It waits for the process to
// end and sums user and system time from its resource use. It then reads the pass's timings and
// the final counters from the log.
TRun RunCli(const std::string& cli, const std::vector<std::string>& args, const std::string& log) {
    std::vector<std::string> all = {cli};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    TRun run;
    // Flushing before fork stops the table's buffered text from being written again by the child.
    std::fflush(stdout);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Exit 126 means the log could not be opened. execv uses the full path, with no PATH
        // search, and a failed exec gives 127.
        if (std::freopen(log.c_str(), "w", stdout) == nullptr) {
            ::_exit(126);
        }
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    run.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Seconds and microseconds are summed separately. For example, 1 s 600,000 us of user time and
    // 0 s 500,000 us of system time give 1 + 1.1 = 2.1 s.
    run.Cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
              static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    run.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    const std::string out = testsupport::ReadFileBytes(log);
    // rfind takes the last counters line, the state at the end of the run. Without a newline after
    // it, the rest of the log is taken.
    const std::size_t counters = out.rfind("Files in queue:");
    if (counters != std::string::npos) {
        run.Counters = out.substr(counters, out.find('\n', counters) - counters);
    }
    const std::size_t at = out.find("Link pass:");
    if (at != std::string::npos) {
        run.PassLine = out.substr(at, out.find('\n', at) - at);
        // The pass's wall time is the number after the line's last ", ", and stod stops at the
        // first non-numeric character, so "..., 0.412 s" gives 0.412. The processor time starts 10
        // characters after "processor ", the length of that word and its space.
        const std::size_t comma = run.PassLine.rfind(", ");
        run.PassSeconds = std::stod(run.PassLine.substr(comma + 2));
        const std::size_t cpu = run.PassLine.find("processor ");
        if (cpu != std::string::npos) {
            run.PassCpu = std::stod(run.PassLine.substr(cpu + 10));
        }
    }
    return run;
}

}  // namespace

int main(int, char** argv) {
    const std::string docs = "/usr/share/doc/postgresql-doc-15/html";
    // Without the documentation folder there is nothing to serve, so the benchmark stops with exit
    // 1.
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
    // The slow origin passes every request through the relay, which adds 20 ms in each direction.
    testsupport::TLatencyRelay relay(server.Port(), 20);
    const std::string slowOrigin = "http://127.0.0.1:" + std::to_string(relay.Port());
    // Writes a project file named after the run, with its own download folder inside the temporary
    // folder, and returns its path for the runner's command line.
    const auto project = [&](const std::string& name) {
        core::TParamProObj params;
        const std::string pro = dir.File(name + ".pro");
        params.SetProjectFile(pro);
        params.DownloadFolder = dir.Folder() + name + "/";
        params.Connections = 8;
        params.LevelLimit = 0;
        params.Retries = 0;
        params.SetFlag(core::TParamProObj::StayInSubdomain, true);
        params.Write();
        return pro;
    };
    int rounds = 3;
    // The variable can set the number of rounds, with at least one. A value that atoi cannot read
    // gives 0, which becomes 1.
    if (const char* env = std::getenv("BRANNOCK_BENCH_RUNS")) {
        rounds = std::max(1, std::atoi(env));
    }

    std::printf(
        "PostgreSQL 15 documentation at %s (and behind 20 ms each way at %s), "
        "8 connections\n\n",
        server.Origin().c_str(), slowOrigin.c_str());
    std::printf("%-26s %8s %8s %8s %8s %7s %7s %7s\n", "run", "wall (s)", "cpu (s)", "pass (s)",
                "pass cpu", "wall %", "cpu %", "broken");
    std::map<std::string, std::vector<double>> wallShare;
    std::map<std::string, std::vector<double>> cpuShare;
    std::map<std::string, std::vector<double>> passWall;
    // Prints up to three of the broken links in the copy and one row of figures. The row's shares
    // are also kept by run name for the medians. Both shares divide by at least 1e-6 s; for
    // example, a 0.5 s pass in a 10 s run gives 5.0%.
    const auto row = [&](const std::string& name, const std::string& copy, const TRun& run) {
        const auto brokenLinks = testsupport::BrokenLocalLinks(dir.Path() / copy);
        const int broken = static_cast<int>(brokenLinks.size());
        for (std::size_t i = 0; i < brokenLinks.size() && i < 3; ++i) {
            std::printf("    broken: %s -> %s\n", brokenLinks[i].Page.c_str(),
                        brokenLinks[i].Link.c_str());
        }
        const double wall = 100.0 * run.PassSeconds / std::max(run.Seconds, 1e-6);
        const double cpu = 100.0 * run.PassCpu / std::max(run.Cpu, 1e-6);
        wallShare[name].push_back(wall);
        cpuShare[name].push_back(cpu);
        passWall[name].push_back(run.PassSeconds);
        std::printf("%-26s %8.2f %8.2f %8.3f %8.3f %6.1f%% %6.1f%% %7d\n", name.c_str(),
                    run.Seconds, run.Cpu, run.PassSeconds, run.PassCpu, wall, cpu, broken);
        std::printf("    %s\n    %s\n", run.Counters.c_str(), run.PassLine.c_str());
        std::fflush(stdout);
    };
    // In each round, a fresh download is followed by a resume of the same project and copy. A
    // separate project then downloads through the relay. The logs are overwritten each round, and
    // both copies are removed at the end of the round.
    for (int round = 0; round < rounds; ++round) {
        const std::string fast = "pg" + std::to_string(round);
        const std::string pro = project(fast);
        row("download", fast,
            RunCli(cli, {pro, server.Origin() + "/index.html"}, dir.File("1.log")));
        row("resume, nothing to fetch", fast, RunCli(cli, {pro, "--resume"}, dir.File("2.log")));
        const std::string slow = "slow" + std::to_string(round);
        const std::string slowPro = project(slow);
        row("download, 20 ms each way", slow,
            RunCli(cli, {slowPro, slowOrigin + "/index.html"}, dir.File("3.log")));
        std::filesystem::remove_all(dir.Path() / fast);
        std::filesystem::remove_all(dir.Path() / slow);
    }
    std::printf("\nmedians of %d rounds:\n", rounds);
    // std::map walks its keys in sorted order, so the medians print as "download", then "download,
    // 20 ms each way", then "resume, nothing to fetch".
    for (const auto& [name, shares] : wallShare) {
        std::printf("%-26s pass %.3f s, %.1f%% of the wall time, %.1f%% of the processor time\n",
                    name.c_str(), Median(passWall[name]), Median(shares), Median(cpuShare[name]));
    }
    return 0;
}
