#pragma once

// A main window over settings and work folders of its own, with helpers to find its controls
// by name, trigger its commands and wait on the event loop.

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QTest>
#include <QTreeView>

#include "app/crawl.h"
#include "app/sitemapmodel.h"
#include "core/appfiles.h"
#include "gui/dialogs.h"
#include "gui/mainwindow.h"

#include "support/tempdir.h"

namespace testsupport {

// Runs the event loop until `done` holds or `ms` have passed.
inline bool WaitUntil(const std::function<bool()>& done, int ms = 10000) {
    return QTest::qWaitFor(done, ms);
}

class TWindowTest : public ::testing::Test {
protected:
    TWindowTest() {
        core::SetAppFoldersForTest("", dir.File("settings"), dir.File("work"));
        gui::TDialogs::Reset();
        gui::TOpener::Opened().clear();
    }
    ~TWindowTest() override {
        Destroy();
        EXPECT_TRUE(gui::TDialogs::Reset()) << "a prepared answer was never asked for";
        core::SetAppFoldersForTest("", "");
    }

    // Opens the window as the program does and waits for its first project.
    gui::TMainForm& Start() {
        window = std::make_unique<gui::TMainForm>();
        window->show();
        EXPECT_TRUE(WaitUntil([&] { return window->StartupDone(); }));
        return *window;
    }
    // Closes the window as the user does; true when it closed.
    bool CloseWindow() {
        window->close();
        return !window->isVisible();
    }
    void Destroy() {
        if (window) {
            if (window->Controller().Has(app::flags::Running)) {
                window->Controller().sbStopClick();
                WaitUntil([&] { return !window->Controller().Has(app::flags::Running); }, 30000);
            }
            window.reset();
        }
    }
    void Restart() {
        EXPECT_TRUE(CloseWindow());
        window.reset();
        Start();
    }

    QAction* Action(const char* name) {
        auto* a = window->findChild<QAction*>(QString::fromLatin1(name));
        EXPECT_NE(nullptr, a) << name;
        return a;
    }
    void Trigger(const char* name) {
        QAction* a = Action(name);
        ASSERT_TRUE(a->isEnabled()) << name << " is disabled";
        a->trigger();
    }
    template <typename T>
    T* Find(const char* name) {
        auto* w = window->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(nullptr, w) << name;
        return w;
    }
    app::TCrawlController& Ctl() { return window->Controller(); }
    std::string Settings(const std::string& name) const { return dir.File("settings/" + name); }
    std::string Work(const std::string& name) const { return dir.File("work/" + name); }
    // The names of the tree's top rows.
    QStringList Hosts() {
        QStringList names;
        auto& model = window->TreeModel();
        for (int i = 0; i < model.rowCount(QModelIndex()); ++i) {
            names << model.index(i, 0, QModelIndex()).data().toString();
        }
        return names;
    }
    // Every node the tree shows below its hosts, as "host/path", expanded or not.
    QStringList AllRows() {
        QStringList rows;
        auto& model = window->TreeModel();
        std::function<void(const QModelIndex&, const QString&)> walk =
            [&](const QModelIndex& parent, const QString& prefix) {
                for (int i = 0; i < model.rowCount(parent); ++i) {
                    const QModelIndex child = model.index(i, 0, parent);
                    const QString name = prefix + child.data().toString();
                    rows << name;
                    walk(child, name + QLatin1Char('/'));
                }
            };
        walk(QModelIndex(), QString());
        return rows;
    }

    TempDir dir;
    std::unique_ptr<gui::TMainForm> window;
};

}  // namespace testsupport
