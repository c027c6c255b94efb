/*
 * Turns each pipeline event into what the window shows, with the install job making every decision
 * and the window only showing it. OnPipelineEvent asks the job what the event means, then draws
 * progress, shows a notice, moves to the finished page or takes a failure path. Failure paths set
 * installState_ to kBackAfterFailure and return to a page: the quick page after an install
 * failure, savedPage_ otherwise. A success arms up to two root timers that onTimer serves and then
 * kills.
 */
#include <cstdint>
#include <optional>

#include "platform/path.h"
#include "toolkit/check_box.h"
#include "toolkit/label.h"
#include "toolkit/progress.h"
#include "toolkit/tab_layout.h"
#include "ui/main_wnd.h"
#include "ui/message_box_wnd.h"

namespace {

constexpr wchar_t kFinishedForeImage[] = L"res\\mainWnd\\installPrg3.png";
constexpr wchar_t kProductName[] = L"Brivano";
constexpr int kPercentMax = 100;

}  // namespace

// The job updates its own state from the record and returns a single step; this switch only shows
// that step.
void CMainWnd::OnPipelineEvent(const PipelineEventRecord& record) {
    const JobStep step = job_->OnPipelineEvent(record);
    switch (step.kind) {
        case JobStep::Kind::Progress:
            showProgress();
            break;
        case JobStep::Kind::Message:
            showNotice(step.notice);
            break;
        case JobStep::Kind::Succeeded:
            showFinished();
            OnInstallSucceeded();
            break;
        case JobStep::Kind::Failed:
            onFailed(step);
            break;
        case JobStep::Kind::Nothing:
            break;
    }
}

void CMainWnd::showProgress() {
    if (progressLb_ != nullptr) {
        // The label's user data goes to the job, which returns the text to show; the bar takes the
        // job's current percent.
        progressLb_->setText(job_->ProgressText(progressLb_->userData()));
    }
    if (installPrg_ != nullptr) {
        installPrg_->setValue(job_->percent());
    }
}

void CMainWnd::showFinished() {
    if (installPrg_ != nullptr) {
        installPrg_->setValue(kPercentMax);
        // The existence check looks beside the running module with platform separators, while the
        // control gets the relative path as written; a missing image leaves the old fore image in
        // place.
        const std::wstring finishedImage =
            platform::joinPath(platform::parentFolder(platform::modulePath()),
                               platform::toPlatformSeparators(kFinishedForeImage));
        if (platform::fileExists(finishedImage)) {
            installPrg_->setForeImage(kFinishedForeImage);
            installPrg_->invalidate();
        }
    }
    if (softNameLbl_ != nullptr) {
        softNameLbl_->setText(kProductName);
        softNameLbl_->setVisible(true);
    }
    selectPage(kFinishedPage);
    // installState() reports this value; kFinished is set only here.
    installState_ = kFinished;
}

void CMainWnd::onFailed(const JobStep& step) {
    switch (step.notice.kind) {
        case JobNotice::Kind::DownloadFailed:
            startOver(step.notice);
            break;
        case JobNotice::Kind::InstallFailed:
            // The package's text is shown as it came: a label never interprets it.
            showNotice(step.notice);
            installState_ = kBackAfterFailure;
            // Only when the job asks for it, the label and bar are reset, so a later attempt does
            // not start from the failed run's progress.
            if (step.progressReset) {
                if (progressLb_ != nullptr) {
                    progressLb_->setText(InstallJob::kProgressResetText);
                }
                if (installPrg_ != nullptr) {
                    installPrg_->setValue(0);
                }
            }
            // An install failure always lands on the quick page, whatever page the install was
            // started from.
            selectPage(kQuickPage);
            break;
        default:
            showNotice(step.notice);
            installState_ = kBackAfterFailure;
            selectPage(savedPage_);
            // When the job found an existing install, the window closes with result 1 after the
            // notice.
            if (job_->existingInstall()) {
                close(1);
            }
            break;
    }
}

// After a failed download: ask, then retry, go back, or leave. The prompt keeps its own words for
// a network failure and says the cause the job found on this machine otherwise.
void CMainWnd::startOver(const JobNotice& notice) {
    const std::optional<std::wstring> causeText =
        job_->downloadFailureCause() == DownloadFailureCause::Network
            ? std::nullopt
            : std::optional<std::wstring>(notice.text);
    switch (ShowPrompt(*this, skinFrameParams(kNetworkTipWnd), causeText)) {
        case kPromptCancel:  // "稍后再试"
            if (job_->existingInstall()) {
                close(1);
            }
            break;
        case kPromptOk:  // "重新安装"
            // A retry reuses the page the install was started from. The quick page always takes
            // the default folder with both shortcuts. The custom page reads its check boxes, and a
            // missing box counts as unchecked.
            if (savedPage_ == kQuickPage) {
                StartInstall(GetDefaultInstallDir(), true, true);
            } else if (savedPage_ == kCustomPage) {
                StartInstall(GetCustomInstallDir(),
                             createDSCb_ != nullptr && createDSCb_->isSelected(),
                             createQSCb_ != nullptr && createQSCb_->isSelected());
            }
            break;
        default:
            break;
    }
    // This runs after every answer, including a retry.
    installState_ = kBackAfterFailure;
    selectPage(savedPage_);
}

void CMainWnd::OnInstallSucceeded() {
    // The job wrote the records when the package reported success; what is left is the window's.
    if (job_->startupStyle() == 1) {
        LaunchProduct();
    }
    // A delay of zero means that timer is never set.
    if (job_->topShowDelayMs() != 0) {
        setTimer(*root(), kTopShowTimerId, job_->topShowDelayMs());
    }
    if (job_->finishCloseDelayMs() != 0) {
        setTimer(*root(), kFinishCloseTimerId, job_->finishCloseDelayMs());
    }
}

void CMainWnd::onTimer(const SkinUI::Notification& notification) {
    // Only timers raised on the root control are handled here.
    if (notification.sender == nullptr || notification.sender != root()) {
        return;
    }
    // Each timer is one-shot: it is killed on its first tick.
    if (notification.wParam == kTopShowTimerId) {
        bringToFront();
        killTimer(*root(), kTopShowTimerId);
    } else if (notification.wParam == kFinishCloseTimerId) {
        close(1);
        killTimer(*root(), kFinishCloseTimerId);
    }
}

// Both reports pass straight through to the job, which decides what they record.
void CMainWnd::ReportDownloadFailure(const PipelineEventRecord& record) {
    job_->ReportDownloadFailure(record);
}

void CMainWnd::ReportInstallFailure(const PipelineEventRecord& record, bool isDownload) {
    job_->ReportInstallFailure(record, isDownload);
}
