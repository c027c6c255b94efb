/*
 * Drives the installer's main window: a main page selector with quick, custom, installing and
 * finished pages, a title strip that follows it, and an install job. The job's worker callbacks
 * reach the UI only as posted WM_PIPELINE_EVENT records. onInit() looks up the named controls
 * once; any may be missing, so their uses check for null. It then creates the job, fills in the
 * default folder and deals with an existing install. notify() splits clicks, checkbox changes and
 * page switches by type, and handleMessage() refuses close requests while installing.
 */
#include "ui/main_wnd.h"

#include <utility>

#include "platform/path.h"
#include "settings/installer_settings.h"
#include "toolkit/check_box.h"
#include "toolkit/edit.h"
#include "toolkit/label.h"
#include "toolkit/progress.h"
#include "toolkit/tab_layout.h"
#include "ui/message_box_wnd.h"
#include "ui/sequence_control_factory.h"
#include "ui/sequence_label.h"
#include "usage/app_usage.h"

// The two levels make a macro argument expand before L is pasted onto it; pasting directly would
// prefix the macro's name instead.
#define BRIVANO_WIDEN_(text) L##text
#define BRIVANO_WIDEN(text) BRIVANO_WIDEN_(text)

namespace {

constexpr wchar_t kProductName[] = L"Brivano";
constexpr wchar_t kProductFolderName[] = L"BrivanoPhotoEditor";
constexpr wchar_t kOpenVerb[] = L"open";
// Built at compile time from the web host macro, widened so it can join the wide literals.
constexpr wchar_t kTermsUrl[] = L"http://" BRIVANO_WIDEN(BRIVANO_WEB_HOST) L"/terms";
constexpr wchar_t kChooseFolderTitle[] = L"选择一个文件夹";
// The folder button ignores a chosen folder longer than this.
constexpr std::size_t kMaxPathChars = 260;
// A start page shorter than this cannot be a URL worth opening.
constexpr std::size_t kMinStartUrlChars = 6;

// Backgrounds of the pages and the title strip's page for each, by main page.
constexpr const wchar_t* kPageBackgrounds[] = {L"res\\mainWnd\\bg1.png", L"res\\mainWnd\\bg2.png",
                                               L"res\\mainWnd\\bg3.png", L"res\\mainWnd\\bg4.png"};
constexpr int kTitlePageWithBack = 1;
constexpr int kTitlePageFinished = 2;

}  // namespace

CMainWnd::CMainWnd(SkinUI::Host& host, MainWndServices services)
    : CSkinFrame(host, skinFrameParams(L"MainWnd.xml")), services_(std::move(services)) {
    setTitle(kTitle);
}

CMainWnd::~CMainWnd() {
    // The job's network check and pipeline workers post to this window: they end before the
    // controls they name go away.
    job_.reset();
}

// Runs inside create() with the tree already built, so the lookups find their controls. The job's
// callback captures a copy of the window handle, not this, and turns a null text into an empty one
// before building the record. nowMs reads the same host clock that stamps notifications. The
// existing-install check comes last, after centring, so any prompt has a placed owner.
void CMainWnd::onInit() {
    CSkinFrame::onInit();
    findControls();
    giveProductName(softNameLbl_);
    for (const wchar_t* name : {L"bTitleLbl1", L"bTitleLbl2", L"bTitleLbl3"}) {
        giveProductName(findControl<SkinUI::Label>(name));
    }

    // The workers never touch the window: each event travels as a posted record, and one posted
    // after the window is gone is dropped with its record.
    const SkinUI::WindowHandle window = handle();
    JobServices jobServices = services_;
    jobServices.nowMs = [&windowHost = host()] { return windowHost.nowMs(); };
    job_ = std::make_unique<InstallJob>(
        [window](std::int32_t code, double value, const wchar_t* text) {
            window.postMessage(
                WM_PIPELINE_EVENT, 0, 0,
                std::make_unique<PipelineEventRecord>(code, value, text != nullptr ? text : L""));
        },
        std::move(jobServices));

    if (installDirEdit_ != nullptr) {
        installDirEdit_->setText(GetDefaultInstallDir());
    }
    centre();
    if (job_->existingInstall()) {
        handleExistingInstall();
    }
}

