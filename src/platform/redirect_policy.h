#pragma once

#include <string_view>

namespace platform {

// The protocols (libcurl's CURLOPT_REDIR_PROTOCOLS_STR) a transfer that starts at `url` may be
// redirected to. A download that begins on https stays on https: the package is run with the
// user's rights, and one plain-http leg would let anyone on the path send their own package with
// a matching checksum folder. Plain-http downloads may go up to https; nothing goes to file:.
const char* redirectProtocolsFor(std::string_view url);

}  // namespace platform
