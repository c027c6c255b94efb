#include "platform/redirect_policy.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Only a download that starts on https is held to https; the scheme is read without case, as
// URLs are, and only a real "https:" prefix counts.
TEST(RedirectPolicy, AnHttpsStartStaysOnHttpsAndNothingGoesToLocalFiles) {
    const struct {
        const char* url;
        std::string protocols;
    } cases[] = {
        {"https://127.0.0.1/software/327", "https"},
        {"HTTPS://127.0.0.1/software/327", "https"},
        {"hTTpS:", "https"},
        {"http://127.0.0.1/software/327", "http,https"},
        {"file:///tmp/package.exe", "http,https"},
        {"https", "http,https"},
        {"httpsx://127.0.0.1/", "http,https"},
        {" https://127.0.0.1/", "http,https"},
        {"", "http,https"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::redirectProtocolsFor(c.url), c.protocols) << '"' << c.url << '"';
    }
}

}  // namespace