// The typed lookups use dynamic_cast, so a missing name or a control of another type leaves the
// pointer null.
void CMainWnd::findControls() {
    mainTabLt_ = findControl<SkinUI::TabLayout>(L"mainTabLt");
    titleTabLt_ = findControl<SkinUI::TabLayout>(L"titleTabLt");
    defaultInstallBtn_ = findControl(L"defaultInstallBtn");
    customeInstallBtn_ = findControl(L"customeInstallBtn");
    customeBtn_ = findControl(L"customeBtn");
    treatyBtn_ = findControl<SkinUI::CheckBox>(L"treatyBtn");
    backBtn_ = findControl(L"backBtn");
    openProduceBtn_ = findControl(L"openProduceBtn");
    treatyCb_ = findControl<SkinUI::CheckBox>(L"treatyCb");
    chDirBtn_ = findControl(L"chDirBtn");
    installDirEdit_ = findControl<SkinUI::Edit>(L"installDirEdit");
    progressLb_ = findControl<SkinUI::Label>(L"progressLb");
    titleGrpCtn_ = findControl(L"titleGrpCtn");
    winCtn_ = findControl(L"winCtn");
    createDSCb_ = findControl<SkinUI::CheckBox>(L"createDSCb");
    createQSCb_ = findControl<SkinUI::CheckBox>(L"createQSCb");
    progressAnLb_ = findControl(L"progressAnLb");
    finishedLbl_ = findControl(L"finishedLbl");
    softNameLbl_ = findControl<SkinUI::Label>(L"softNameLbl");
    installLogo_ = findControl(L"installLogo");
    tipLbl_ = findControl(L"tipLbl");
    installPrg_ = findControl<SkinUI::Progress>(L"installPrg");
}

// The width is fixed to the name as measured in the label's own font, so the label fits the text
// exactly.
void CMainWnd::giveProductName(SkinUI::Label* label) {
    if (label == nullptr) {
        return;
    }
    label->setFixedWidth(measureTextWidth(kProductName, label->font()));
    label->setText(kProductName);
}

// A refusal shows its notice and closes with 1. Otherwise the prompt has three outcomes: cancel
// opens the recorded product in its folder and closes, OK reinstalls into the recorded folder with
// both checkbox options on, and anything else closes.
void CMainWnd::handleExistingInstall() {
    if (const std::optional<JobRefusal> refusal = job_->CheckProductRuns()) {
        showNotice(refusal->notice);
        close(1);
        return;
    }
    const std::wstring& recordedFolder = job_->installRecords().recordedInstallPath;
    switch (ShowPrompt(*this, skinFrameParams(kInstalledPathTipWnd))) {
        case kPromptCancel:  // "打开软件"
            shellOpen(job_->UseRecordedProduct(), recordedFolder, platform::ShowCommand::Normal);
            close(1);
            break;
        case kPromptOk:  // "安装最新版本"
            StartInstall(recordedFolder, true, true);
            break;
        default:
            close(1);
            break;
    }
}

std::wstring CMainWnd::GetDefaultInstallDir() {
    return job_->GetDefaultInstallDir();
}

// The typed text is converted to platform separators and compared as a folder with the default. A
// match returns the default unchanged; any other folder gets kProductFolderName appended.
std::wstring CMainWnd::GetCustomInstallDir() {
    const std::wstring defaultFolder = GetDefaultInstallDir();
    const std::wstring typed = platform::toPlatformSeparators(
        installDirEdit_ != nullptr ? installDirEdit_->text() : std::wstring());
    if (platform::sameFolder(defaultFolder, typed)) {
        return defaultFolder;
    }
    // A chosen folder always gets the product's own folder, even when it already ends in it.
    return platform::joinPath(typed, kProductFolderName);
}

// The start page and the product launch independently: a missing executable still leaves the page
// opened, and a short start URL still lets the product start.
void CMainWnd::LaunchProduct() {
    if (job_->startUrl().size() >= kMinStartUrlChars) {
        shellOpen(job_->startUrl(), L"", platform::ShowCommand::Maximized);
    }
    if (platform::fileExists(job_->productExePath())) {
        // Lets the page open first, so that the product comes up in front of the browser.
        SkinUI::pumpMessages(host(), this);
        shellOpen(job_->productExePath(), L"", platform::ShowCommand::Normal);
    }
}

