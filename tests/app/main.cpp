// Engine tests run on a real Qt event loop with real workers and libcurl.
#include <csignal>

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <QCoreApplication>

int main(int argc, char** argv) {
    // A server that resets a connection must not end the process: libcurl is told not to
    // use signals, so it does not ignore SIGPIPE for us.
    std::signal(SIGPIPE, SIG_IGN);
    curl_global_init(CURL_GLOBAL_DEFAULT);
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
    curl_global_cleanup();
    return status;
}
