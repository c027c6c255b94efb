/*
 * Picks redirect protocols by scheme: a URL starting with "https:", in any case, allows only
 * https; any other URL allows http and https.
 */
#include "platform/redirect_policy.h"

#include <strings.h>

namespace platform {

const char* redirectProtocolsFor(std::string_view url) {
    constexpr std::string_view kHttps = "https:";
    const bool secure =
        url.size() >= kHttps.size() && strncasecmp(url.data(), kHttps.data(), kHttps.size()) == 0;
    return secure ? "https" : "http,https";
}

}  // namespace platform
