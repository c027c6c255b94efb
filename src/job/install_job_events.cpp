/*
 * Turns each pipeline event into the job's next state and a JobStep for its owner. Download events
 * set the Downloading phase and fill the first share of the bar, install events set Installing and
 * fill the rest, and the package's own events record paths, start options and delays for later
 * use. A failure in either stage is reported and returns a Failed step with a notice, and success
 * writes the install records.
 */
#include <algorithm>
#include <cstdint>

#include "install/install_codes.h"
#include "job/event_values.h"
#include "job/install_job.h"
#include "settings/installer_settings.h"

namespace {

constexpr double kInstallStep = 0.15;
constexpr double kInstallCeiling = 0.95;
constexpr int kProgressResetThreshold = 70;
constexpr int kPercentMax = 100;
constexpr wchar_t kInstallFailedText[] = L"安装失败";
constexpr wchar_t kMessageCaption[] = L"消息";

}  // namespace

JobStep InstallJob::OnPipelineEvent(const JobEvent& event) {
    // DownloadScale is the share of the bar given to the download; installing fills the remaining
    // 1 - scale above it.
    const double scale = g_settings.DownloadScale;
    switch (event.code) {
        case DL_CODE_START:
            ReportDownloaderStarted();
            phase_ = Phase::Downloading;
            downloadStartMs_ = services_.nowMs();
            downloadStarted_ = true;
            trackTask(L"开始下载大包", L"", 0);
            break;
        case DL_CODE_PROGRESS:
            // Download progress fills only the first share: with scale 0.6, a value of 0.5 puts
            // the bar at 0.3.
            return progressTo(event.value * scale);
        case DL_CODE_SUCCESS:
            trackTask(L"大包下载完毕", L"", static_cast<float>(secondsSinceDownloadStarted()));
            break;
        case DL_CODE_FAIL:
            return onDownloadFailed(event);
        case DL_CODE_REPORT:
            // Mismatches are counted so that the facts of a later download failure carry how many
            // there were.
            if (isChecksumMismatchReport(event.text)) {
                ++checksumMismatches_;
            }
            // True files this report under the download failure's task name rather than the
            // install's.
            ReportInstallFailure(event, true);
            break;
        case IST_CODE_START:
            phase_ = Phase::Installing;
            // The package may look for set.ini while it runs.
            Utils::WriteInstallInfo(records_);
            break;
        case IST_CODE_PROGRESS:
            // Each progress event advances the estimate by 0.15, capped at 0.95, and a higher
            // value from the package wins: from 0.30, a value of 0.5 gives 0.5 and a value of 0.2
            // gives 0.45.
            installFraction_ = std::min(installFraction_ + kInstallStep, kInstallCeiling);
            if (event.value > installFraction_) {
                installFraction_ = event.value;
            }
            // With scale 0.6 and a fraction of 0.45, the bar stands at 0.4 * 0.45 + 0.6 = 0.78.
            return progressTo((1 - scale) * installFraction_ + scale);
        case INSTALL_SUCCESS:
            trackTask(L"安装成功", L"", 0);
            phase_ = Phase::Succeeded;
            // The bar is set full directly, whatever the last progress event left.
            percent_ = kPercentMax;
            OnInstallSucceeded();
            return JobStep{JobStep::Kind::Succeeded, {}, false};
        case IST_CODE_FAIL:
            return onInstallFailed(event);
        case IST_CODE_INST_PATH:
            // The package knows best where it installed: the records name that folder.
            records_.installDir = event.text;
            break;
        case IST_CODE_EXE_PATH:
            productExePath_ = event.text;
            break;
        case IST_CODE_UNINST_EP:
            records_.uninstallerPath = event.text;
            break;
        case IST_CODE_START_URL:
            startUrl_ = event.text;
            break;
        case IST_CODE_STARTUP_STYLE:
            startupStyle_ = int32Of(event.value);
            break;
        case IST_CODE_TOP_SHOW_DETENTION:
            topShowDelayMs_ = delayMsOf(event.value);
            break;
        case IST_CODE_FINISH_CLOSE_DETENTION:
            finishCloseDelayMs_ = delayMsOf(event.value);
            break;
        case IST_CODE_MESSAGE:
            return JobStep{JobStep::Kind::Message,
                           {JobNotice::Kind::PackageMessage, event.text, kMessageCaption},
                           false};
        case UNIST_CODE_PROGRESS:
            phase_ = Phase::Uninstalling;
            break;
        case UNIST_CODE_FAIL:
        case UNIST_CODE_ERROR:
            phase_ = Phase::Failed;
            // The notice reuses the running-product text, under the UninstallFailed kind.
            return JobStep{JobStep::Kind::Failed, runningNotice(JobNotice::Kind::UninstallFailed),
                           false};
        default:
            break;
    }
    // Events that only change recorded state, and unknown codes, give a default JobStep.
    return {};
}

JobStep InstallJob::progressTo(double fractionOfBar) {
    percent_ = percentOf(fractionOfBar);
    return JobStep{JobStep::Kind::Progress, {}, false};
}

JobStep InstallJob::onDownloadFailed(const JobEvent& event) {
    // The facts are probed once and serve both the report and the cause, whose text also shows the
    // free bytes.
    const DownloadFailureFacts facts = probeAfterDownloadFailure(int32Of(event.value));
    reportDownloadFailure(event, facts);
    downloadFailureCause_ = classifyDownloadFailure(facts);
    phase_ = Phase::Failed;
    return JobStep{JobStep::Kind::Failed,
                   {JobNotice::Kind::DownloadFailed,
                    downloadFailureText(downloadFailureCause_, facts.freeBytes), kTipCaption},
                   false};
}

JobStep InstallJob::onInstallFailed(const JobEvent& event) {
    ReportInstallFailure(event, false);
    phase_ = Phase::Failed;
    JobStep step{JobStep::Kind::Failed,
                 {JobNotice::Kind::InstallFailed,
                  event.text.empty() ? std::wstring(kInstallFailedText) : event.text, kTipCaption},
                 false};
    // A bar that had reached 70 starts the next attempt from 0; one below it stays as it was.
    if (percent_ >= kProgressResetThreshold) {
        percent_ = 0;
        step.progressReset = true;
    }
    return step;
}
