/*
 * Tests the helpers that explain a failed download. humanByteCount turns byte counts into short
 * text. isLocalWriteFailure tells downloader codes for local file failures from all others.
 * isChecksumMismatchReport recognises the checksum-failure reports of both curl downloaders.
 */
#include "job/download_failure_cause.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

// 6,815,744 is 6.5 × 1,048,576, giving "6.5MB". 1,073,741,823 is one byte short of 1 GiB, so it
// stays in MB and shows 1024.0. GB values take two decimals: 1,288,490,189 / 1,073,741,824 ≈ 1.20.
TEST(DownloadFailureCause, ByteCountsReadAsPeopleWriteThem) {
    const struct {
        std::uint64_t bytes;
        const wchar_t* text;
    } cases[] = {
        {0, L"0B"},
        {1023, L"1023B"},
        {1024, L"1.0KB"},
        {6'815'744, L"6.5MB"},
        {1'073'741'823, L"1024.0MB"},
        {1'288'490'189, L"1.20GB"},
        {5'497'558'138'880, L"5120.00GB"},
    };
    for (const auto& row : cases) {
        EXPECT_EQ(humanByteCount(row.bytes), row.text) << row.bytes;
    }
}

// Only the codes with which a downloader says its own file failed count as local; HTTP, network
// and checksum failures do not.
TEST(DownloadFailureCause, LocalWriteFailuresAreTheFileCodesOfEachDownloader) {
    const struct {
        const char* name;
        std::int32_t code;
        bool local;
    } cases[] = {
        {"curl write error", 23, true},
        {"single-stream part file", -996, true},
        {"multi-part part file or merge", -2, true},
        {"system downloader file error", std::int32_t(0x80004005), true},
        {"checksum failed", 0, false},
        {"no package path", 1, false},
        {"HTTP error", 22, false},
        {"connection refused", 7, false},
        {"aborted", std::int32_t(0x80004004), false},
        {"target not in place", -995, false},
    };
    // The hexadecimal codes are cast to int32, so they are passed as the negative values the codes
    // are carried as.
    for (const auto& row : cases) {
        EXPECT_EQ(isLocalWriteFailure(row.code), row.local) << row.name;
    }
    // Both the curl and mtcurl checksum reports count, while another curl failure text does not.
    EXPECT_TRUE(isChecksumMismatchReport(L"curl文件md5校验失败"));
    EXPECT_TRUE(isChecksumMismatchReport(L"mtcurl文件md5校验失败"));
    EXPECT_FALSE(isChecksumMismatchReport(L"curl获取url-md5失败"));
}

}  // namespace
