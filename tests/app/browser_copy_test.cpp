// A real browser engine judges the copy: stored pages of a site (sheets linked with queries,
// @import chains, fonts, backgrounds, srcset) are opened from disk in Qt WebEngine, and every
// subresource the engine asks for must be a stored file.

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestInterceptor>

#include "engine_fixture.h"
#include "support/copy_site.h"
#include "support/nginx_server.h"

namespace testsupport {
namespace {

namespace fs = std::filesystem;

// Sees every request the engine makes, on whatever thread it asks.
class TRequestLog final : public QWebEngineUrlRequestInterceptor {
public:
    void interceptRequest(QWebEngineUrlRequestInfo& info) override {
        std::scoped_lock lock(mu_);
        urls_.push_back(info.requestUrl());
    }
    std::vector<QUrl> Urls() const {
        std::scoped_lock lock(mu_);
        return urls_;
    }

private:
    mutable std::mutex mu_;
    std::vector<QUrl> urls_;
};

class TBrowserCopyTest : public TEngineTest {
protected:
    void SetUp() override {
        WriteCopySite(dir.Path() / "site", FreeLoopbackPort());
        server = std::make_unique<TNginxServer>(dir.File("site"));
        std::string error;
        if (!server->Start(&error)) {
            GTEST_SKIP() << error;
        }
        origin = server->Origin();
        ctl.StartList = {origin + "/index.html"};
        ctl.Project.SetFlag(core::TParamProObj::StayInSubdomain, true);
        ctl.Project.Retries = 0;
    }

    // Opens a stored page from disk and returns every URL the engine requested for it, once the
    // requests have settled.
    std::vector<QUrl> Open(const fs::path& file) {
        TRequestLog log;
        QWebEngineProfile profile;
        profile.setUrlRequestInterceptor(&log);
        std::vector<QUrl> seen;
        {
            QWebEnginePage page(&profile);
            bool loaded = false;
            QObject::connect(&page, &QWebEnginePage::loadFinished, [&](bool) { loaded = true; });
            page.load(QUrl::fromLocalFile(QString::fromStdString(file.string())));
            EXPECT_TRUE(WaitFor([&] { return loaded; }, std::chrono::seconds(30)));
            // Fonts and backgrounds come after the load: wait until nothing new is asked for.
            std::size_t count = 0;
            auto quietSince = std::chrono::steady_clock::now();
            WaitFor(
                [&] {
                    const std::size_t now = log.Urls().size();
                    if (now != count) {
                        count = now;
                        quietSince = std::chrono::steady_clock::now();
                    }
                    return std::chrono::steady_clock::now() - quietSince >
                           std::chrono::milliseconds(800);
                },
                std::chrono::seconds(20));
            seen = log.Urls();
        }
        return seen;
    }

    std::unique_ptr<TNginxServer> server;
    std::string origin;
};

TEST_F(TBrowserCopyTest, EverySubresourceTheEngineAsksForIsAStoredFile) {
    ASSERT_TRUE(Run(0));
    for (const char* path : {"/index.html", "/sec/b.html", "/deep/d3.html"}) {
        SCOPED_TRACE(path);
        const fs::path file = StoredPage(origin + path);
        ASSERT_TRUE(fs::is_regular_file(file)) << file;
        const std::vector<QUrl> urls = Open(file);
        std::vector<std::string> names;
        for (const QUrl& url : urls) {
            const std::string text = url.toString().toStdString();
            SCOPED_TRACE(text);
            ASSERT_TRUE(url.isLocalFile()) << "the copy asked the web";
            EXPECT_TRUE(fs::is_regular_file(url.toLocalFile().toStdString())) << "not stored";
            names.push_back(fs::path(url.toLocalFile().toStdString()).filename().string());
        }
        // The chain of imported sheets was followed, its fonts and backgrounds found.
        std::vector<std::string> wanted = {"base.css", "bg.png", "h.png", "f.woff2"};
        if (std::string(path) == "/index.html") {
            wanted.push_back("a.png");  // the image of the srcset list
        }
        for (const std::string& want : wanted) {
            EXPECT_NE(names.end(), std::find(names.begin(), names.end(), want)) << want;
        }
    }
}

}  // namespace
}  // namespace testsupport

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    // WebEngine refuses to run as root with its sandbox; tests run offscreen.
    if (std::getenv("QTWEBENGINE_DISABLE_SANDBOX") == nullptr) {
        setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
    }
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QGuiApplication app(argc, argv);
    curl_global_init(CURL_GLOBAL_DEFAULT);
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    curl_global_cleanup();
    return result;
}
