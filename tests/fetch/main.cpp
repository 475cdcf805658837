// fetch_tests: libcurl is initialised once, before any test starts a thread.
#include <csignal>

#include <curl/curl.h>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    // Test servers write to sockets the client may have closed.
    std::signal(SIGPIPE, SIG_IGN);
    curl_global_init(CURL_GLOBAL_DEFAULT);
    testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    curl_global_cleanup();
    return result;
}
