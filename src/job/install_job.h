#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "download/downloader.h"
#include "install/download_installer.h"
#include "job/download_failure_cause.h"
#include "job/job_event.h"
#include "job/job_services.h"
#include "utils/install_records.h"
#include "utils/thread.h"

// Something the owner tells the user, in the words and under the caption the installer uses.
struct JobNotice {
    enum class Kind {
        None,
        ProductRunning,   // the product or its uninstall companion runs
        InvalidFolder,    // the install folder cannot be created
        LowDiskSpace,     // less than 1 GB free at the install folder
        PoorNetwork,      // the network check found no internet access
        PackageMessage,   // the package asked for a message to be shown
        InstallFailed,    // the package run failed
        DownloadFailed,   // the download failed; the job's downloadFailureCause() says why
        UninstallFailed,  // the older version's uninstaller failed
    };
    Kind kind = Kind::None;
    std::wstring text;
    std::wstring caption;
};

// A start refused because a program of the product runs; closesInstaller says whether the
// installer gives up altogether.
struct JobRefusal {
    JobNotice notice;
    bool closesInstaller = false;
};

// What an event changed that the owner shows.
struct JobStep {
    enum class Kind {
        Nothing,
        Progress,   // percent() and ProgressText() have new values
        Message,    // notice: the package's message
        Succeeded,  // installed: records written, the owner finishes
        Failed,     // notice: the attempt ended in this failure
    };
    Kind kind = Kind::Nothing;
    JobNotice notice;
    // A failed installation took the progress back to 0 (it had reached 70).
    bool progressReset = false;
};

// The whole installation job without a window: the checks before a start, the pipeline that
// uninstalls, downloads and runs the package, what the package's events mean (progress, facts,
// the end of an attempt and its true cause), the analytics reports and the install records. Its
// owner (the main window, the silent installer, pipeline-run) shows what it decides.
//
// Everything here runs on the owner's thread. The pipeline's workers hand their events to the
// sink given at construction, on their own threads; the owner carries each one over to its
// thread (the window posts it to itself) and gives it to OnPipelineEvent.
class InstallJob {
public:
    // Started: handed to the pipeline, nothing heard from it yet.
    enum class Phase { Idle, Started, Uninstalling, Downloading, Installing, Succeeded, Failed };

    static constexpr wchar_t kProductExeName[] = L"BrivanoPhotoEditor.exe";
    static constexpr wchar_t kProgressResetText[] = L"正在安装中:0%，请稍候...";

    // Creates the pipeline and reads the install records of an earlier installation.
    explicit InstallJob(PipelineCallback eventSink, JobServices services = {});
    // Lets the network check end, then the pipeline's workers, before the sink they report to
    // may go.
    ~InstallJob();
    InstallJob(const InstallJob&) = delete;
    InstallJob& operator=(const InstallJob&) = delete;

    // The earlier installation's folder when its uninstall data file is still there; otherwise
    // the product's folder in the user's data folder (an administrator's) or among the programs.
    // Asks the accounts again each time, for the package runner's flags.
    std::wstring GetDefaultInstallDir();
    // Asks the accounts for the package runner's flags without choosing a folder.
    void RefreshAccountFlags();

    // Checks before a start, in their order: no program of the product runs (the product itself
    // is also asked about on its own, before an earlier installation is offered); the folder can
    // be created and has 1 GB free.
    std::optional<JobRefusal> CheckProductRuns() const;
    std::optional<JobRefusal> CheckNothingRuns() const;
    std::optional<JobNotice> PrepareFolder(const std::wstring& folder);

    // The next attempt goes into folder with these shortcuts. The older version's uninstaller
    // runs first: the recorded one unless its set.ini says not to, or the one given.
    void Configure(const std::wstring& folder, bool desktopShortcut, bool quickLaunch,
                   std::optional<std::wstring> oldUninstaller = std::nullopt);

