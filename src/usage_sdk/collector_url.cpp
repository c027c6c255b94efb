/*
 * Returns the collector URL: a non-empty environment setting wins, otherwise a fixed HTTPS address
 * built from a build-time host macro.
 */
#include "usage_sdk/collector_url.h"

#include <cstdlib>

namespace usage_analytics {

std::string collectorUrl() {
    const char* configured = std::getenv("BRIVANO_COLLECTOR_URL");
    if (configured != nullptr && configured[0] != '\0') {
        return configured;
    }
    return "https://" BRIVANO_COLLECTOR_HOST "/sa?project=pc";
}

}  // namespace usage_analytics
