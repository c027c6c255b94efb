#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "job/install_job.h"
#include "ui/main_wnd_services.h"
#include "ui/pipeline_event.h"
#include "ui/skin_frame.h"
#include "utils/install_records.h"

namespace SkinUI {
class CheckBox;
class Control;
class Edit;
class Label;
class Progress;
class TabLayout;
}  // namespace SkinUI

// The installer's window: four pages (quick install, custom install, installing, finished), the
// prompts, the clicks and the product's launch. It owns the install job, which makes the job's
// decisions (checks, pipeline, records, reports); the window shows them and carries the
// pipeline's events over to its own thread for the job.
class CMainWnd : public CSkinFrame {
public:
    static constexpr wchar_t kTitle[] = L"Brivano";

    enum Page : int { kQuickPage = 0, kCustomPage = 1, kInstallingPage = 2, kFinishedPage = 3 };
    enum InstallState : std::int32_t { kInitial = 1, kBackAfterFailure = 2, kFinished = 3 };

    // Root-control timers started when the installation succeeded.
    static constexpr std::uint32_t kTopShowTimerId = 10;
    static constexpr std::uint32_t kFinishCloseTimerId = 11;

    explicit CMainWnd(SkinUI::Host& host, MainWndServices services = {});
    ~CMainWnd() override;

    bool StartInstall(const std::wstring& folder, bool desktopShortcut, bool quickLaunch);
    void BeginInstall(bool ok);
    std::wstring GetDefaultInstallDir();
    std::wstring GetCustomInstallDir();
    void LaunchProduct();
    void OnInstallSucceeded();
    void ReportDownloadFailure(const PipelineEventRecord& record);
    void ReportInstallFailure(const PipelineEventRecord& record, bool isDownload);

    // What the job has learned so far, for the process entry and for tests; valid once
    // createFrame has made the job.
    const std::wstring& productExePath() const { return job_->productExePath(); }
    const std::wstring& startUrl() const { return job_->startUrl(); }
    std::int32_t startupStyle() const { return job_->startupStyle(); }
    const Utils::InstallRecordPaths& installRecords() const { return job_->installRecords(); }
    const InstallJob& job() const { return *job_; }
    std::int32_t installState() const { return installState_; }

protected:
    void onInit() override;
    void notify(const SkinUI::Notification& notification) override;
    std::unique_ptr<SkinUI::Control> createControl(std::wstring_view elementName) override;
    bool handleMessage(SkinUI::Message& message) override;

    // Called for every pipeline event, on the window thread.
    virtual void OnPipelineEvent(const PipelineEventRecord& record);

private:
    void findControls();
    void giveProductName(SkinUI::Label* label);
    void handleExistingInstall();
    void onClick(const SkinUI::Notification& notification);
    void onSelectionChanged(const SkinUI::Notification& notification);
    void onPageChanged();
    void onCheckNet(std::uint32_t networkState);
    void onTimer(const SkinUI::Notification& notification);
    void sendInstall(bool ok, bool async);
    void showProgress();
    void showFinished();
    void onFailed(const JobStep& step);
    void startOver(const JobNotice& notice);
    void showNotice(const JobNotice& notice);
    void trackClick(const std::wstring& name) const;
    bool shellOpen(const std::wstring& target, const std::wstring& workingFolder,
                   platform::ShowCommand show) const;
    int selectedPage() const;
    void selectPage(int page);

    MainWndServices services_;

    SkinUI::TabLayout* mainTabLt_ = nullptr;
    SkinUI::TabLayout* titleTabLt_ = nullptr;
    SkinUI::Control* defaultInstallBtn_ = nullptr;
    SkinUI::Control* customeInstallBtn_ = nullptr;
    SkinUI::Control* customeBtn_ = nullptr;
    SkinUI::CheckBox* treatyBtn_ = nullptr;
    SkinUI::Control* backBtn_ = nullptr;
    SkinUI::Control* openProduceBtn_ = nullptr;
    SkinUI::CheckBox* treatyCb_ = nullptr;
    SkinUI::Control* chDirBtn_ = nullptr;
    SkinUI::Edit* installDirEdit_ = nullptr;
    SkinUI::Label* progressLb_ = nullptr;
    SkinUI::Control* titleGrpCtn_ = nullptr;
    SkinUI::Control* winCtn_ = nullptr;
    SkinUI::CheckBox* createDSCb_ = nullptr;
    SkinUI::CheckBox* createQSCb_ = nullptr;
    SkinUI::Control* progressAnLb_ = nullptr;
    SkinUI::Control* finishedLbl_ = nullptr;
    SkinUI::Label* softNameLbl_ = nullptr;
    SkinUI::Control* installLogo_ = nullptr;
    SkinUI::Control* tipLbl_ = nullptr;
    SkinUI::Progress* installPrg_ = nullptr;

    // Made at initialisation, when the window has a queue for the pipeline's events.
    std::unique_ptr<InstallJob> job_;
    int savedPage_ = kQuickPage;
    std::int32_t installState_ = kInitial;
    std::int32_t attempts_ = 0;
};
