/*
 * Starts an install after the job's checks, in this order: that nothing runs, that the folder can
 * be used, then configuration and an optional network check. Each path ends by sending an
 * "install" notice to the root, whose ok flag BeginInstall receives. The network answer comes back
 * from the worker as a posted "checknet" notification.
 */
#include <cstdint>

#include "settings/installer_settings.h"
#include "toolkit/tab_layout.h"
#include "ui/main_wnd.h"
#include "ui/message_box_wnd.h"
#include "usage/app_usage.h"

bool CMainWnd::StartInstall(const std::wstring& folder, bool desktopShortcut, bool quickLaunch) {
    // A refusal returns before the button is disabled or the attempt is counted.
    if (const std::optional<JobRefusal> refusal = job_->CheckNothingRuns()) {
        showNotice(refusal->notice);
        if (refusal->closesInstaller) {
            close(1);
        }
        return false;
    }
    // The custom install button stays disabled until BeginInstall enables it again.
    if (customeInstallBtn_ != nullptr) {
        customeInstallBtn_->setEnabled(false);
    }
    ++attempts_;

    if (const std::optional<JobNotice> notice = job_->PrepareFolder(folder)) {
        showNotice(*notice);
        // The failed notice is sent with ok false; BeginInstall then only enables the button
        // again.
        sendInstall(false, false);
        return false;
    }
    job_->Configure(folder, desktopShortcut, quickLaunch);

    // The answer of the network check is posted to the window; the worker knows nothing else of
    // it.
    const SkinUI::WindowHandle window = handle();
    SkinUI::Control* const sender = root();
    SkinUI::Host& windowHost = host();
    const bool checking =
        job_->StartNetworkCheck([window, sender, &windowHost](std::uint32_t answer) {
            window.postNotification(
                SkinUI::Notification{L"checknet", sender, windowHost.nowMs(), answer, 0});
        });
    // When no check was started, the install goes ahead at once with ok true, sent asynchronously.
    if (!checking) {
        sendInstall(true, true);
    }
    return true;
}

void CMainWnd::onCheckNet(std::uint32_t networkState) {
    const std::optional<JobNotice> notice = job_->OnNetworkChecked(networkState);
    if (notice) {
        showNotice(*notice);
    }
    // The install proceeds only when the job raised no notice about the network.
    sendInstall(!notice, false);
}

void CMainWnd::BeginInstall(bool ok) {
    // A second "install" queued by a quick second click must not start the running job again.
    if (ok && selectedPage() != kInstallingPage) {
        // savedPage_ is the page that the failure paths later return to.
        savedPage_ = selectedPage();
        selectPage(kInstallingPage);
        AppUsageTrackInstallingView(AppUsageExtras{{L"AB", g_settings.AbValue}});
        job_->Start();
    }
    if (customeInstallBtn_ != nullptr) {
        customeInstallBtn_->setEnabled(true);
    }
}

void CMainWnd::sendInstall(bool ok, bool async) {
    sendNotify(root(), L"install", ok ? 1 : 0, 0, async);
}
