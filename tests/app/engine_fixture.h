#pragma once

// A crawl controller over a fresh project in a temporary folder, with a view that records what
// the engine told it, and helpers to run a crawl to its end on the Qt event loop.

#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QCoreApplication>

#include "app/crawl.h"
#include "core/text.h"
#include "fetch/naming.h"

#include "support/tempdir.h"

namespace testsupport {

class TRecordingView final : public app::TCrawlView {
public:
    app::TCrawlController* Ctl = nullptr;
    bool Ended = false;
    int MaxWorkers = 0;  // the most workers alive at once
    std::vector<std::string> Infos;
    std::vector<std::string> Errors;
    std::vector<std::string> Dispatched;  // row captions in the order workers got them

    void StatusRowChanged(int id) override {
        if (Ctl == nullptr) {
            return;
        }
        MaxWorkers = std::max(MaxWorkers, Ctl->WorkerCount);
        // A row turns busy once per worker, with the worker's URL as its caption.
        const app::TStatusRow* row = Ctl->FindStatusRow(id);
        if (row == nullptr || !row->Busy) {
            busyRows_.erase(id);
        } else if (busyRows_.insert(id).second) {
            Dispatched.push_back(row->Caption);
        }
    }
    void StatusRowRemoved(int id) override { busyRows_.erase(id); }
    void ShowInfo(const std::string& text, const std::string&) override { Infos.push_back(text); }
    void ShowError(const std::string& text, const std::string&) override { Errors.push_back(text); }
    void RunEnded() override {
        Ended = true;
        ++RunsEnded;
        if (OnRunEnded) {
            OnRunEnded();
        }
    }

    // Questions are answered from these; a question without an answer is answered No / cancel.
    std::deque<bool> YesNo;
    std::deque<std::string> Files;  // "" cancels; "2|name" chooses filter 2
    std::vector<std::string> Questions;
    int RunsEnded = 0;
    int CloseWindowCalls = 0;
    bool Partial = false;
    std::vector<std::string> Deleted;  // names of nodes, told before they were freed
    std::vector<std::string> Changed;  // names of nodes told changed
    int SiteMapChanges = 0;
    int Resets = 0;
    std::vector<std::string> Calls;  // the window's own business, by name
    std::function<void()> OnRunEnded;

    bool AskYesNo(const std::string& text, const std::string&) override {
        Questions.push_back(text);
        if (YesNo.empty()) {
            return false;
        }
        const bool answer = YesNo.front();
        YesNo.pop_front();
        return answer;
    }
    bool AskFile(app::TFileQuestion& question, std::string& chosen) override {
        Questions.push_back(question.Title.empty() ? question.Filter : question.Title);
        if (Files.empty()) {
            return false;
        }
        chosen = Files.front();
        Files.pop_front();
        if (chosen.size() > 2 && chosen[1] == '|') {
            question.FilterIndex = chosen[0] - '0';
            chosen.erase(0, 2);
        }
        return !chosen.empty();
    }
    std::deque<std::string> SearchTexts;  // answers of the search dialog
    bool AskSearchText(std::string& text) override {
        if (SearchTexts.empty()) {
            return false;
        }
        text = SearchTexts.front();
        SearchTexts.pop_front();
        return true;
    }
    void SiteMapPartial(bool partial) override { Partial = partial; }
    void CloseWindow() override { ++CloseWindowCalls; }
    void NodeAboutToBeDeleted(core::tNodeObj* node) override { Deleted.push_back(node->Name()); }
    void NodeChanged(core::tNodeObj* node) override { Changed.push_back(node->Name()); }
    void SiteMapChanged() override { ++SiteMapChanges; }
    void SiteMapAboutToBeReset() override { ++Resets; }
    void OpenOptions(bool project) override {
        Calls.push_back(project ? "OpenOptions(project)" : "OpenOptions(defaults)");
    }
    void Retranslate(int) override { Calls.push_back("Retranslate"); }

private:
    std::set<int> busyRows_;
};

class TEngineTest : public ::testing::Test {
protected:
    TEngineTest() {
        view.Ctl = &ctl;
        ctl.LoadProject(dir.File("p.pro"), true);
        ctl.Project.DownloadFolder = dir.Folder() + "dl/";
        ctl.Project.Connections = 4;
        ctl.Project.LevelLimit = 0;
        ctl.Project.Retries = 1;
        ctl.TimeOutSeconds = 20;
        ctl.StartList.clear();
    }
    ~TEngineTest() override {
        if (ctl.Has(app::flags::Running)) {
            ctl.sbStopClick();
            Wait(std::chrono::seconds(30));
        }
    }

    // Runs Download (0) or Resume (1) by hand to its end; false when it did not end in time.
    bool Run(int mode, std::chrono::seconds limit = std::chrono::seconds(120)) {
        view.Ended = false;
        ctl.sbScanClick(mode);
        return Wait(limit);
    }
    bool Wait(std::chrono::seconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!view.Ended && std::chrono::steady_clock::now() < deadline) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        }
        // Message boxes are queued behind the run's end.
        QCoreApplication::processEvents();
        return view.Ended;
    }
    // Runs the event loop until `done` holds or the limit passes.
    template <typename F>
    bool WaitFor(F done, std::chrono::seconds limit = std::chrono::seconds(60)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
        }
        return done();
    }
    // Where an HTML page of `url` is stored.
    std::filesystem::path StoredPage(const std::string& url) const {
        return fetch::LocalPageName(ctl.Project, url).Path();
    }
    // The node of a URL, walking the tree without adding anything; none when absent.
    core::tNodeObj* FindNode(const std::string& url) {
        const auto scheme = url.find("://");
        const auto slash = url.find('/', scheme + 3);
        core::tNodeObj* node = ctl.SiteMap->Root.FindChild(url.substr(0, slash));
        std::string rest = slash == std::string::npos ? std::string() : url.substr(slash + 1);
        while (node != nullptr && !rest.empty()) {
            const auto next = rest.find('/');
            const auto query = rest.find_first_of("?=");
            if (next == std::string::npos || (query != std::string::npos && query < next)) {
                return node->FindChild(rest);
            }
            node = node->FindChild(rest.substr(0, next));
            rest = rest.substr(next + 1);
        }
        return node;
    }

    TempDir dir;
    TRecordingView view;
    app::TCrawlController ctl{view};
};

}  // namespace testsupport
