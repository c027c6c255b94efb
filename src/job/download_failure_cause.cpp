#include "job/download_failure_cause.h"

#include <curl/curl.h>

#include <array>

#include "download/curl_client.h"
#include "download/download_part_node.h"
#include "platform/url_download.h"
#include "utils/log.h"

namespace {

constexpr wchar_t kCurlChecksumMismatch[] = L"curl文件md5校验失败";
constexpr wchar_t kMultiPartChecksumMismatch[] = L"mtcurl文件md5校验失败";
// A damaged package is announced once per run; the downloaders give a second run and no third.
constexpr int kChecksumRunsPerAttempt = 2;
// The room an installation asks for before it starts; a disk below it after a failed write is
// the likely cause, a disk above it is not.
constexpr std::uint64_t kMinFreeBytes = 1'073'741'824;

constexpr wchar_t kNetworkText[] = L"当前网络环境较差，请在网络通畅时进行重试";
constexpr wchar_t kDiskFullFormat[] =
    L"安装目录所在磁盘空间不足（剩余%s），请清理磁盘或修改安装路径后重试";
constexpr wchar_t kNotWritableText[] = L"安装目录无法写入，请检查权限或修改安装路径后重试";
constexpr wchar_t kDamagedText[] = L"安装包两次校验失败，请稍后重新安装";
constexpr std::size_t kTextChars = 200;

constexpr std::uint64_t kKiB = 1024;
constexpr std::uint64_t kMiB = kKiB * 1024;
constexpr std::uint64_t kGiB = kMiB * 1024;

}  // namespace

bool isChecksumMismatchReport(const std::wstring& reportText) {
    return reportText == kCurlChecksumMismatch || reportText == kMultiPartChecksumMismatch;
}

bool isLocalWriteFailure(std::int32_t code) {
    static constexpr std::array<std::int32_t, 4> kLocalCodes = {
        CURLE_WRITE_ERROR,                // any curl downloader: the file refused the bytes
        kCurlClientPartFileFailed,        // single stream: the part file cannot be opened
        kPartFileFailed,                  // multi-part: a part file cannot be opened or merged
        platform::kUrlDownloadFileError,  // system downloader: the file cannot be written
    };
    for (const std::int32_t local : kLocalCodes) {
        if (code == local) {
            return true;
        }
    }
    return false;
}

DownloadFailureCause classifyDownloadFailure(const DownloadFailureFacts& facts) {
    if (facts.code == 0 && facts.checksumMismatches >= kChecksumRunsPerAttempt) {
        return DownloadFailureCause::PackageDamaged;
    }
    if (isLocalWriteFailure(facts.code)) {
        if (!facts.folderWritable) {
            return DownloadFailureCause::FolderNotWritable;
        }
        if (facts.freeBytes && *facts.freeBytes < kMinFreeBytes) {
            return DownloadFailureCause::DiskFull;
        }
    }
    return DownloadFailureCause::Network;
}

std::wstring downloadFailureText(DownloadFailureCause cause,
                                 std::optional<std::uint64_t> freeBytes) {
    switch (cause) {
        case DownloadFailureCause::DiskFull:
            return Utils::FormatText(kTextChars, kDiskFullFormat,
                                     humanByteCount(freeBytes.value_or(0)));
        case DownloadFailureCause::FolderNotWritable:
            return kNotWritableText;
        case DownloadFailureCause::PackageDamaged:
            return kDamagedText;
        case DownloadFailureCause::Network:
            break;
    }
    return kNetworkText;
}

std::wstring humanByteCount(std::uint64_t bytes) {
    constexpr std::size_t kFigureChars = 32;
    const double figure = static_cast<double>(bytes);
    if (bytes >= kGiB) {
        return Utils::FormatText(kFigureChars, L"%.2fGB", figure / kGiB);
    }
    if (bytes >= kMiB) {
        return Utils::FormatText(kFigureChars, L"%.1fMB", figure / kMiB);
    }
    if (bytes >= kKiB) {
        return Utils::FormatText(kFigureChars, L"%.1fKB", figure / kKiB);
    }
    return std::to_wstring(bytes) + L"B";
}
