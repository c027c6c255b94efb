/*
 * Runs one CurlClient download per run on a worker thread, retries failed Starts within a cost
 * budget with a cancellable half-second pause, then checks the file's MD5 against the one the real
 * URL yields and sends one final event. StartDownload makes the worker, and dlThreadFun repeats
 * runOnce while a restart was asked for from inside the callback. Every event passes notify, whose
 * gate the destructor closes before it ends the pause, cancels the transfer and releases the
 * worker.
 */
#include "download/curl_downloader.h"

#include <chrono>
#include <cstdio>
#include <utility>

#include "download/download_codes.h"
#include "platform/path.h"
#include "utils/checksum.h"
#include "utils/log.h"

namespace {

// Each failed Start spends its cost: failing with a cost of 2 every time gives 6 Starts in all
// (12/2), while partial-file failures alone give 12, since they resume and cost 1.
constexpr int kRetryBudget = 12;
constexpr int kPartialFileCost = 1;
constexpr int kOtherFailureCost = 2;
constexpr std::chrono::milliseconds kRetryPauseMs{500};
constexpr std::size_t kMd5Chars = 32;
constexpr wchar_t kMechanism[] = L"LibCurl";

}  // namespace

CCurlDownloader::CCurlDownloader(PipelineCallback callback, std::wstring url,
                                 std::wstring packagePath, std::chrono::seconds stallLimit)
    : callback_(std::move(callback)),
      packagePath_(std::move(packagePath)),
      url_(std::move(url)),
      client_(url_, packagePath_, this, &CCurlDownloader::OnProgress, stallLimit) {}

CCurlDownloader::~CCurlDownloader() {
    {
        // Closed first, so that no callback arrives while the rest of the teardown runs.
        std::lock_guard lock(callbackMutex_);
        callbackOpen_ = false;
    }
    {
        std::lock_guard lock(stateMutex_);
        stopping_ = true;
    }
    stopRequested_.notify_all();
    client_.Cancel();
    worker_.reset();
}

void CCurlDownloader::StartDownload() {
    {
        std::lock_guard lock(stateMutex_);
        // On the worker thread (inside the callback) a join would wait on itself, so the loop in
        // dlThreadFun runs again instead.
        if (std::this_thread::get_id() == workerId_) {
            restartRequested_ = true;
            return;
        }
    }
    worker_.reset();
    worker_ = std::make_unique<Utils::Thread>(this, L"ABDEF", [](void* parameter) {
        static_cast<CCurlDownloader*>(parameter)->dlThreadFun();
    });
    worker_->Resume();
}

void CCurlDownloader::OnProgress(void* owner, double speed, double, double percent) {
    // Drops steps with no speed and any percent above 100.
    if (speed > 0.0 && percent <= 100.0) {
        static_cast<CCurlDownloader*>(owner)->notify(DL_CODE_PROGRESS, percent / 100.0, L"");
    }
}

void CCurlDownloader::notify(std::int32_t code, double value, const wchar_t* text) {
    std::lock_guard lock(callbackMutex_);
    if (callbackOpen_ && callback_) {
        callback_(code, value, text);
    }
}

bool CCurlDownloader::pauseBeforeRetry() {
    std::unique_lock lock(stateMutex_);
    // The predicate's result is true once stopping_ is set, so the destructor ends the pause early
    // and the run with it.
    return !stopRequested_.wait_for(lock, kRetryPauseMs, [this] { return stopping_; });
}

void CCurlDownloader::dlThreadFun() {
    {
        std::lock_guard lock(stateMutex_);
        workerId_ = std::this_thread::get_id();
    }
    for (;;) {
        runOnce();
        std::lock_guard lock(stateMutex_);
        // A restart asked for during teardown is dropped.
        if (!restartRequested_ || stopping_) {
            workerId_ = {};
            return;
        }
        restartRequested_ = false;
    }
}

void CCurlDownloader::runOnce() {
    notify(DL_CODE_START, 1.0, L"");
    if (packagePath_.empty()) {
        notify(DL_CODE_FAIL, 1.0, L"");
    }
    std::int32_t result = client_.Start();
    int budget = kRetryBudget;
    while (result != 0) {
        budget -= result == CURLE_PARTIAL_FILE ? kPartialFileCost : kOtherFailureCost;
        if (budget <= 0) {
            // Half a package on a disk that cannot take the rest only eats the space the user
            // has to free; a network failure keeps it for the next run to resume.
            if (result == CURLE_WRITE_ERROR || result == kCurlClientPartFileFailed) {
                client_.DiscardPartFile();
            }
            notify(DL_CODE_FAIL, result, kMechanism);
            return;
        }
        Utils::Log({L"CCurlDownloader::dlThreadFun"}, L"CurlDownLoader Code=%d\r\n", result);
        if (!pauseBeforeRetry()) {
            return;
        }
        result = client_.Start();
    }

    // An expected MD5 of any length but 32 means none was found, which is only reported and still
    // ends in success.
    const std::string expectedMd5 = Utils::GetUrlMd5(client_.realUrl());
    if (expectedMd5.size() == kMd5Chars) {
        // The checksum was computed while the bytes were written. One that could not be
        // computed (empty) is not a verified package: it counts as a mismatch. A package that
        // fails goes, so that the next run fetches it afresh and nobody runs it.
        if (client_.fileMd5() != expectedMd5) {
            std::remove(platform::nativePath(packagePath_).c_str());
            client_.DiscardPartFile();
            notify(DL_CODE_REPORT, 0.0, L"curl文件md5校验失败");
            // retried_ outlives runs: the first mismatch asks for one retry, and the next one
            // fails.
            if (retried_) {
                notify(DL_CODE_FAIL, 0.0, kMechanism);
            } else {
                retried_ = true;
                notify(DL_CODE_RETRY, 0.0, kMechanism);
            }
            return;
        }
    } else {
        notify(DL_CODE_REPORT, 0.0, L"curl获取url-md5失败");
    }
    notify(DL_CODE_SUCCESS, 0.0, kMechanism);
}
