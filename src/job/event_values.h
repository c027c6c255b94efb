#pragma once

#include <cstdint>

// The numbers a pipeline event carries as a double, turned into what the installer works with.
// Each is defined for every value a package, a downloader or an option can produce: not-a-number
// counts as 0, out-of-range values are clamped.

// A code or a style: truncated toward zero, clamped to 32 bits.
std::int32_t int32Of(double value);

// A delay in milliseconds as the system's timers take it: through a 64-bit integer (clamped), then
// wrapped to 32 bits, so that -1 means the longest period.
std::uint32_t delayMsOf(double value);

// The bar's percent for a fraction of the whole, truncated to 0..100.
std::int32_t percentOf(double fraction);
