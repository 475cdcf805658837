// Crawls whose disk fails them: a downloads folder that is read-only or fills up, and a project
// folder on a full filesystem. Pages that cannot be stored end Error and the crawl goes on; the
// project's own files are never left damaged.

#include <atomic>
#include <filesystem>
#include <string>

#include "cli/cli.h"

#include "engine_fixture.h"
#include "support/hostile_server.h"
#include "support/tmpfs_mount.h"

namespace testsupport {
namespace {

namespace fs = std::filesystem;

constexpr int kPages = 12;

class TDiskTest : public TEngineTest {
protected:
    TDiskTest() {
        ctl.Project.Connections = 2;
        ctl.Project.Retries = 0;
    }

    // A start page that links pN.html; each page holds `pageBytes` bytes and no links.
    void Site(THostileServer& server, std::size_t pageBytes) {
        std::string index = "<html><body>";
        for (int i = 0; i < kPages; ++i) {
            const std::string name = "p" + std::to_string(i) + ".html";
            index += "<a href=\"" + name + "\">" + name + "</a>";
            server.Page("/" + name, Body(i, pageBytes));
        }
        server.Page("/index.html", index + "</body></html>");
    }
    static std::string Body(int i, std::size_t bytes) {
        std::string body = "<html><body>page " + std::to_string(i) + " ";
        body.resize(bytes - 14, '.');
        return body + "</body></html>";
    }
    std::string Page(const THostileServer& server, int i) const {
        return server.Url("/p" + std::to_string(i) + ".html");
    }
    std::uint8_t StateOf(const std::string& url) {
        core::tNodeObj* node = FindNode(url);
        return node == nullptr ? 0 : static_cast<std::uint8_t>(node->State & 0x7F);
    }
    // Closes the project and opens it again from its files, as the next session would.
    void Reopen(const std::string& proFile) {
        ctl.CloseProject();
        view.Errors.clear();
        ASSERT_TRUE(ctl.LoadProject(proFile, false));
        EXPECT_TRUE(view.Errors.empty()) << view.Errors.front();
    }
};

#define MOUNT_OR_SKIP(mount)             \
    if (!(mount).Mounted()) {            \
        GTEST_SKIP() << (mount).Error(); \
    }

TEST_F(TDiskTest, ReadOnlyDownloadsFolderFailsEachPageAndTheCrawlGoesOn) {
    TTmpfsMount mount(dir.Path() / "dl", "512k");
    MOUNT_OR_SKIP(mount);
    ASSERT_TRUE(mount.RemountReadOnly());
    THostileServer server;
    Site(server, 2000);
    ctl.StartList = {server.Url("/index.html")};
    ASSERT_TRUE(Run(0));

    // Every page was fetched (the links of a page that could not be stored still count) and
    // none was stored.
    EXPECT_EQ(core::tNodeObj::Error, StateOf(server.Url("/index.html")));
    for (int i = 0; i < kPages; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(1, server.Count("/p" + std::to_string(i) + ".html"));
        EXPECT_EQ(core::tNodeObj::Error, StateOf(Page(server, i)));
    }
    EXPECT_TRUE(fs::is_empty(dir.Path() / "dl"));

    // The project's files lie outside and were saved whole.
    Reopen(dir.File("p.pro"));
    EXPECT_EQ(std::vector<std::string>{server.Url("/index.html")}, ctl.StartList);
    EXPECT_EQ(dir.Folder() + "dl/", ctl.Project.DownloadFolder);
    for (int i = 0; i < kPages; ++i) {
        EXPECT_NE(nullptr, FindNode(Page(server, i))) << i;
    }
}

TEST_F(TDiskTest, DownloadsFolderThatFillsUpKeepsNoPartFiles) {
    TTmpfsMount mount(dir.Path() / "dl", "512k");
    MOUNT_OR_SKIP(mount);
    constexpr std::size_t kBytes = 64 * 1024;  // twelve of them do not fit in 512 kB
    THostileServer server;
    Site(server, kBytes);
    ctl.StartList = {server.Url("/index.html")};
    ASSERT_TRUE(Run(0));

    int loaded = 0;
    int failed = 0;
    for (int i = 0; i < kPages; ++i) {
        SCOPED_TRACE(i);
        const fs::path file = StoredPage(Page(server, i));
        if (StateOf(Page(server, i)) == core::tNodeObj::Loaded) {
            ++loaded;
            EXPECT_EQ(Body(i, kBytes), ReadFileBytes(file));
        } else {
            ++failed;
            EXPECT_EQ(core::tNodeObj::Error, StateOf(Page(server, i)));
            // A cut-off file would pass for the page offline and for a stored copy below.
            EXPECT_FALSE(fs::exists(file)) << fs::file_size(file) << " bytes left behind";
        }
    }
    EXPECT_GT(loaded, 0);
    EXPECT_GT(failed, 0);

    Reopen(dir.File("p.pro"));
    EXPECT_EQ(std::vector<std::string>{server.Url("/index.html")}, ctl.StartList);

    // With room again, a Resume that skips existing files completes the copy: nothing it finds
    // on disk is a damaged page.
    ASSERT_TRUE(mount.RemountWritable("4m"));
    ctl.Project.DownloadMode = 3;
    ctl.Project.Connections = 2;
    ctl.Project.Retries = 0;
    ASSERT_TRUE(Run(1));
    for (int i = 0; i < kPages; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(core::tNodeObj::Loaded, StateOf(Page(server, i)));
        EXPECT_EQ(Body(i, kBytes), ReadFileBytes(StoredPage(Page(server, i))));
    }
}

// The project folder on a full filesystem: saving fails, the files saved before stay as they
// were, and the site map stays modified so that the changes are saved at the next chance.
TEST_F(TDiskTest, FullProjectFolderKeepsTheOldFilesAndTheChanges) {
    TTmpfsMount mount(dir.Path() / "proj", "1m");
    MOUNT_OR_SKIP(mount);
    std::atomic<bool> grown{false};
    THostileServer server;
    server.Route("/index.html", [&](THostileConnection& c, const std::string&) {
        const std::string html = grown ? "<html><a href=\"a.html\">a</a><a href=\"new.html\">n</a>"
                                       : "<html><a href=\"a.html\">a</a>";
        c.Send("HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n" + html);
    });
    server.Page("/a.html", "<html>a</html>");
    server.Page("/new.html", "<html>new</html>");

    const std::string pro = (dir.Path() / "proj" / "p.pro").string();
    ctl.CloseProject();
    ASSERT_TRUE(ctl.LoadProject(pro, true));
    ctl.Project.DownloadFolder = dir.Folder() + "dl/";
    ctl.Project.Connections = 2;
    ctl.Project.Retries = 0;
    ctl.StartList = {server.Url("/index.html")};
    ASSERT_TRUE(Run(0));
    ASSERT_TRUE(view.Errors.empty()) << view.Errors.front();
    const auto companion = [&](const char* ext) {
        return dir.Path() / "proj" / (std::string("p") + ext);
    };
    const std::string oldPro = ReadFileBytes(companion(".pro"));
    const std::string oldUrl = ReadFileBytes(companion(".url"));
    const std::string oldWmt = ReadFileBytes(companion(".wmt"));
    ASSERT_FALSE(oldWmt.empty());

    const fs::path filler = mount.Fill();
    grown = true;
    ctl.Project.Agent = "changed";
    ctl.StartList.push_back(server.Url("/a.html"));
    ASSERT_TRUE(Run(0));
    ASSERT_NE(nullptr, FindNode(server.Url("/new.html")));
    EXPECT_FALSE(view.Errors.empty());  // the failed saves were reported
    EXPECT_EQ(oldPro, ReadFileBytes(companion(".pro")));
    EXPECT_EQ(oldUrl, ReadFileBytes(companion(".url")));
    EXPECT_EQ(oldWmt, ReadFileBytes(companion(".wmt")));
    EXPECT_TRUE(ctl.SiteMap->Modified);
    int files = 0;
    for (const auto& entry : fs::directory_iterator(dir.Path() / "proj")) {
        // The site map's journal may hold what the failed saves could not write.
        files += entry.path().extension() == ".wmj" ? 0 : 1;
        EXPECT_TRUE(entry.path().extension() != ".tmp" &&
                    entry.path().filename().string().find(".tmp") == std::string::npos)
            << "temporary file left behind: " << entry.path();
    }
    EXPECT_EQ(5, files);  // the four project files (".links" too) and the filler

    // With room again, the next save writes the changes.
    fs::remove(filler);
    std::string error;
    ASSERT_TRUE(ctl.SiteMap->SaveIfModified(&error)) << error;
    EXPECT_FALSE(ctl.SiteMap->Modified);
    EXPECT_FALSE(fs::exists(companion(".wmj")));
    Reopen(pro);
    EXPECT_EQ(2u, ctl.StartList.size());
    EXPECT_EQ("changed", ctl.Project.Agent);
    EXPECT_NE(nullptr, FindNode(server.Url("/new.html")));
}

// The runner on a full project folder: the crawl ends, but the saves fail, and the exit status
// says so instead of passing the run for a complete one.
TEST_F(TDiskTest, RunnerSaysWhenTheProjectCannotBeSaved) {
    TTmpfsMount mount(dir.Path() / "cliproj", "1m");
    MOUNT_OR_SKIP(mount);
    THostileServer server;
    server.Page("/index.html", "<html><a href=\"a.html\">a</a></html>");
    server.Page("/a.html", "<html>a</html>");
    const std::string pro = (dir.Path() / "cliproj" / "c.pro").string();
    {
        core::TParamProObj params;
        params.SetProjectFile(pro);
        params.DownloadFolder = dir.Folder() + "cli-dl/";
        ASSERT_TRUE(params.Write());
    }
    std::vector<std::string> args = {"brannock-cli", pro, server.Url("/index.html")};
    std::vector<char*> argv;
    for (auto& a : args) {
        argv.push_back(a.data());
    }
    ASSERT_EQ(cli::kExitCompleted, cli::RunCli(static_cast<int>(argv.size()), argv.data()));
    mount.Fill();
    EXPECT_EQ(cli::kExitNotSaved, cli::RunCli(static_cast<int>(argv.size()), argv.data()));
}

}  // namespace
}  // namespace testsupport