    // With the network check switched on, asks the network on a worker and hands the answer to
    // deliver there; false (and nothing asked) when the check is off.
    bool StartNetworkCheck(std::function<void(std::uint32_t answer)> deliver);
    // What the answer means for the start: nothing, or the poor-network notice.
    std::optional<JobNotice> OnNetworkChecked(std::uint32_t answer) const;

    // Begins the configured attempt; returns at once.
    void Start();

    // Turns one pipeline event into state, reports and records.
    JobStep OnPipelineEvent(const JobEvent& event);

    // "下载器启动", once per run of the installer, whoever asks first.
    void ReportDownloaderStarted();
    // The records of a finished installation: registry values, set.ini and the analytics INI.
    void OnInstallSucceeded();
    // The analytics reports of a failure, with their diagnostic texts.
    void ReportDownloadFailure(const JobEvent& event);
    void ReportInstallFailure(const JobEvent& event, bool isDownload);

    // The installed product as the records name it, for a start that opens it instead.
    std::wstring UseRecordedProduct();

    Phase phase() const { return phase_; }
    bool existingInstall() const { return existingInstall_; }
    const Utils::InstallRecordPaths& installRecords() const { return records_; }
    std::wstring GetPackagePath() const { return pipeline_->GetPackagePath(); }

    // The bar's figure, 0 to 100, and the label's text for it: the given format when the label
    // brings one, else the installer's, which asks for patience once the download has taken
    // more than a minute.
    std::int32_t percent() const { return percent_; }
    std::wstring ProgressText(const std::wstring& labelFormat = {}) const;

    // What the package said about itself.
    const std::wstring& productExePath() const { return productExePath_; }
    const std::wstring& startUrl() const { return startUrl_; }
    std::int32_t startupStyle() const { return startupStyle_; }
    std::uint32_t topShowDelayMs() const { return topShowDelayMs_; }
    std::uint32_t finishCloseDelayMs() const { return finishCloseDelayMs_; }

    // Why the last download failed.
    DownloadFailureCause downloadFailureCause() const { return downloadFailureCause_; }

private:
    static constexpr wchar_t kTipCaption[] = L"温馨提示";

    // The running-product prompt's words, which a failed uninstallation shows as well.
    static JobNotice runningNotice(JobNotice::Kind kind);
    JobStep onDownloadFailed(const JobEvent& event);
    JobStep onInstallFailed(const JobEvent& event);
    JobStep progressTo(double fractionOfBar);
    DownloadFailureFacts probeAfterDownloadFailure(std::int32_t code);
    void reportDownloadFailure(const JobEvent& event, const DownloadFailureFacts& facts);
    double secondsSinceDownloadStarted() const;
    void trackTask(const std::wstring& name, const std::wstring& reason, float elapsed) const;

    JobServices services_;
    // The four paths the install records are read from and written with: recorded install and
    // uninstall paths, the folder being installed into (the package may name another), the new
    // uninstall data file.
    Utils::InstallRecordPaths records_;
    std::unique_ptr<CDownloadInstaller> pipeline_;
    std::unique_ptr<Utils::Thread> networkCheck_;

    Phase phase_ = Phase::Idle;
    bool existingInstall_ = false;
    bool consoleUserIsAdmin_ = false;
    bool processIsAdmin_ = false;
    bool reportedStart_ = false;

    std::wstring productExePath_;
    std::wstring startUrl_;
    std::int32_t startupStyle_ = 0;
    std::uint32_t topShowDelayMs_ = 3000;
    // -1 as the package would give it: the longest period, so the window stays.
    std::uint32_t finishCloseDelayMs_ = 0xFFFFFFFF;

    std::uint32_t downloadStartMs_ = 0;
    bool downloadStarted_ = false;
    double installFraction_ = 0.0;
    std::int32_t percent_ = 0;

    int checksumMismatches_ = 0;
    DownloadFailureCause downloadFailureCause_ = DownloadFailureCause::Network;
};
