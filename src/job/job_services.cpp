/*
 * Asks the disk probe; a failed check gives nothing rather than zero.
 */
#include "job/job_services.h"

std::optional<std::uint64_t> freeBytesOnDisk(const std::wstring& folder) {
    Utils::HardDiskManager disk;
    if (!disk.CheckFreeSpace(folder)) {
        return std::nullopt;
    }
    return disk.freeBytesToCaller();
}
