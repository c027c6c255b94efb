#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/clock.h"
#include "platform/network_state.h"
#include "utils/system_probes.h"

// Bytes free to us on the folder's file system, as the disk probe tells it; nothing when that
// cannot be told.
std::optional<std::uint64_t> freeBytesOnDisk(const std::wstring& folder);

// What the install job asks of the machine besides files and processes. The defaults are the
// real services; an owner with a clock of its own (the window's host) passes that one, and tests
// choose what the network, the disk and the time look like.
struct JobServices {
    Utils::NetworkProbe networkProbe = platform::probeNetworkState;
    std::function<std::optional<std::uint64_t>(const std::wstring& folder)> freeBytes =
        freeBytesOnDisk;
    // Milliseconds on a clock that wraps at 32 bits like the tick count; only differences count.
    std::function<std::uint32_t()> nowMs = platform::tickCountMs;
};
