#include "gui/program.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include <curl/curl.h>

#include <QApplication>

#include "gui/mainwindow.h"

namespace gui {

namespace {

bool HasDisplay() {
    const auto set = [](const char* name) {
        const char* value = std::getenv(name);
        return value != nullptr && value[0] != '\0';
    };
    return set("DISPLAY") || set("WAYLAND_DISPLAY") || set("QT_QPA_PLATFORM");
}

}  // namespace

int RunProgram(int argc, char** argv) {
    if (!HasDisplay()) {
        std::fprintf(stderr,
                     "brannock: no display to show the window on; the headless runner is:\n"
                     "  brannock-cli PROJECT.pro [--resume] [URL...]\n");
        return 1;
    }
    // A server that resets a connection must not end the process: libcurl is told not to
    // use signals, so it does not ignore SIGPIPE for us.
    std::signal(SIGPIPE, SIG_IGN);
    curl_global_init(CURL_GLOBAL_DEFAULT);
    int status = 0;
    {
        // The preview's browsers share the window's graphics context.
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
        QApplication app(argc, argv);
        QApplication::setApplicationName(QStringLiteral("Brannock"));
        QApplication::setDesktopFileName(QStringLiteral("brannock"));
        TMainForm window;
        window.show();
        status = QApplication::exec();
    }
    curl_global_cleanup();
    return status;
}

}  // namespace gui
