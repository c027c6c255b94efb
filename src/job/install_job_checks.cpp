#include <cstdint>
#include <utility>

#include "job/install_job.h"
#include "platform/path.h"
#include "settings/installer_settings.h"
#include "utils/system_probes.h"

namespace {

constexpr wchar_t kUninstallCompanionName[] = L"BrivanoPhotoEditor_un_asa.exe";
constexpr wchar_t kNetworkCheckThreadName[] = L"ABDEF";
constexpr wchar_t kInvalidFolderText[] = L"无效路径";
constexpr wchar_t kLowSpaceText[] = L"当前磁盘剩余空间低于1GB，请修改安装路径";
constexpr wchar_t kPoorNetworkText[] = L"当前网络环境较差，请在网络通畅时进行安装";
constexpr double kBytesPerGb = 1073741824.0;
constexpr double kMinFreeGb = 1.0;
// The network state travels in the high half of the probe's answer; 0 means internet access.
constexpr unsigned kNetworkStateShift = 16;

}  // namespace

JobNotice InstallJob::runningNotice(JobNotice::Kind kind) {
    return JobNotice{kind, L"安装程序检测到Brivano\r\n正在运行，请退出程序后再安装", kTipCaption};
}

std::optional<JobRefusal> InstallJob::CheckProductRuns() const {
    if (Utils::FindProcessId(kProductExeName) != 0) {
        return JobRefusal{runningNotice(JobNotice::Kind::ProductRunning), true};
    }
    return std::nullopt;
}

std::optional<JobRefusal> InstallJob::CheckNothingRuns() const {
    // The companion is the older version's uninstaller at work: only a start that found that
    // version gives up.
    if (Utils::FindProcessId(kUninstallCompanionName) != 0) {
        return JobRefusal{runningNotice(JobNotice::Kind::ProductRunning), existingInstall_};
    }
    return CheckProductRuns();
}

std::optional<JobNotice> InstallJob::PrepareFolder(const std::wstring& folder) {
    // A relative folder would land wherever the installer happened to be started and be recorded
    // that way, so only a folder from the root is one the user can be told about.
    if (!platform::isAbsolutePath(folder) || !Utils::CreateDirectoryTree(folder)) {
        return JobNotice{JobNotice::Kind::InvalidFolder, kInvalidFolderText, kTipCaption};
    }
    const double freeGb =
        static_cast<double>(services_.freeBytes(folder).value_or(0)) / kBytesPerGb;
    if (freeGb < kMinFreeGb) {
        return JobNotice{JobNotice::Kind::LowDiskSpace, kLowSpaceText, kTipCaption};
    }
    return std::nullopt;
}

bool InstallJob::StartNetworkCheck(std::function<void(std::uint32_t answer)> deliver) {
    if (!g_settings.IsCheckNet) {
        return false;
    }
    // The probe may take a while; it runs on a worker that knows nothing of the owner but how to
    // hand it the answer.
    networkCheck_.reset();
    networkCheck_ = std::make_unique<Utils::Thread>(
        nullptr, kNetworkCheckThreadName,
        [deliver = std::move(deliver), probe = services_.networkProbe](void*) {
            deliver(Utils::CheckNetwork(probe));
        });
    networkCheck_->Resume();
    return true;
}

std::optional<JobNotice> InstallJob::OnNetworkChecked(std::uint32_t answer) const {
    if ((answer >> kNetworkStateShift) != 0) {
        return JobNotice{JobNotice::Kind::PoorNetwork, kPoorNetworkText, kTipCaption};
    }
    return std::nullopt;
}
