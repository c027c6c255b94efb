/*
 * Turns the doubles that pipeline events carry into bounded integers; each function sends
 * not-a-number to 0 first and clamps before any cast, because casting an out-of-range double to an
 * integer is undefined.
 */
#include "job/event_values.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr int kPercentMax = 100;

}  // namespace

std::int32_t int32Of(double value) {
    if (std::isnan(value)) {
        return 0;
    }
    return static_cast<std::int32_t>(
        std::clamp(std::trunc(value), static_cast<double>(std::numeric_limits<std::int32_t>::min()),
                   static_cast<double>(std::numeric_limits<std::int32_t>::max())));
}

std::uint32_t delayMsOf(double value) {
    if (std::isnan(value)) {
        return 0;
    }
    constexpr double kMin = static_cast<double>(std::numeric_limits<std::int64_t>::min());
    constexpr double kMax = static_cast<double>(std::numeric_limits<std::int64_t>::max());
    // The value is clamped to the 64-bit limits before the narrowing cast, and the low 32 bits are
    // kept, so -1.0 becomes -1 and then 0xFFFFFFFF.
    if (value <= kMin) {
        return static_cast<std::uint32_t>(std::numeric_limits<std::int64_t>::min());
    }
    if (value >= kMax) {
        return static_cast<std::uint32_t>(std::numeric_limits<std::int64_t>::max());
    }
    return static_cast<std::uint32_t>(static_cast<std::int64_t>(value));
}

std::int32_t percentOf(double fraction) {
    const double percent = fraction * kPercentMax;
    if (std::isnan(percent)) {
        return 0;
    }
    // The value is clamped, then truncated by the cast: 0.457 gives 45.7 and then 45, and 1.3
    // gives 130, clamped to 100.
    return static_cast<std::int32_t>(std::clamp(percent, 0.0, static_cast<double>(kPercentMax)));
}
