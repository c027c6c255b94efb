/*
 * Downloads a URL to the package path on one worker thread, one run at a time. StartDownload adds
 * a pending run and starts the thread on its first call. runLoop waits on wake_ until a run is
 * pending or stopping_ is set, then calls downloadRun. downloadRun makes up to three attempts with
 * a one-second pause after each failure and reports start, progress, success or failure through
 * bindCallback_. The destructor sets stopping_, aborts the callback, wakes the loop and joins the
 * thread.
 */
#include "download/win_downloader.h"

#include "download/download_codes.h"
#include "utils/text.h"

namespace {

constexpr int kAttempts = 3;
constexpr int kRetryPauseMs = 1000;
constexpr std::int32_t kNotImplemented = std::int32_t(0x80004001);  // E_NOTIMPL
constexpr wchar_t kMechanism[] = L"URLDownloadToFile";
constexpr wchar_t kFileUrlPrefix[] = L"file:///";

}  // namespace

CWinDownloader::CBindCallback::~CBindCallback() {
    abort();
    callback_ = nullptr;
}

std::int32_t CWinDownloader::CBindCallback::OnProgress(std::uint64_t progress,
                                                       std::uint64_t progressMax) {
    if (aborted_) {
        return platform::kUrlDownloadAborted;
    }
    // A zero total means the size is unknown: no fraction is reported, which also avoids dividing
    // by zero.
    if (progressMax == 0) {
        return platform::kUrlDownloadOk;
    }
    // 64-bit on both sides, so that packages of 4 GiB and more report a true fraction.
    notify(DL_CODE_PROGRESS, static_cast<double>(progress) / static_cast<double>(progressMax), L"");
    return platform::kUrlDownloadOk;
}

std::int32_t CWinDownloader::CBindCallback::GetBindInfo(platform::UrlDownloadOptions* bindInfo) {
    if (bindInfo != nullptr) {
        bindInfo->urlCodePage = platform::kCodePageUtf8;
    }
    // The code page is filled in even though not-implemented is returned; downloadRun ignores this
    // return value.
    return kNotImplemented;
}

void CWinDownloader::CBindCallback::notify(std::int32_t code, double value,
                                           const wchar_t* text) const {
    // Once aborted_ is set, or before a callback is set, nothing is reported.
    if (!aborted_ && callback_) {
        callback_(code, value, text);
    }
}

CWinDownloader::CWinDownloader(PipelineCallback callback, std::wstring url,
                               std::wstring packagePath, std::chrono::seconds stallLimit)
    : callback_(std::move(callback)),
      path_(std::move(packagePath)),
      url_(std::move(url)),
      stallLimit_(stallLimit),
      thread_(this, L"ABDEF", [this](void*) { runLoop(); }) {}

CWinDownloader::~CWinDownloader() {
    {
        const std::lock_guard lock(mutex_);
        // Set under the mutex so that runLoop and pause cannot check their predicate and then miss
        // the wake-up.
        stopping_ = true;
    }
    // Once aborted, OnProgress returns the abort code, so the progress lambda returns false during
    // a running transfer.
    bindCallback_.abort();
    wake_.notify_all();
    thread_.Join();
}

void CWinDownloader::StartDownload() {
    std::unique_lock lock(mutex_);
    if (stopping_) {
        return;
    }
    // Runs are queued rather than started here: a run that ended in DL_CODE_FAIL must be able to
    // run again (the window's reinstall button asks for it), possibly from inside that run's own
    // callback, and two runs must never write the package at once.
    ++pendingRuns_;
    // Later calls only add a run and wake the loop. For example, two calls during a run leave
    // pendingRuns_ at 2, and two more runs follow one after the other.
    if (started_) {
        lock.unlock();
        wake_.notify_all();
        return;
    }
    started_ = true;
    // The callback is set before the thread first runs.
    bindCallback_.setCallback(callback_);
    lock.unlock();
    thread_.Resume();
}

void CWinDownloader::runLoop() {
    while (true) {
        {
            std::unique_lock lock(mutex_);
            // A stop ends the loop even when runs are still pending.
            wake_.wait(lock, [this] { return pendingRuns_ > 0 || stopping_; });
            if (stopping_) {
                return;
            }
            --pendingRuns_;
        }
        downloadRun();
    }
}

bool CWinDownloader::pause(int ms) {
    std::unique_lock lock(mutex_);
    // Returns false when stopping_ became true during the wait, and true after the full wait.
    return !wake_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopping_; });
}

void CWinDownloader::downloadRun() {
    bindCallback_.notify(DL_CODE_START, 1.0, L"");
    if (path_.empty()) {
        bindCallback_.notify(DL_CODE_FAIL, 1.0, L"");
    }
    const std::wstring url = url_.starts_with(kFileUrlPrefix) ? url_ : Utils::UrlEncodeW(url_);
    platform::UrlDownloadOptions options;
    options.stallLimit = stallLimit_;
    bindCallback_.GetBindInfo(&options);
    const auto progress = [this](std::uint64_t done, std::uint64_t total) {
        return bindCallback_.OnProgress(done, total) == platform::kUrlDownloadOk;
    };

    std::int32_t result = platform::kUrlDownloadOk;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        result = platform::downloadUrlToFile(url, path_, progress, options);
        if (result == platform::kUrlDownloadOk) {
            bindCallback_.notify(DL_CODE_SUCCESS, 0.0, kMechanism);
            return;
        }
        // The pause also follows the last failed attempt. A stop during any pause returns without
        // reporting DL_CODE_FAIL.
        if (!pause(kRetryPauseMs)) {
            return;
        }
    }
    // The last attempt's code goes in the value argument.
    bindCallback_.notify(DL_CODE_FAIL, result, kMechanism);
}
