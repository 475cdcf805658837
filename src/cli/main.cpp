#include <csignal>

#include <curl/curl.h>

#include <QCoreApplication>

#include "cli/cli.h"

int main(int argc, char** argv) {
    // A server that resets a connection must not end the process: libcurl is told not to
    // use signals, so it does not ignore SIGPIPE for us.
    std::signal(SIGPIPE, SIG_IGN);
    curl_global_init(CURL_GLOBAL_DEFAULT);
    QCoreApplication app(argc, argv);
    const int status = cli::RunCli(argc, argv);
    curl_global_cleanup();
    return status;
}
