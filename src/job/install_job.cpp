/*
 * Holds the window-free side of an installation. The constructor builds the download-and-install
 * pipeline with empty parameters and reads the earlier installation's records. Configure fills in
 * the pipeline's parameters from those records and from the account flags, and Start resets the
 * per-attempt counters before handing over to the pipeline. Configure passes whatever account
 * flags the last RefreshAccountFlags found, which are false until it has run.
 */
#include "job/install_job.h"

#include <utility>

#include "platform/environment.h"
#include "platform/path.h"
#include "settings/installer_settings.h"
#include "usage/app_usage.h"
#include "utils/log.h"
#include "utils/system_probes.h"

// Two levels of macro so that BRIVANO_WEB_HOST is expanded to its string literal before L is
// pasted onto it.
#define BRIVANO_WIDEN_(text) L##text
#define BRIVANO_WIDEN(text) BRIVANO_WIDEN_(text)

namespace {

constexpr wchar_t kProductFolderName[] = L"BrivanoPhotoEditor";
constexpr wchar_t kAppDataVendorFolder[] = L"pelta";
// The product's start page until the package names its own.
constexpr wchar_t kConverterUrl[] = L"http://" BRIVANO_WIDEN(BRIVANO_WEB_HOST) L"/converter";
constexpr std::size_t kMaxPathChars = 260;
constexpr wchar_t kProgressFormat[] = L"正在安装中:%d%%，请稍候...";
constexpr wchar_t kSlowProgressFormat[] = L"正在安装中:%d%%，请耐心等待...";
constexpr std::size_t kProgressTextChars = 250;
constexpr double kSlowDownloadSec = 60.0;
constexpr double kMsPerSec = 1000.0;

}  // namespace

InstallJob::InstallJob(PipelineCallback eventSink, JobServices services)
    : services_(std::move(services)), startUrl_(kConverterUrl) {
    // The parameters are empty for now; Configure supplies the real ones through SetParams before
    // Start.
    pipeline_ =
        std::make_unique<CDownloadInstaller>(std::move(eventSink), L"", L"", L"", true, true, true);
    Utils::ReadInstallRecords(records_);
    // An earlier installation counts as present whenever a recorded install path exists, even if
    // its uninstall data file is gone.
    existingInstall_ = !records_.recordedInstallPath.empty();
}

InstallJob::~InstallJob() {
    // The network check hands its answer to the owner; the pipeline's workers report to it.
    // Both end before the owner's sink may go.
    networkCheck_.reset();
    pipeline_.reset();
}

void InstallJob::RefreshAccountFlags() {
    std::wstring consoleUser;
    Utils::GetConsoleUserName(consoleUser);
    consoleUserIsAdmin_ = Utils::IsAdminUser(consoleUser);
    processIsAdmin_ = Utils::IsAdminGroupMember();
}

std::wstring InstallJob::GetDefaultInstallDir() {
    RefreshAccountFlags();
    if (!records_.recordedInstallPath.empty() &&
        platform::fileExists(records_.recordedUninstallPath)) {
        return records_.recordedInstallPath;
    }
    std::wstring base;
    if (consoleUserIsAdmin_ && processIsAdmin_) {
        const std::wstring appData = platform::dataHomeFolder();
        // The data folder is used only when its path is non-empty and at most 260 characters;
        // otherwise the programs folder becomes the base.
        if (!appData.empty() && appData.size() <= kMaxPathChars) {
            base = platform::joinPath(appData, kAppDataVendorFolder);
        }
    }
    if (base.empty()) {
        base = platform::programFilesFolder();
    }
    return platform::joinPath(base, kProductFolderName);
}

void InstallJob::Configure(const std::wstring& folder, bool desktopShortcut, bool quickLaunch,
                           std::optional<std::wstring> oldUninstaller) {
    records_.installDir = folder;
    // With no uninstaller given, an empty path is passed when overriding is disabled for this
    // folder.
    if (!oldUninstaller) {
        oldUninstaller = Utils::IsOverrideDisabled(folder, records_)
                             ? std::wstring()
                             : records_.recordedUninstallPath;
    }
    pipeline_->SetParams(g_settings.DownloadUrl, std::move(*oldUninstaller), folder,
                         desktopShortcut, quickLaunch, consoleUserIsAdmin_, processIsAdmin_);
}

void InstallJob::Start() {
    // These are reset here so that a Start after a failure does not carry the earlier attempt's
    // checksum count or failure cause into the new attempt.
    checksumMismatches_ = 0;
    downloadFailureCause_ = DownloadFailureCause::Network;
    phase_ = Phase::Started;
    pipeline_->Start();
}

std::wstring InstallJob::UseRecordedProduct() {
    productExePath_ = platform::joinPath(records_.recordedInstallPath, kProductExeName);
    return productExePath_;
}

std::wstring InstallJob::ProgressText(const std::wstring& labelFormat) const {
    // With no label format, a download running for 75 s gets the patience text; before the
    // download starts, the elapsed time reads 0, so the ordinary text is used.
    const wchar_t* format = !labelFormat.empty()                               ? labelFormat.c_str()
                            : secondsSinceDownloadStarted() > kSlowDownloadSec ? kSlowProgressFormat
                                                                               : kProgressFormat;
    return Utils::FormatText(kProgressTextChars, format, percent_);
}

double InstallJob::secondsSinceDownloadStarted() const {
    if (!downloadStarted_) {
        return 0.0;
    }
    // The elapsed milliseconds are divided by 1000, so 90,500 ms gives 90.5 s.
    return static_cast<double>(services_.nowMs() - downloadStartMs_) / kMsPerSec;
}

void InstallJob::trackTask(const std::wstring& name, const std::wstring& reason,
                           float elapsed) const {
    // Every task report carries the A/B setting's value as an extra field named AB.
    AppUsageTrackTask(name, reason, elapsed, AppUsageExtras{{L"AB", g_settings.AbValue}});
}
