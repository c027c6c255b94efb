#pragma once

#include <cstdint>
#include <optional>
#include <string>

// Why a download ended in failure, as far as this machine can tell. The downloaders report a code
// and, for a damaged package, a checksum report per run; a failure that comes from the install
// folder itself is told apart so that the user is not sent to look at the network for it.
enum class DownloadFailureCause {
    Network,            // anything not found to be local: the prompt keeps its own words
    DiskFull,           // a write failed and the install folder's disk has too little room
    FolderNotWritable,  // a write failed and the install folder refuses new files
    PackageDamaged,     // the package failed its checksum in both runs of one attempt
};

// What was found out when the download failed.
struct DownloadFailureFacts {
    std::int32_t code = 0;                   // the final failure's value, truncated
    int checksumMismatches = 0;              // checksum reports since the attempt started
    bool folderWritable = true;              // a probe file could be made in the install folder
    std::optional<std::uint64_t> freeBytes;  // free to us at the install folder, when known
    std::uint32_t networkState = 0;          // the network probe's answer, for the report
};

// True for the checksum-mismatch reports of the curl and the multi-part downloaders.
bool isChecksumMismatchReport(const std::wstring& reportText);

// True for the codes with which a downloader says its own file could not be written or opened.
bool isLocalWriteFailure(std::int32_t code);

DownloadFailureCause classifyDownloadFailure(const DownloadFailureFacts& facts);

// The text the download-failure prompt shows for the cause: the prompt's own words for a network
// failure, the local cause (with the free space for a full disk) otherwise.
std::wstring downloadFailureText(DownloadFailureCause cause,
                                 std::optional<std::uint64_t> freeBytes);

// A byte count as people read it: "512B", "6.5MB", "1.20GB".
std::wstring humanByteCount(std::uint64_t bytes);
