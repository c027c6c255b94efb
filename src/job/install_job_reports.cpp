/*
 * Builds the failure and milestone reports the job sends through trackTask. After a download
 * failure it probes whether the package folder can be written, how much space it has and the
 * network's state, then formats those facts with the failure's code and text into one reason line.
 * Install and checksum reports carry only the code and the text.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>

#include "job/event_values.h"
#include "job/install_job.h"
#include "platform/file_handles.h"
#include "platform/path.h"
#include "utils/log.h"
#include "utils/system_probes.h"

namespace {

constexpr std::size_t kReasonChars = 200;
constexpr double kBytesPerGb = 1073741824.0;
constexpr wchar_t kReadable[] = L"可读";
constexpr wchar_t kNoPermission[] = L"无权限";

// Whether the package's folder takes new files: the old package is removed, a fresh file created
// and removed again.
bool packageFolderWritable(const std::wstring& packagePath) {
    const std::string path = platform::nativePath(packagePath);
    // fileExists is true for a folder too, and unlinking a folder fails, so a folder at the
    // package path counts as not writable.
    if (platform::fileExists(packagePath) && unlink(path.c_str()) != 0) {
        return false;
    }
    constexpr mode_t kNewFileMode = 0644;
    platform::UniqueFd file(
        open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, kNewFileMode));
    if (!file) {
        return false;
    }
    // Closed before the unlink; the empty file is removed again so that the test leaves nothing
    // behind.
    file.reset();
    unlink(path.c_str());
    return true;
}

}  // namespace

void InstallJob::ReportDownloaderStarted() {
    // Reported once per job, however many DL_CODE_START events arrive.
    if (!reportedStart_) {
        reportedStart_ = true;
        trackTask(L"下载器启动", L"", 0);
    }
}

void InstallJob::OnInstallSucceeded() {
    Utils::WriteInstallRecords(records_);
    Utils::WriteInstallInfo(records_);
}

void InstallJob::ReportDownloadFailure(const JobEvent& event) {
    reportDownloadFailure(event, probeAfterDownloadFailure(int32Of(event.value)));
}

DownloadFailureFacts InstallJob::probeAfterDownloadFailure(std::int32_t code) {
    const std::wstring packagePath = pipeline_->GetPackagePath();
    DownloadFailureFacts facts;
    facts.code = code;
    facts.checksumMismatches = checksumMismatches_;
    facts.folderWritable = packageFolderWritable(packagePath);
    // Free space is asked of the package's parent folder, which exists even when the package file
    // does not.
    facts.freeBytes = services_.freeBytes(platform::parentFolder(packagePath));
    facts.networkState = Utils::CheckNetwork(services_.networkProbe);
    return facts;
}

void InstallJob::reportDownloadFailure(const JobEvent& event, const DownloadFailureFacts& facts) {
    // Unknown free space reads as 0 GB; 1610612736 bytes print as 1.50G.
    const double freeGb = static_cast<double>(facts.freeBytes.value_or(0)) / kBytesPerGb;
    const std::wstring reason = Utils::FormatText(
        kReasonChars,
        L"1.code=%ld；2.msg=%s；3.缓存磁盘容量=%.2fG；4.缓存读写权限=%s；5.服务器连接状态code=%d",
        facts.code, event.text, freeGb, facts.folderWritable ? kReadable : kNoPermission,
        static_cast<std::int32_t>(facts.networkState));
    trackTask(L"下载失败原因", reason, 0);
}

void InstallJob::ReportInstallFailure(const JobEvent& event, bool isDownload) {
    const std::wstring reason =
        Utils::FormatText(kReasonChars, L":1.code=%ld；2.msg=%s", int32Of(event.value), event.text);
    trackTask(isDownload ? L"下载失败原因" : L"安装失败原因", reason, 0);
}
