#include <QCoreApplication>

#include <curl/curl.h>

#include "cli/cli.h"

int main(int argc, char** argv) {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    QCoreApplication app(argc, argv);
    const int status = cli::RunCli(argc, argv);
    curl_global_cleanup();
    return status;
}