// "install" carries a flag in wParam, and "checknet" narrows wParam to 32 bits. Unknown types go
// to the frame.
void CMainWnd::notify(const SkinUI::Notification& notification) {
    const std::wstring& type = notification.type;
    if (type == L"click") {
        onClick(notification);
    } else if (type == L"selectchanged") {
        onSelectionChanged(notification);
    } else if (type == L"tabselect") {
        onPageChanged();
    } else if (type == L"install") {
        BeginInstall(notification.wParam != 0);
    } else if (type == L"checknet") {
        onCheckNet(static_cast<std::uint32_t>(notification.wParam));
    } else if (type == L"timer") {
        onTimer(notification);
    } else {
        CSkinFrame::notify(notification);
    }
}

// Senders are matched by pointer against the controls found at init. A missing control never
// matches, because a null sender returned above. The close button is handled before the frame's
// default, so it can ask before closing unless the install has finished.
void CMainWnd::onClick(const SkinUI::Notification& notification) {
    SkinUI::Control* sender = notification.sender;
    if (sender == nullptr) {
        return;
    }
    if (sender == defaultInstallBtn_) {
        trackClick(L"立即安装");
        // The default install needs the agreement box ticked; otherwise the tip is shown instead.
        if (treatyCb_ != nullptr && treatyCb_->isSelected()) {
            StartInstall(GetDefaultInstallDir(), true, true);
        } else if (tipLbl_ != nullptr) {
            tipLbl_->setVisible(true);
        }
    } else if (sender == customeBtn_) {
        trackClick(L"自定义安装");
        selectPage(kCustomPage);
        if (customeInstallBtn_ != nullptr) {
            customeInstallBtn_->setFocus();
        }
    } else if (sender == treatyBtn_) {
        shellOpen(kTermsUrl, L"", platform::ShowCommand::Maximized);
    } else if (sender == backBtn_) {
        selectPage(kQuickPage);
    } else if (sender == chDirBtn_) {
        const std::optional<std::wstring> folder = host().chooseFolder(
            this, kChooseFolderTitle,
            platform::toPlatformSeparators(installDirEdit_ != nullptr ? installDirEdit_->text()
                                                                      : std::wstring()));
        // A cancelled dialog or an over-long path leaves the edit as it was.
        if (folder && folder->size() <= kMaxPathChars && installDirEdit_ != nullptr) {
            installDirEdit_->setText(*folder);
        }
    } else if (sender == customeInstallBtn_) {
        trackClick(L"自定义安装_立即安装");
        StartInstall(GetCustomInstallDir(), createDSCb_ != nullptr && createDSCb_->isSelected(),
                     createQSCb_ != nullptr && createQSCb_->isSelected());
    } else if (sender == openProduceBtn_) {
        trackClick(L"立即体验");
        // Only startup style 2 launches the product; the window closes with 1 either way.
        if (job_->startupStyle() == 2) {
            LaunchProduct();
        }
        close(1);
    } else if (sender->name() == L"closebtn") {
        if (selectedPage() == kFinishedPage ||
            ShowPrompt(*this, skinFrameParams(kExitTipWnd)) == kPromptOk) {
            close(1);
        }
    } else {
        CSkinFrame::notify(notification);
    }
}

// Ticking the agreement box ticks the link, enables the custom button and hides the tip; unticking
// disables the custom button. Without the box, the link has nothing to mirror, so the handler does
// nothing.
void CMainWnd::onSelectionChanged(const SkinUI::Notification& notification) {
    if (treatyCb_ == nullptr) {
        return;
    }
    if (notification.sender == treatyCb_) {
        const bool agreed = treatyCb_->isSelected();
        if (treatyBtn_ != nullptr) {
            treatyBtn_->setSelected(agreed);
        }
        if (customeBtn_ != nullptr) {
            customeBtn_->setEnabled(agreed);
        }
        if (agreed && tipLbl_ != nullptr) {
            tipLbl_->setVisible(false);
        }
    } else if (notification.sender == treatyBtn_ && treatyBtn_ != nullptr) {
        // The link only opens the terms: its tick always mirrors the agreement box.
        treatyBtn_->setSelected(treatyCb_->isSelected(), false);
    }
}

