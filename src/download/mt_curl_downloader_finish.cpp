// The finish waiter: merge, checksum, and the run's one final report.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "download/download_codes.h"
#include "download/mt_curl_downloader.h"
#include "download/resume_record.h"
#include "platform/file_handles.h"
#include "platform/text_encoding.h"
#include "utils/log.h"
#include "utils/text.h"

namespace {

constexpr std::size_t kMd5Chars = 32;

constexpr wchar_t kMd5MismatchReason[] = L"mtcurl文件md5校验失败";
constexpr wchar_t kMd5MissingReason[] = L"mtcurl获取url-md5失败";

}  // namespace

void CMTCurlDownloader::waitForFinishThreadFun(void* owner) {
    auto* self = static_cast<CMTCurlDownloader*>(owner);
    {
        std::unique_lock lock(self->runMutex_);
        self->runChanged_.wait(lock, [self] { return self->runningParts_.load() == 0; });
    }
    // Nothing of a part thread may still run while its node is merged and released.
    for (const auto& thread : self->partThreads_) {
        thread->Join();
    }
    if (self->cancelled()) {
        self->ReleaseParts();
        return;
    }

    const std::string ansiSavePath = Utils::ToNarrow(self->savePath_, platform::kCodePageAnsi);
    std::int32_t firstError = kPartComplete;
    bool diskFault = false;
    for (const auto& node : self->parts_) {
        if (firstError == kPartComplete && node->status != kPartComplete) {
            firstError = node->status;
        }
        diskFault = diskFault || node->diskFailed;
    }
    std::string digest;
    if (firstError == kPartComplete && !self->mergeParts(ansiSavePath, digest)) {
        // Without this the run would report success with a missing or truncated package.
        firstError = kPartFileFailed;
        diskFault = true;
    }
    if (firstError == kPartComplete) {
        self->finishVerified(ansiSavePath, firstError, digest);
    } else {
        self->finishFailed(ansiSavePath, firstError, diskFault);
    }
}

bool CMTCurlDownloader::mergeParts(const std::string& ansiSavePath, std::string& digest) {
    {
        std::lock_guard lock(lock_);
        lastPercent_ = 0.0;
    }
    // From here on part 0 may hold more than its range; should the process end before the merge
    // does, no later run may take it for a part to resume.
    removeResumeRecord(resumeRecordPath(ansiSavePath));
    const std::string firstPartPath = GetPartFilePath(ansiSavePath, 0);
    bool merging = true;
    if (parts_.size() > 1) {
        platform::UniqueFd merged(::open(firstPartPath.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
        merging = static_cast<bool>(merged);
        std::vector<char> block(kPartWriteBlockBytes);
        for (std::size_t index = 1; merging && index < parts_.size(); ++index) {
            // The copy reads every byte of the part anyway: the package's hash goes on over them.
            const platform::UniqueFd source(
                ::open(parts_[index]->partPath.c_str(), O_RDONLY | O_CLOEXEC));
            merging = static_cast<bool>(source);
            while (merging) {
                const ssize_t got = ::read(source.get(), block.data(), block.size());
                if (got < 0 && errno == EINTR) {
                    continue;
                }
                if (got <= 0) {
                    merging = got == 0;
                    break;
                }
                merging =
                    platform::writeAll(merged.get(), block.data(), static_cast<std::size_t>(got)) ==
                    static_cast<std::size_t>(got);
                packageMd5_.update(block.data(), static_cast<std::size_t>(got));
            }
            Utils::Log({L"CMTCurlDownloader::waitForFinishThreadFun"}, L"partPath::%s\r\n",
                       Utils::ToWide(parts_[index]->partPath, platform::kCodePageAnsi));
        }
        merging = merged.reset() && merging;
    }
    if (merging && std::rename(firstPartPath.c_str(), ansiSavePath.c_str()) != 0) {
        merging = false;
    }
    // A half-merged part 0 holds more than its range and must never be resumed.
    DeletePartFiles(ansiSavePath);
    // A hash that did not see every byte of the package once, in order, proves nothing.
    if (merging && packageMd5_.bytes() == fileLength_) {
        digest = packageMd5_.hexDigest();
    }
    return merging;
}

void CMTCurlDownloader::finishVerified(const std::string& ansiSavePath, std::int32_t firstError,
                                       const std::string& digest) {
    if (expectedMd5_.size() == kMd5Chars) {
        // A hash that failed is empty: a package we could not hash is not verified.
        if (digest != expectedMd5_) {
            report(DL_CODE_REPORT, firstError, kMd5MismatchReason);
            std::remove(ansiSavePath.c_str());
            ReleaseParts();
            if (retried_) {
                Utils::Log({L"CMTCurlDownloader::waitForFinishThreadFun"},
                           L"finish recv, md5 chaek failed and retry failed.\r\n");
                report(DL_CODE_FAIL, 0.0, kMechanism);
            } else {
                retried_ = true;
                Utils::Log({L"CMTCurlDownloader::waitForFinishThreadFun"},
                           L"finish recv, md5 chaek failed retry once.\r\n");
                report(DL_CODE_RETRY, 0.0, kMechanism);
            }
            return;
        }
    } else {
        report(DL_CODE_REPORT, firstError, kMd5MissingReason);
    }
    Utils::Log({L"CMTCurlDownloader::waitForFinishThreadFun"}, L"finish recv\r\n");
    ReleaseParts();
    report(DL_CODE_SUCCESS, 0.0, kMechanism);
}

void CMTCurlDownloader::finishFailed(const std::string& ansiSavePath, std::int32_t firstError,
                                     bool diskFault) {
    ReleaseParts();
    // Part files stay for the restart, or for a later run, to resume.
    if (retried_) {
        {
            std::lock_guard lock(lock_);
            lastPercent_ = 0.0;
        }
        if (diskFault) {
            // A disk that failed us keeps no half package: the space is the user's again.
            DeletePartFiles(ansiSavePath);
            removeResumeRecord(resumeRecordPath(ansiSavePath));
        }
        report(DL_CODE_FAIL, firstError, kMechanism);
    } else {
        retried_ = true;
        report(DL_CODE_RETRY, firstError, kMechanism);
    }
}
