// Window tests run on a real Qt event loop, offscreen, with every dialog answered in advance.
#include <csignal>
#include <cstdlib>

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <QApplication>

#include "gui/dialogs.h"

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // The preview's browser engine refuses to run as root with its sandbox.
    ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
    curl_global_init(CURL_GLOBAL_DEFAULT);
    gui::SetTestMode(true);
    gui::TDialogs::SetFailHandler(
        [](const QString& what) { ADD_FAILURE() << "left unanswered: " << what.toStdString(); });
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
    curl_global_cleanup();
    return status;
}
