#pragma once

#include <curl/curl.h>

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "download/curl_handles.h"
#include "platform/file_handles.h"
#include "utils/checksum.h"

class CMTCurlDownloader;

// Part statuses besides libcurl's results.
inline constexpr std::int32_t kPartToDownload = -1;
inline constexpr std::int32_t kPartComplete = 0;
// The part file could not be opened, or (while merging) read, written or renamed.
inline constexpr std::int32_t kPartFileFailed = -2;

// One byte range of the package and the part file that collects it. Made by the starter; from
// then on written only by its own part thread, except `downloaded`, which the other part's
// progress step reads. The finish waiter reads it after the part thread has ended.
struct DownloadPartNode {
    // The part file, opened for appending; open from the starter to the end of the part thread.
    std::optional<platform::UniqueFd> file;
    // Bytes taken from the transfer and not yet written: the file gets one write per large block,
    // not one per buffer libcurl hands over.
    std::vector<char> pending;
    // Bytes of this part that are in the part file (a prefix of the part, always).
    std::int64_t onDisk = 0;
    // Part 0 only: the package's MD5, fed with exactly the bytes that reached the file.
    Utils::Md5Stream* md5 = nullptr;

    // Absolute offsets in the whole file; 64-bit so that packages of 2 GiB and more work.
    curl_off_t firstOffset = 0;
    curl_off_t nextOffset = 0;
    curl_off_t lastOffset = -1;
    CurlEasyHandle handle;
    std::string url;
    std::string partPath;
    std::int32_t status = kPartToDownload;
    // Bytes of this part taken so far: those in the file plus those pending.
    std::atomic<std::int64_t> downloaded{0};
    // The part's last attempt failed because its file could not be opened or written: a failure
    // of the local disk, not of the network.
    bool diskFailed = false;

    // The run this part belongs to: its cancel flag and the whole file's length.
    CMTCurlDownloader* owner = nullptr;

    // State of the running attempt. A server that ignores Range answers 200 with the whole body,
    // which would land in the wrong part, so the first buffer of an attempt is checked against
    // the status and Content-Range before anything is written.
    curl_off_t attemptFirstOffset = 0;
    bool answerChecked = false;
    std::string contentRange;
};