// Pages outside kQuickPage..kFinishedPage are ignored, which also keeps the background index in
// range. Quick and custom pages select kTitlePageWithBack, and installing starts the progress
// animation. Any other page in range selects kTitlePageFinished, stops the progress animation and
// starts the finished one. The title group hides and the logo shows only while installing, and
// back shows only on the custom page.
void CMainWnd::onPageChanged() {
    const int page = selectedPage();
    if (page < kQuickPage || page > kFinishedPage) {
        return;
    }
    if (winCtn_ != nullptr) {
        winCtn_->setBkImage(kPageBackgrounds[page]);
        winCtn_->invalidate();
    }
    auto* animation =
        progressAnLb_ != nullptr ? dynamic_cast<SkinUI::CSequenceLabelUI*>(progressAnLb_) : nullptr;
    if (page == kQuickPage || page == kCustomPage) {
        if (titleTabLt_ != nullptr) {
            titleTabLt_->selectItem(kTitlePageWithBack);
        }
    } else if (page == kInstallingPage) {
        if (animation != nullptr) {
            animation->start();
        }
    } else {
        if (titleTabLt_ != nullptr) {
            titleTabLt_->selectItem(kTitlePageFinished);
        }
        if (animation != nullptr) {
            animation->stop();
        }
        if (auto* finished = dynamic_cast<SkinUI::CSequenceLabelUI*>(finishedLbl_)) {
            finished->start();
        }
    }
    if (titleGrpCtn_ != nullptr) {
        titleGrpCtn_->setVisible(page != kInstallingPage);
    }
    if (installLogo_ != nullptr) {
        installLogo_->setVisible(page == kInstallingPage);
    }
    if (backBtn_ != nullptr) {
        backBtn_->setVisible(page == kCustomPage);
    }
}

// Unknown elements go to the sequence control factory; an element it returns null for is rejected.
std::unique_ptr<SkinUI::Control> CMainWnd::createControl(std::wstring_view elementName) {
    return createSequenceControl(elementName);
}

// A pipeline message is consumed even without a PipelineEventRecord payload. WM_DOWNLOADER_STARTED
// returns false, so the base dispatch ignores it as an unhandled non-close. For a close request,
// false lets dispatchPosted() destroy the window with close()'s result.
bool CMainWnd::handleMessage(SkinUI::Message& message) {
    switch (message.id) {
        case WM_PIPELINE_EVENT:
            if (const auto* record =
                    dynamic_cast<const PipelineEventRecord*>(message.payload.get())) {
                OnPipelineEvent(*record);
            }
            return true;
        case WM_DOWNLOADER_STARTED:
            job_->ReportDownloaderStarted();
            return false;
        case SkinUI::kCloseMessage:
            // Leaving mid-installation would leave a half-installed product behind.
            return selectedPage() == kInstallingPage;
        default:
            return CSkinFrame::handleMessage(message);
    }
}

// Three notice kinds use the first message box layout; all others use the second.
void CMainWnd::showNotice(const JobNotice& notice) {
    const bool firstBox = notice.kind == JobNotice::Kind::ProductRunning ||
                          notice.kind == JobNotice::Kind::PackageMessage ||
                          notice.kind == JobNotice::Kind::UninstallFailed;
    ShowPrompt(*this, skinFrameParams(firstBox ? kMessageBox1Wnd : kMessageBox2Wnd), notice.text,
               notice.caption);
}

// Each tracked click carries the AB setting as an extra.
void CMainWnd::trackClick(const std::wstring& name) const {
    AppUsageTrackClick(name, AppUsageExtras{{L"AB", g_settings.AbValue}});
}

// Returns false, and calls nothing, when no shell-open service was supplied.
bool CMainWnd::shellOpen(const std::wstring& target, const std::wstring& workingFolder,
                         platform::ShowCommand show) const {
    return services_.shellOpen &&
           services_.shellOpen(platform::ShellOpenRequest{kOpenVerb, target, workingFolder, show});
}

// Without the main page selector, the window reports the quick page.
int CMainWnd::selectedPage() const {
    return mainTabLt_ != nullptr ? mainTabLt_->currentSel() : kQuickPage;
}

void CMainWnd::selectPage(int page) {
    if (mainTabLt_ != nullptr) {
        mainTabLt_->selectItem(page);
    }
}
