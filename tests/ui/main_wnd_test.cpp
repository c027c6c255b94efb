#include "ui/main_wnd.h"

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <locale.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "collector/collector_server.h"
#include "demo_server/package_server.h"
#include "download/download_codes.h"
#include "install/install_codes.h"
#include "install/package_fixtures.h"
#include "platform/path.h"
#include "platform/text_encoding.h"
#include "settings/installer_settings.h"
#include "support/folder_cases.h"
#include "support/program_run.h"
#include "support/scoped_env.h"
#include "support/scoped_tmpfs.h"
#include "support/wait.h"
#include "toolkit/check_box.h"
#include "toolkit/edit.h"
#include "toolkit/headless_host.h"
#include "toolkit/progress.h"
#include "toolkit/tab_layout.h"
#include "ui/installer_environment.h"
#include "ui/message_box_wnd.h"
#include "ui/pipeline_event.h"
#include "usage/app_usage_lifecycle.h"
#include "utils/install_records.h"
#include "utils/system_probes.h"

namespace {

namespace fs = std::filesystem;
using job_test::RunningProgram;
using job_test::waitUntilNoProductRuns;
using SkinUI::HeadlessHost;
using ui_test::PromptAnswer;
using ui_test::PromptAnswerer;
using ui_test::SeenPrompt;

constexpr char kDemoPackage[] = BRIVANO_DEMO_PACKAGE_PATH;
constexpr char kPackageName[] = "__Package_BrivanoPhotoEditor.exe";
constexpr wchar_t kProductFolder[] = L"BrivanoPhotoEditor";
constexpr wchar_t kProductExe[] = L"BrivanoPhotoEditor.exe";
constexpr std::uint64_t kGigabyte = 1'073'741'824;
constexpr wchar_t kRunningText[] = L"安装程序检测到Brivano\r\n正在运行，请退出程序后再安装";
constexpr wchar_t kTipCaption[] = L"温馨提示";
constexpr wchar_t kLowSpaceText[] = L"当前磁盘剩余空间低于1GB，请修改安装路径";
constexpr wchar_t kPoorNetworkText[] = L"当前网络环境较差，请在网络通畅时进行安装";
constexpr wchar_t kInvalidPathText[] = L"无效路径";
// The download-failure prompt's own words, kept for a network failure.
constexpr wchar_t kLayoutNetworkText[] = L"当前网络环境较差，请在网络通畅时进行重试";
constexpr int kClosedResult = 1;

std::string utf8(const std::wstring& text) {
    return platform::utf8FromWide(text);
}

std::wstring wide(const fs::path& path) {
    return test_support::widePathOf(path);
}

std::wstring progressText(int percent) {
    return L"正在安装中:" + std::to_wstring(percent) + L"%，请稍候...";
}

bool isInside(const std::wstring& path, const fs::path& folder) {
    return path.starts_with(wide(folder) + L"/");
}

int page(const CMainWnd& window) {
    return window.findControl<SkinUI::TabLayout>(L"mainTabLt")->currentSel();
}

const SkinUI::Control& control(const CMainWnd& window, std::wstring_view name) {
    const SkinUI::Control* found = window.findControl(name);
    EXPECT_NE(found, nullptr) << utf8(std::wstring(name));
    static const SkinUI::Control kMissing;
    return found != nullptr ? *found : kMissing;
}

bool selected(const CMainWnd& window, std::wstring_view name) {
    const auto* box = window.findControl<SkinUI::CheckBox>(name);
    return box != nullptr && box->isSelected();
}

int barValue(const CMainWnd& window) {
    return window.findControl<SkinUI::Progress>(L"installPrg")->value();
}

void post(CMainWnd& window, std::int32_t code, double value = 0.0, std::wstring text = L"") {
    window.postMessage(WM_PIPELINE_EVENT, 0, 0,
                       std::make_unique<PipelineEventRecord>(code, value, std::move(text)));
}

// What each page shows around its content.
void expectPageDressing(const CMainWnd& window, int expectedPage) {
    static const wchar_t* const kBackgrounds[] = {
        LR"(res\mainWnd\bg1.png)", LR"(res\mainWnd\bg2.png)", LR"(res\mainWnd\bg3.png)",
        LR"(res\mainWnd\bg4.png)"};
    SCOPED_TRACE("page " + std::to_string(expectedPage));
    ASSERT_EQ(page(window), expectedPage);
    EXPECT_EQ(control(window, L"winCtn").bkImage(), kBackgrounds[expectedPage]);
    EXPECT_EQ(control(window, L"titleGrpCtn").isVisible(),
              expectedPage != CMainWnd::kInstallingPage);
    EXPECT_EQ(control(window, L"backBtn").isVisible(), expectedPage == CMainWnd::kCustomPage);
    if (expectedPage != CMainWnd::kInstallingPage) {
        EXPECT_EQ(window.findControl<SkinUI::TabLayout>(L"titleTabLt")->currentSel(),
                  expectedPage == CMainWnd::kFinishedPage ? 2 : 1);
    }
}

std::vector<std::wstring> layouts(const std::vector<SeenPrompt>& seen) {
    std::vector<std::wstring> names;
    for (const SeenPrompt& prompt : seen) {
        names.push_back(prompt.layout);
    }
    return names;
}

// The one prompt a step showed, under the tip caption.
void expectOnlyTip(const PromptAnswerer& answerer, const std::wstring& layout,
                   const std::wstring& text) {
    ASSERT_EQ(answerer.seen().size(), 1u);
    EXPECT_EQ(answerer.seen()[0].layout, layout);
    EXPECT_EQ(answerer.seen()[0].text, text);
    EXPECT_EQ(answerer.seen()[0].caption, kTipCaption);
}

// The main window on a machine of the test's own, with the desktop, the network and the disk
// answered by the test: nothing is ever opened, only recorded.
class MainWindowTest : public testing::Test {
protected:
    MainWndServices services() {
        MainWndServices given;
        given.shellOpen = [this](const platform::ShellOpenRequest& request) {
            opened_.push_back(request);
            return true;
        };
        given.networkProbe = [this] { return network_; };
        given.freeBytes = [this](const std::wstring& folder) {
            return diskAsItIs_ ? freeBytesOnDisk(folder) : freeBytes_;
        };
        return given;
    }

    // Created, centred and shown as the process entry does it.
    std::unique_ptr<CMainWnd> openWindow() {
        waitUntilNoProductRuns();
        auto window = std::make_unique<CMainWnd>(host_, services());
        EXPECT_TRUE(window->createFrame());
        window->centre();
        window->show();
        return window;
    }

    // Runs the window's loop until `done` holds, the window is gone, or nothing arrived within
    // the host's stall limit.
    bool runUntil(const CMainWnd& window, const std::function<bool()>& done) {
        host_.runLoop([&] { return window.isAlive() && !done(); });
        return done();
    }

    // An earlier installation in the records: the folder, with the given program as its
    // uninstall data file.
    fs::path recordInstallation(const std::string& uninstallerFixture) {
        const fs::path folder = env_.path() / "Old Brivano";
        fs::create_directories(folder);
        fs::copy_file(test_support::pathOf(test_support::packageFixture(uninstallerFixture)),
                      folder / "uninst.ep", fs::copy_options::overwrite_existing);
        Utils::InstallRecordPaths paths;
        paths.installDir = wide(folder);
        paths.uninstallerPath = wide(folder / "uninst.ep");
        Utils::WriteInstallRecords(paths);
        return folder;
    }

    // Empties the registry store, where the records are.
    void forgetInstallations() {
        fs::remove_all(env_.path() / "home/.config");
        fs::create_directories(env_.path() / "home/.config");
    }

    static Utils::InstallRecordPaths recorded() {
        Utils::InstallRecordPaths paths;
        Utils::ReadInstallRecords(paths);
        return paths;
    }

    ui_test::InstallerEnvironment env_;
    HeadlessHost host_;
    std::vector<platform::ShellOpenRequest> opened_;
    std::optional<platform::NetworkState> network_ =
        platform::NetworkState{platform::kConnectivityIpv4Internet, true};
    std::optional<std::uint64_t> freeBytes_ = 100 * kGigabyte;
    // The disk's own figure instead of freeBytes_: for a disk that fills up during the download.
    bool diskAsItIs_ = false;
};

// The demo package behind a loopback package server, for the installations that run the whole
// pipeline.
class MainWindowInstallTest : public MainWindowTest {
protected:
    void SetUp() override {
        const std::string packageFile = env_.temp().file(kPackageName);
        const test_support::ChildRun written =
            test_support::runProgram(kDemoPackage, {"--write=" + packageFile});
        ASSERT_EQ(written.exitCode(), 0) << written.output;
        ASSERT_TRUE(server_.start());
        const std::string path = server_.addDiskFile(kPackageName, packageFile);
        ASSERT_FALSE(path.empty());
        server_.setPackage(path);
        g_settings.SetDownloadUrl(platform::wideFromUtf8(server_.url("/software/327")));
    }

    // Clicks the install button of the page and waits for the installing page and then for the
    // finished one; close requests in between are ignored.
    void installFrom(CMainWnd& window, const wchar_t* button) {
        ASSERT_TRUE(host_.click(window, button));
        host_.dispatchPending();
        expectPageDressing(window, CMainWnd::kInstallingPage);
        window.close(kClosedResult);
        host_.dispatchPending();
        EXPECT_TRUE(window.isAlive()) << "a close request while installing";
        EXPECT_FALSE(host_.click(window, L"closebtn"));
        ASSERT_TRUE(runUntil(window, [&] { return page(window) == CMainWnd::kFinishedPage; }))
            << "stalled: " << host_.stalled();
        expectPageDressing(window, CMainWnd::kFinishedPage);
        EXPECT_EQ(barValue(window), 100);
        EXPECT_EQ(window.installState(), CMainWnd::kFinished);
    }

    // The product, its uninstall data file and set.ini in the folder, the package gone, and the
    // folder in the records.
    void expectInstalledIn(const fs::path& folder) {
        EXPECT_TRUE(fs::exists(folder / platform::nativePath(kProductExe))) << folder;
        EXPECT_TRUE(fs::exists(folder / "uninst.ep"));
        EXPECT_TRUE(fs::exists(folder / "set.ini"));
        EXPECT_FALSE(fs::exists(folder / kPackageName));
        const Utils::InstallRecordPaths paths = recorded();
        EXPECT_EQ(paths.recordedInstallPath, wide(folder));
        EXPECT_EQ(paths.recordedUninstallPath, wide(folder / "uninst.ep"));
    }

    demo_server::PackageServer server_;
};

// The agreement tick: unticked, the quick install button only shows the bubble and the custom
// install link is disabled; the licence link opens the terms and always mirrors the tick.
TEST_F(MainWindowTest, AgreementTickGovernsTheInstallButtons) {
    const auto window = openWindow();
    EXPECT_EQ(page(*window), CMainWnd::kQuickPage);
    EXPECT_EQ(control(*window, L"winCtn").bkImage(), LR"(res\mainWnd\bg1.png)");
    EXPECT_TRUE(selected(*window, L"treatyCb"));
    EXPECT_TRUE(selected(*window, L"treatyBtn"));
    EXPECT_TRUE(control(*window, L"customeBtn").isEnabled());
    EXPECT_FALSE(control(*window, L"tipLbl").isVisible());

    ASSERT_TRUE(host_.click(*window, L"treatyCb"));
    EXPECT_FALSE(selected(*window, L"treatyCb"));
    EXPECT_FALSE(selected(*window, L"treatyBtn"));
    EXPECT_FALSE(control(*window, L"customeBtn").isEnabled());
    ASSERT_TRUE(host_.click(*window, L"defaultInstallBtn"));
    host_.dispatchPending();
    EXPECT_TRUE(control(*window, L"tipLbl").isVisible());
    EXPECT_EQ(page(*window), CMainWnd::kQuickPage);
    host_.click(*window, L"customeBtn");
    host_.dispatchPending();
    EXPECT_EQ(page(*window), CMainWnd::kQuickPage);

    ASSERT_TRUE(host_.click(*window, L"treatyBtn"));
    EXPECT_FALSE(selected(*window, L"treatyBtn")) << "the link does not agree";
    ASSERT_EQ(opened_.size(), 1u);
    EXPECT_EQ(opened_[0].verb, L"open");
    EXPECT_TRUE(opened_[0].target.ends_with(L"/terms")) << utf8(opened_[0].target);
    EXPECT_EQ(opened_[0].show, platform::ShowCommand::Maximized);

    ASSERT_TRUE(host_.click(*window, L"treatyCb"));
    EXPECT_TRUE(selected(*window, L"treatyBtn"));
    EXPECT_TRUE(control(*window, L"customeBtn").isEnabled());
    EXPECT_FALSE(control(*window, L"tipLbl").isVisible());
    ASSERT_TRUE(host_.click(*window, L"treatyBtn"));
    EXPECT_TRUE(selected(*window, L"treatyBtn")) << "the link does not withdraw the agreement";
    EXPECT_TRUE(selected(*window, L"treatyCb"));

    ASSERT_TRUE(host_.click(*window, L"customeBtn"));
    expectPageDressing(*window, CMainWnd::kCustomPage);
    EXPECT_TRUE(control(*window, L"customeInstallBtn").isFocused());
    ASSERT_TRUE(host_.click(*window, L"backBtn"));
    expectPageDressing(*window, CMainWnd::kQuickPage);
    EXPECT_FALSE(fs::exists(test_support::pathOf(window->GetDefaultInstallDir())))
        << "nothing was installed";
    EXPECT_FALSE(host_.stalled());
}

// The default folder lies in the user's own folders; a folder typed or chosen gets the product
// folder appended, with backslashes turned into the platform separator, unless it is the
// default folder itself.
TEST_F(MainWindowTest, CustomFolderGetsTheProductFolderAppended) {
    const auto window = openWindow();
    const std::wstring defaultDir = window->GetDefaultInstallDir();
    EXPECT_TRUE(isInside(defaultDir, env_.path())) << utf8(defaultDir);
    EXPECT_TRUE(defaultDir.ends_with(std::wstring(L"/") + kProductFolder)) << utf8(defaultDir);
    EXPECT_EQ(control(*window, L"installDirEdit").text(), defaultDir);
    EXPECT_EQ(window->GetCustomInstallDir(), defaultDir);

    const std::wstring base = wide(env_.path());
    const struct {
        const char* name;
        std::wstring typed;
        std::wstring expected;
    } cases[] = {
        {"the default folder", defaultDir, defaultDir},
        {"the default folder with a trailing separator", defaultDir + L"/", defaultDir},
        {"another folder", base + L"/Apps", base + L"/Apps/" + kProductFolder},
        {"backslashes", base + L"\\My Apps\\Photo", base + L"/My Apps/Photo/" + kProductFolder},
        {"already ending in the product folder", base + L"/Apps/" + kProductFolder,
         base + L"/Apps/" + kProductFolder + L"/" + kProductFolder},
    };
    auto* edit = window->findControl<SkinUI::Edit>(L"installDirEdit");
    ASSERT_NE(edit, nullptr);
    ASSERT_TRUE(host_.click(*window, L"customeBtn"));
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        edit->setText(L"");
        ASSERT_TRUE(host_.click(*window, L"installDirEdit"));
        host_.typeText(*window, row.typed);
        EXPECT_EQ(edit->text(), row.typed);
        EXPECT_EQ(window->GetCustomInstallDir(), row.expected);
    }

    // The chooser opens at the folder in the box, or the nearest one that exists (a relative
    // one names none); a folder chosen there is shown as it was chosen, a cancel changes nothing.
    using Request = HeadlessHost::FolderRequest;
    edit->setText(base + L"\\Not\\Yet");
    host_.setFolderAnswer(base + L"/Chosen");
    ASSERT_TRUE(host_.click(*window, L"chDirBtn"));
    EXPECT_EQ(host_.folderRequests().back(), (Request{L"选择一个文件夹", base}));
    EXPECT_EQ(edit->text(), base + L"/Chosen");
    fs::create_directories(env_.path() / "Chosen");
    host_.setFolderAnswer(std::nullopt);
    ASSERT_TRUE(host_.click(*window, L"chDirBtn"));
    EXPECT_EQ(host_.folderRequests().back(), (Request{L"选择一个文件夹", base + L"/Chosen"}));
    EXPECT_EQ(edit->text(), base + L"/Chosen");
    edit->setText(L"myapps");
    ASSERT_TRUE(host_.click(*window, L"chDirBtn"));
    EXPECT_EQ(host_.folderRequests().back(), (Request{L"选择一个文件夹", L""}));
    edit->setText(base + L"/Chosen");
    EXPECT_EQ(window->GetCustomInstallDir(), base + L"/Chosen/" + kProductFolder);
}

// The job's refusals before a start (less than 1.0 GB free, a folder that cannot be created) are
// prompts; a refusal leaves the page as it was and the custom install button enabled.
TEST_F(MainWindowTest, InstallNeedsOneGigabyteAndAFolderThatCanBeMade) {
    const fs::path blocker = env_.path() / "a file";
    env_.temp().write("a file", "not a folder");
    const struct {
        const char* name;
        std::optional<std::uint64_t> freeBytes;
        std::wstring folder;
        std::optional<std::wstring> prompt;  // none: handed to the pipeline
        bool folderMade;
    } cases[] = {
        {"exactly 1.0 GB", kGigabyte, wide(env_.path() / "exact"), std::nullopt, true},
        {"one byte less", kGigabyte - 1, wide(env_.path() / "short"), kLowSpaceText, true},
        {"below a file", 100 * kGigabyte, wide(blocker / "sub"), kInvalidPathText, false},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        freeBytes_ = row.freeBytes;
        const auto window = openWindow();
        ASSERT_TRUE(host_.click(*window, L"customeBtn"));
        std::vector<PromptAnswer> answers;
        if (row.prompt) {
            answers.push_back({L"closebtn", {}});
        }
        const PromptAnswerer answerer(host_, answers);
        EXPECT_EQ(window->StartInstall(row.folder, true, true), !row.prompt.has_value());
        if (row.prompt) {
            expectOnlyTip(answerer, kMessageBox2Wnd, *row.prompt);
        }
        EXPECT_EQ(page(*window), CMainWnd::kCustomPage);
        EXPECT_EQ(control(*window, L"customeInstallBtn").isEnabled(), row.prompt.has_value())
            << "disabled only while handed over";
        std::error_code error;
        EXPECT_EQ(fs::is_directory(test_support::pathOf(row.folder), error), row.folderMade);
        EXPECT_FALSE(host_.stalled());
    }
}

// The box names a folder from the root or none: an empty or relative text would install below
// wherever the installer was started and be recorded that way, so it is refused as an invalid
// folder and nothing is made.
TEST_F(MainWindowTest, EmptyOrRelativeFolderInTheBoxIsRefused) {
    const test_support::TempFolder startedIn;
    struct WorkingFolder {
        const fs::path previous = fs::current_path();
        explicit WorkingFolder(const fs::path& folder) { fs::current_path(folder); }
        ~WorkingFolder() { fs::current_path(previous); }
    } workingFolder(startedIn.path());
    const auto window = openWindow();
    ASSERT_TRUE(host_.click(*window, L"customeBtn"));
    auto* edit = window->findControl<SkinUI::Edit>(L"installDirEdit");
    for (const wchar_t* typed : {L"", L"myapps", L"./apps/\u76EE\u6807", L"C:\\Apps", L"~/apps"}) {
        SCOPED_TRACE(utf8(typed));
        edit->setText(typed);
        const PromptAnswerer answerer(host_, {{L"closebtn", {}}});
        ASSERT_TRUE(host_.click(*window, L"customeInstallBtn"));
        expectOnlyTip(answerer, kMessageBox2Wnd, kInvalidPathText);
        EXPECT_EQ(page(*window), CMainWnd::kCustomPage);
        EXPECT_TRUE(control(*window, L"customeInstallBtn").isEnabled());
        EXPECT_TRUE(fs::is_empty(startedIn.path())) << "made below the working folder";
    }
    EXPECT_FALSE(host_.stalled());
}

// With the network check on, a poor network is reported and nothing starts.
TEST_F(MainWindowTest, PoorNetworkStopsTheInstallation) {
    g_settings.IsCheckNet = true;
    network_ = platform::NetworkState{platform::kConnectivityDisconnected, false};
    const auto window = openWindow();
    const PromptAnswerer answerer(host_, {{L"closebtn", {}}});
    ASSERT_TRUE(host_.click(*window, L"defaultInstallBtn"));
    host_.runLoop([&] { return !answerer.allAnswered(); });
    host_.dispatchPending();
    expectOnlyTip(answerer, kMessageBox2Wnd, kPoorNetworkText);
    EXPECT_EQ(page(*window), CMainWnd::kQuickPage);
    EXPECT_TRUE(control(*window, L"customeInstallBtn").isEnabled());
    EXPECT_FALSE(host_.stalled());
}

// The close button asks first on the quick and custom pages and closes only on "是"; the
// system's close request closes at once.
TEST_F(MainWindowTest, CloseButtonAsksBeforeClosing) {
    const struct {
        const char* name;
        int onPage;
        const wchar_t* answer;  // nullptr: the system's close request instead of the button
        bool closes;
    } cases[] = {
        {"quick page, 否", CMainWnd::kQuickPage, L"cancelBtn", false},
        {"quick page, prompt closed", CMainWnd::kQuickPage, L"closebtn", false},
        {"quick page, Alt+F4 on the prompt", CMainWnd::kQuickPage, L"", false},
        {"quick page, 是", CMainWnd::kQuickPage, L"okBtn", true},
        {"custom page, 否", CMainWnd::kCustomPage, L"cancelBtn", false},
        {"custom page, 是", CMainWnd::kCustomPage, L"okBtn", true},
        {"quick page, system close", CMainWnd::kQuickPage, nullptr, true},
    };
    {
        SCOPED_TRACE("the minimise button only minimises");
        const auto window = openWindow();
        ASSERT_TRUE(host_.click(*window, L"minbtn"));
        host_.dispatchPending();
        EXPECT_EQ(host_.minimizeCount(), 1);
        EXPECT_TRUE(window->isAlive());
    }
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        const auto window = openWindow();
        if (row.onPage == CMainWnd::kCustomPage) {
            ASSERT_TRUE(host_.click(*window, L"customeBtn"));
        }
        if (row.answer == nullptr) {
            window->close(kClosedResult);
            host_.dispatchPending();
        } else {
            const PromptAnswerer answerer(host_, {{row.answer, {}}});
            ASSERT_TRUE(host_.click(*window, L"closebtn"));
            host_.dispatchPending();
            EXPECT_EQ(layouts(answerer.seen()), std::vector<std::wstring>{kExitTipWnd});
        }
        EXPECT_EQ(window->isAlive(), !row.closes);
        if (row.closes) {
            EXPECT_EQ(window->result(), kClosedResult);
        } else {
            EXPECT_EQ(page(*window), row.onPage);
        }
        EXPECT_FALSE(host_.stalled());
    }
}

// The bar and its label show the job's figures; the label asks for patience by the host's clock.
TEST_F(MainWindowTest, ProgressShowsTheJobsFiguresOnTheHostsClock) {
    constexpr std::uint32_t kMinuteMs = 60'000;
    const auto window = openWindow();
    const auto shows = [&](std::int32_t code, double value) {
        post(*window, code, value);
        host_.dispatchPending();
        return control(*window, L"progressLb").text();
    };
    post(*window, DL_CODE_START, 1.0);
    EXPECT_EQ(shows(DL_CODE_PROGRESS, 0.5), progressText(35));
    EXPECT_EQ(barValue(*window), 35);
    EXPECT_EQ(shows(IST_CODE_PROGRESS, 0.0), progressText(74));
    EXPECT_EQ(barValue(*window), 74);
    host_.advanceClock(kMinuteMs + 1);
    EXPECT_EQ(shows(IST_CODE_PROGRESS, 0.0), L"正在安装中:78%，请耐心等待...");
    EXPECT_EQ(barValue(*window), 78);
}

// A failed installation shows the package's text (or "安装失败") as it is and goes back to the
// quick page; the bar and its text start again from 0 only once they had reached 70.
TEST_F(MainWindowTest, InstallFailureGoesBackAndResetsTheBarFromSeventy) {
    const struct {
        const char* name;
        double downloaded;
        std::wstring text;
        int barAfter;
        std::wstring shown;
    } cases[] = {
        {"at 69", 0.99, L"", 69, L"安装失败"},
        {"at 70", 1.0, L"", 0, L"安装失败"},
        {"format characters and markup", 1.0, L"%s%n<b>目录不可写</b>", 0,
         L"%s%n<b>目录不可写</b>"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        const auto window = openWindow();
        post(*window, DL_CODE_PROGRESS, row.downloaded);
        host_.dispatchPending();
        const std::wstring textBefore = control(*window, L"progressLb").text();
        const PromptAnswerer answerer(host_, {{L"closebtn", {}}});
        post(*window, IST_CODE_FAIL, 1000.0, row.text);
        host_.dispatchPending();
        expectOnlyTip(answerer, kMessageBox2Wnd, row.shown);
        EXPECT_EQ(barValue(*window), row.barAfter);
        EXPECT_EQ(control(*window, L"progressLb").text(),
                  row.barAfter == 0 ? progressText(0) : textBefore);
        EXPECT_EQ(page(*window), CMainWnd::kQuickPage);
        EXPECT_EQ(window->installState(), CMainWnd::kBackAfterFailure);
        EXPECT_FALSE(host_.stalled());
    }
}

// A package message is shown as plain text; a failed uninstallation of the old version says the
// product is running and goes back.
TEST_F(MainWindowTest, PackageMessageAndUninstallFailurePrompts) {
    const auto window = openWindow();
    const PromptAnswerer answerer(host_, {{L"closebtn", {}}, {L"closebtn", {}}, {L"", {}}});
    // One at a time: events that arrive while a prompt is open are handled inside its loop.
    post(*window, IST_CODE_MESSAGE, 0.0, L"%s%n<b>请重启</b>\r\n%d");
    host_.dispatchPending();
    post(*window, UNIST_CODE_FAIL, 2.0);
    host_.dispatchPending();
    post(*window, UNIST_CODE_ERROR, 0.0, L"安装包卸载失败");
    host_.dispatchPending();
    ASSERT_EQ(answerer.seen().size(), 3u);
    EXPECT_EQ(answerer.seen()[0].layout, kMessageBox1Wnd);
    EXPECT_EQ(answerer.seen()[0].text, L"%s%n<b>请重启</b>\r\n%d");
    EXPECT_EQ(answerer.seen()[0].caption, L"消息");
    for (std::size_t index : {1u, 2u}) {
        EXPECT_EQ(answerer.seen()[index].layout, kMessageBox1Wnd);
        EXPECT_EQ(answerer.seen()[index].text, kRunningText);
        EXPECT_EQ(answerer.seen()[index].caption, kTipCaption);
    }
    EXPECT_TRUE(window->isAlive()) << "no earlier installation: the window stays";
    EXPECT_EQ(page(*window), CMainWnd::kQuickPage);
    EXPECT_EQ(window->installState(), CMainWnd::kBackAfterFailure);
    EXPECT_FALSE(host_.stalled());
}

// While a prompt is open the window goes on handling the pipeline's events, in their order,
// inside the prompt's loop.
TEST_F(MainWindowTest, EventsAreHandledWhileAPromptIsOpen) {
    const auto window = openWindow();
    std::vector<int> barsWhilePromptOpen;
    std::optional<std::uint64_t> promptId;
    host_.whenIdle([&] {
        promptId = host_.newestWindow()->id();
        post(*window, DL_CODE_PROGRESS, 0.5);
        post(*window, DL_CODE_PROGRESS, 1.0);
    });
    host_.whenIdle([&] {
        SkinUI::Window* prompt = host_.newestWindow();
        ASSERT_EQ(prompt->id(), promptId) << "still the same prompt";
        barsWhilePromptOpen.push_back(barValue(*window));
        EXPECT_EQ(control(*window, L"progressLb").text(), progressText(70));
        host_.click(*prompt, L"closebtn");
    });
    post(*window, IST_CODE_MESSAGE, 0.0, L"请稍候");
    host_.dispatchPending();
    EXPECT_EQ(barsWhilePromptOpen, std::vector<int>{70});
    EXPECT_FALSE(host_.stalled());
}

// After the package reported success: the finished page, the records, the product launched as the
// package asked, the window brought forward after its delay and closed after the other one.
TEST_F(MainWindowTest, SuccessFinishesAndLaunchesAsThePackageAsked) {
    constexpr std::uint32_t kCloseAfterMs = 500;
    constexpr std::uint32_t kTopShowMs = 3000;
    constexpr std::uint32_t kHourMs = 3'600'000;
    const fs::path folder = env_.path() / "Installed";
    fs::create_directories(folder);
    env_.temp().write("Installed/BrivanoPhotoEditor.exe", "product");
    const struct {
        const char* name;
        int startupStyle;
        std::wstring startUrl;
        std::optional<double> finishCloseDelay;  // none: the default
        bool opensPage;
        bool opensProduct;
        bool closes;
    } cases[] = {
        {"launched at once, closes after its delay", 1, L"http://127.0.0.1:9/welcome",
         kCloseAfterMs, true, true, true},
        {"no launch, the default delay keeps it open", 0, L"http://127.0.0.1:9/welcome",
         std::nullopt, false, false, false},
        {"a start page of 5 characters opens nothing", 1, L"http:", 0.0, false, true, false},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        opened_.clear();
        forgetInstallations();
        const auto window = openWindow();
        post(*window, IST_CODE_INST_PATH, 0.0, wide(folder));
        post(*window, IST_CODE_EXE_PATH, 0.0, wide(folder / platform::nativePath(kProductExe)));
        post(*window, IST_CODE_START_URL, 0.0, row.startUrl);
        post(*window, IST_CODE_STARTUP_STYLE, row.startupStyle);
        if (row.finishCloseDelay) {
            post(*window, IST_CODE_FINISH_CLOSE_DETENTION, *row.finishCloseDelay);
        }
        post(*window, INSTALL_SUCCESS);
        host_.dispatchPending();
        expectPageDressing(*window, CMainWnd::kFinishedPage);
        EXPECT_EQ(barValue(*window), 100);
        EXPECT_EQ(recorded().recordedInstallPath, wide(folder));
        EXPECT_TRUE(fs::exists(folder / "set.ini"));

        std::vector<std::wstring> expectedTargets;
        if (row.opensPage) {
            expectedTargets.push_back(row.startUrl);
        }
        if (row.opensProduct) {
            expectedTargets.push_back(wide(folder / platform::nativePath(kProductExe)));
        }
        std::vector<std::wstring> targets;
        for (const platform::ShellOpenRequest& request : opened_) {
            targets.push_back(request.target);
            EXPECT_EQ(request.verb, L"open");
            EXPECT_EQ(request.show, request.target == row.startUrl
                                        ? platform::ShowCommand::Maximized
                                        : platform::ShowCommand::Normal);
            EXPECT_EQ(request.workingFolder, L"");
        }
        EXPECT_EQ(targets, expectedTargets);

        EXPECT_TRUE(host_.hasTimer(*window->root(), CMainWnd::kTopShowTimerId));
        if (row.closes) {
            host_.advanceClock(kCloseAfterMs - 1);
            EXPECT_TRUE(window->isAlive());
            host_.advanceClock(1);
            EXPECT_FALSE(window->isAlive());
            EXPECT_EQ(window->result(), kClosedResult);
        } else {
            host_.advanceClock(kTopShowMs);
            EXPECT_FALSE(host_.hasTimer(*window->root(), CMainWnd::kTopShowTimerId))
                << "brought forward once";
            host_.advanceClock(kHourMs);
            EXPECT_TRUE(window->isAlive());
        }
    }
}

// A program of the product's name, or its uninstall companion, running: the installation is
// refused with the running prompt; the product closes the installer, the companion only after a
// start that found an earlier installation.
TEST_F(MainWindowTest, RunningProductRefusesTheInstallation) {
    const struct {
        const char* name;
        const char* program;
        bool closes;
    } cases[] = {
        {"the product", "BrivanoPhotoEditor.exe", true},
        {"the uninstall companion", "BrivanoPhotoEditor_un_asa.exe", false},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        const auto window = openWindow();
        const std::wstring defaultDir = window->GetDefaultInstallDir();
        const RunningProgram running(env_.path(), row.program);
        ASSERT_TRUE(running.started());
        const PromptAnswerer answerer(host_, {{L"closebtn", {}}});
        ASSERT_TRUE(host_.click(*window, L"defaultInstallBtn"));
        host_.dispatchPending();
        expectOnlyTip(answerer, kMessageBox1Wnd, kRunningText);
        EXPECT_EQ(window->isAlive(), !row.closes);
        if (!row.closes) {
            EXPECT_EQ(page(*window), CMainWnd::kQuickPage);
        }
        EXPECT_FALSE(fs::exists(test_support::pathOf(defaultDir)));
        EXPECT_FALSE(host_.stalled());
    }
}

// An earlier installation found at start: "打开软件" opens the installed product and closes, the
// prompt's close button closes; a running product closes before anything is asked.
TEST_F(MainWindowTest, EarlierInstallationFoundAtStart) {
    const fs::path folder = recordInstallation("success.sh");
    const struct {
        const char* name;
        const wchar_t* answer;
        bool productRunning;
        std::vector<std::wstring> prompts;
        bool opensProduct;
    } cases[] = {
        {"打开软件", L"cancelBtn", false, {kInstalledPathTipWnd}, true},
        {"closed with its button", L"closebtn", false, {kInstalledPathTipWnd}, false},
        {"closed without a click", L"", false, {kInstalledPathTipWnd}, true},
        {"the product is running", L"closebtn", true, {kMessageBox1Wnd}, false},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        opened_.clear();
        waitUntilNoProductRuns();
        std::optional<RunningProgram> running;
        if (row.productRunning) {
            running.emplace(env_.path(), "BrivanoPhotoEditor.exe");
            ASSERT_TRUE(running->started());
        }
        const PromptAnswerer answerer(host_, {{row.answer, {}}});
        CMainWnd window(host_, services());
        ASSERT_TRUE(window.createFrame());
        EXPECT_EQ(layouts(answerer.seen()), row.prompts) << "asked before the window shows";
        window.centre();
        EXPECT_EQ(window.showModal(), kClosedResult);
        EXPECT_EQ(window.installRecords().recordedInstallPath, wide(folder));
        if (row.opensProduct) {
            const std::wstring product = wide(folder / platform::nativePath(kProductExe));
            ASSERT_EQ(opened_.size(), 1u);
            EXPECT_EQ(opened_[0].verb, L"open");
            EXPECT_EQ(opened_[0].target, product);
            EXPECT_EQ(opened_[0].workingFolder, wide(folder));
            EXPECT_EQ(opened_[0].show, platform::ShowCommand::Normal);
            EXPECT_EQ(window.productExePath(), product);
        } else {
            EXPECT_TRUE(opened_.empty());
        }
        if (row.productRunning) {
            EXPECT_EQ(answerer.seen()[0].text, kRunningText);
        }
        EXPECT_FALSE(host_.stalled());
    }
}

// "安装最新版本" over an old version whose uninstaller fails: the running prompt, then the
// installer closes, having installed nothing.
TEST_F(MainWindowTest, UninstallFailureOfTheOldVersionCloses) {
    const fs::path folder = recordInstallation("fail.sh");
    const PromptAnswerer answerer(host_, {{L"okBtn", {}}, {L"closebtn", {}}});
    waitUntilNoProductRuns();
    CMainWnd window(host_, services());
    ASSERT_TRUE(window.createFrame());
    EXPECT_EQ(control(window, L"installDirEdit").text(), wide(folder));
    window.centre();
    EXPECT_EQ(window.showModal(), kClosedResult);
    EXPECT_EQ(layouts(answerer.seen()),
              (std::vector<std::wstring>{kInstalledPathTipWnd, kMessageBox1Wnd}));
    ASSERT_EQ(answerer.seen().size(), 2u);
    EXPECT_EQ(answerer.seen()[1].text, kRunningText);
    EXPECT_EQ(answerer.seen()[1].caption, kTipCaption);
    EXPECT_EQ(window.installState(), CMainWnd::kBackAfterFailure);
    EXPECT_EQ(page(window), CMainWnd::kQuickPage);
    EXPECT_FALSE(fs::exists(folder / platform::nativePath(kProductExe)));
    EXPECT_FALSE(host_.stalled());
}

TEST_F(MainWindowInstallTest, QuickInstallFinishesAndOpensTheProduct) {
    auto window = openWindow();
    const fs::path folder = test_support::pathOf(window->GetDefaultInstallDir());
    ASSERT_TRUE(isInside(wide(folder), env_.path())) << folder << " is outside the test";
    installFrom(*window, L"defaultInstallBtn");
    EXPECT_EQ(window->startupStyle(), 2);
    EXPECT_EQ(window->productExePath(), wide(folder / platform::nativePath(kProductExe)));
    EXPECT_TRUE(opened_.empty()) << "started from the finish button only";

    ASSERT_TRUE(host_.click(*window, L"openProduceBtn"));
    host_.dispatchPending();
    EXPECT_FALSE(window->isAlive());
    EXPECT_EQ(window->result(), kClosedResult);
    ASSERT_EQ(opened_.size(), 2u);
    EXPECT_TRUE(opened_[0].target.ends_with(L"/converter")) << utf8(opened_[0].target);
    EXPECT_EQ(opened_[0].show, platform::ShowCommand::Maximized);
    EXPECT_EQ(opened_[1].target, wide(folder / platform::nativePath(kProductExe)));
    EXPECT_EQ(opened_[1].show, platform::ShowCommand::Normal);
    window.reset();  // waits for the pipeline's workers
    expectInstalledIn(folder);
    EXPECT_FALSE(host_.stalled());
}

// The custom page with the network check passing, a folder typed with backslashes and one
// shortcut fewer; the close button on the finished page closes without asking.
TEST_F(MainWindowInstallTest, CustomInstallIntoATypedFolder) {
    g_settings.IsCheckNet = true;
    auto window = openWindow();
    ASSERT_TRUE(host_.click(*window, L"customeBtn"));
    auto* edit = window->findControl<SkinUI::Edit>(L"installDirEdit");
    edit->setText(L"");
    ASSERT_TRUE(host_.click(*window, L"installDirEdit"));
    host_.typeText(*window, wide(env_.path()) + L"\\Custom Apps");
    ASSERT_TRUE(host_.click(*window, L"createDSCb"));
    ASSERT_TRUE(host_.click(*window, L"customeInstallBtn"));
    ASSERT_TRUE(runUntil(*window, [&] { return page(*window) == CMainWnd::kFinishedPage; }));
    EXPECT_EQ(window->installState(), CMainWnd::kFinished);

    ASSERT_TRUE(host_.click(*window, L"closebtn"));
    host_.dispatchPending();
    EXPECT_FALSE(window->isAlive());
    EXPECT_EQ(window->result(), kClosedResult);
    window.reset();
    expectInstalledIn(env_.path() / "Custom Apps" / platform::nativePath(kProductFolder));
    EXPECT_FALSE(host_.stalled());
}

// Any folder typed into the box under any locale, from a home whose own name is not ASCII. The
// locale belongs to the process (the installer's start-up takes it from the environment), so each
// locale gets a process of its own: this program again, running the child case below.
TEST(MainWindowFolders, InstallsIntoAnyFolderUnderEveryLocale) {
    const test_support::TempFolder base;
    const fs::path nonAsciiTemp = base.path() / platform::nativePath(L"\u5BB6");
    fs::create_directories(nonAsciiTemp);
    for (const std::string& locale : test_support::installerLocales()) {
        ASSERT_TRUE(test_support::localeAvailable(locale))
            << locale << " is missing: scripts/install-deps generates it";
        const test_support::ScopedEnv localeEnv(test_support::localeVariables(locale));
        const test_support::ScopedEnv childEnv{{"TMPDIR", nonAsciiTemp.string()},
                                               {"BRIVANO_DEMO_STEP_PAUSE_MS", "0"},
                                               {"BRIVANO_FOLDER_CHILD", "1"}};
        const test_support::ChildRun run =
            test_support::runProgram(platform::nativePath(platform::modulePath()),
                                     {"--gtest_filter=MainWindowFoldersChild.*"});
        EXPECT_EQ(run.exitCode(), 0) << locale << "\n" << run.output;
        EXPECT_NE(run.output.find("[  PASSED  ] 1 test."), std::string::npos) << locale << "\n"
                                                                              << run.output;
    }
}

class MainWindowFoldersChild : public MainWindowInstallTest {};

TEST_F(MainWindowFoldersChild, InstallsIntoEachTypedFolder) {
    if (getenv("BRIVANO_FOLDER_CHILD") == nullptr) {
        GTEST_SKIP() << "runs under MainWindowFolders.InstallsIntoAnyFolderUnderEveryLocale";
    }
    setlocale(LC_ALL, "");
    const std::wstring base = wide(env_.path());
    ASSERT_NE(base.find(L"\u5BB6"), std::wstring::npos) << utf8(base);
    std::vector<test_support::FolderCase> folders = test_support::unusualFolderNames();
    folders.push_back({"the default folder in the box", L""});
    for (const test_support::FolderCase& row : folders) {
        SCOPED_TRACE(row.name);
        // A fresh start each time, not the offer to update the installation before.
        forgetInstallations();
        auto window = openWindow();
        std::wstring expected = window->GetDefaultInstallDir();
        ASSERT_TRUE(host_.click(*window, L"customeBtn"));
        if (!row.folder.empty()) {
            window->findControl<SkinUI::Edit>(L"installDirEdit")->setText(L"");
            ASSERT_TRUE(host_.click(*window, L"installDirEdit"));
            host_.typeText(*window, base + L"/" + row.folder);
            expected = base + L"/" + row.folder + L"/" + kProductFolder;
        }
        ASSERT_TRUE(host_.click(*window, L"customeInstallBtn"));
        ASSERT_TRUE(runUntil(*window, [&] { return page(*window) == CMainWnd::kFinishedPage; }))
            << "stalled: " << host_.stalled();
        window.reset();
        expectInstalledIn(test_support::pathOf(expected));
    }
}

// "安装最新版本": the old version's uninstaller runs first, then the new version goes into the
// recorded folder.
TEST_F(MainWindowInstallTest, UpdateInstallsIntoTheRecordedFolder) {
    const fs::path folder = recordInstallation("success.sh");
    const PromptAnswerer answerer(host_, {{L"okBtn", {}}});
    waitUntilNoProductRuns();
    auto window = std::make_unique<CMainWnd>(host_, services());
    ASSERT_TRUE(window->createFrame());
    EXPECT_EQ(layouts(answerer.seen()), std::vector<std::wstring>{kInstalledPathTipWnd});
    window->centre();
    window->show();
    ASSERT_TRUE(runUntil(*window, [&] { return page(*window) == CMainWnd::kFinishedPage; }));
    window.reset();
    expectInstalledIn(folder);
    EXPECT_FALSE(host_.stalled());
}

// The download-failure prompt answered otherwise: closed, the window goes back to the page the
// installation started from; "稍后再试" after a start that found an earlier installation closes
// the installer.
TEST_F(MainWindowInstallTest, DownloadFailureGoesBackOrCloses) {
    server_.setCues({demo_server::wrongBytes().requests(0, -1)});
    {
        SCOPED_TRACE("prompt closed, from the custom page");
        auto window = openWindow();
        ASSERT_TRUE(host_.click(*window, L"customeBtn"));
        window->findControl<SkinUI::Edit>(L"installDirEdit")->setText(wide(env_.path()));
        const PromptAnswerer answerer(host_, {{L"closebtn", {}}});
        ASSERT_TRUE(host_.click(*window, L"customeInstallBtn"));
        ASSERT_TRUE(runUntil(*window, [&] { return answerer.allAnswered(); }));
        host_.dispatchPending();
        EXPECT_EQ(layouts(answerer.seen()), std::vector<std::wstring>{kNetworkTipWnd});
        EXPECT_TRUE(window->isAlive());
        expectPageDressing(*window, CMainWnd::kCustomPage);
        EXPECT_EQ(window->installState(), CMainWnd::kBackAfterFailure);
        EXPECT_TRUE(control(*window, L"customeInstallBtn").isEnabled());
    }
    {
        SCOPED_TRACE("稍后再试 after an earlier installation was found");
        const fs::path folder = recordInstallation("success.sh");
        const PromptAnswerer answerer(host_, {{L"okBtn", {}}, {L"cancelBtn", {}}});
        waitUntilNoProductRuns();
        CMainWnd window(host_, services());
        ASSERT_TRUE(window.createFrame());
        window.centre();
        EXPECT_EQ(window.showModal(), kClosedResult);
        EXPECT_EQ(layouts(answerer.seen()),
                  (std::vector<std::wstring>{kInstalledPathTipWnd, kNetworkTipWnd}));
        EXPECT_FALSE(fs::exists(folder / platform::nativePath(kProductExe)));
    }
    EXPECT_FALSE(host_.stalled());
}

// Starts an installation into `typed` (the product folder is appended) from the custom page, and
// closes the download-failure prompt; what the prompts were.
std::vector<SeenPrompt> failedDownloadPrompts(SkinUI::HeadlessHost& host, CMainWnd& window,
                                              const fs::path& typed,
                                              const std::function<void()>& afterStart = {}) {
    EXPECT_TRUE(host.click(window, L"customeBtn"));
    window.findControl<SkinUI::Edit>(L"installDirEdit")->setText(wide(typed));
    const PromptAnswerer answerer(host, {{L"closebtn", {}}});
    EXPECT_TRUE(host.click(window, L"customeInstallBtn"));
    if (afterStart) {
        afterStart();
    }
    host.runLoop([&] { return window.isAlive() && !answerer.allAnswered(); });
    host.dispatchPending();
    EXPECT_EQ(page(window), CMainWnd::kCustomPage);
    return answerer.seen();
}

// The install folder's disk fills up during the download, or the folder takes no files: the
// download-failure prompt is asked with the cause found on this machine.
TEST_F(MainWindowInstallTest, DownloadFailureOnTheInstallDiskNamesTheCause) {
    const struct {
        const char* name;
        std::string mountAt;  // below the test's folder
        std::string options;
        bool readOnly;
        DownloadFailureCause cause;
        std::wstring textStart;
    } cases[] = {
        {"a disk of 4 MB", "Small", "size=4m", false, DownloadFailureCause::DiskFull,
         L"安装目录所在磁盘空间不足（剩余"},
        {"a read-only folder", "ReadOnly/BrivanoPhotoEditor", "size=1m", true,
         DownloadFailureCause::FolderNotWritable, L"安装目录无法写入，请检查权限"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        const fs::path mountPoint = env_.path() / row.mountAt;
        const test_support::ScopedTmpfs disk(mountPoint, row.options, row.readOnly);
        if (!disk.mounted()) {
            GTEST_SKIP() << "mounting a tmpfs is not permitted here";
        }
        diskAsItIs_ = false;
        const auto window = openWindow();
        const fs::path typed = env_.path() / fs::path(row.mountAt).begin()->string();
        const std::vector<SeenPrompt> seen =
            failedDownloadPrompts(host_, *window, typed, [&] { diskAsItIs_ = true; });
        EXPECT_EQ(layouts(seen), std::vector<std::wstring>{kNetworkTipWnd});
        EXPECT_EQ(window->job().downloadFailureCause(), row.cause);
        // The prompt the user saw says what went wrong, not that the network is poor.
        ASSERT_FALSE(seen.empty());
        EXPECT_TRUE(seen[0].text.starts_with(row.textStart)) << utf8(seen[0].text);
        EXPECT_FALSE(host_.stalled());
    }
}

// A package that fails its checksum in both runs is called damaged; a missing package or a server
// that is not there is a network failure, and the prompt keeps its own words.
TEST_F(MainWindowInstallTest, DownloadFailureFromTheServerNamesTheCause) {
    const struct {
        const char* name;
        std::vector<demo_server::Cue> cues;
        bool refused;
        DownloadFailureCause cause;
        std::wstring text;  // what the prompt shows
    } cases[] = {
        {"wrong bytes twice",
         {demo_server::wrongBytes().requests(0, -1)},
         false,
         DownloadFailureCause::PackageDamaged,
         downloadFailureText(DownloadFailureCause::PackageDamaged, std::nullopt)},
        {"not found",
         {demo_server::answerStatus(404).requests(0, -1)},
         false,
         DownloadFailureCause::Network,
         kLayoutNetworkText},
        {"connection refused", {}, true, DownloadFailureCause::Network, kLayoutNetworkText},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        server_.setCues(row.cues);
        if (row.refused) {
            g_settings.SetDownloadUrl(L"http://127.0.0.1:9/software/327");
        }
        const auto window = openWindow();
        const std::vector<SeenPrompt> seen =
            failedDownloadPrompts(host_, *window, env_.path() / "Apps");
        EXPECT_EQ(layouts(seen), std::vector<std::wstring>{kNetworkTipWnd});
        EXPECT_EQ(window->job().downloadFailureCause(), row.cause);
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(seen[0].text, row.text);
        EXPECT_FALSE(host_.stalled());
    }
}

// Closing through the exit prompt while a transfer hangs: the window and its job end their
// workers at once, and only then is libcurl cleaned up.
TEST_F(MainWindowInstallTest, ClosedMidDownloadBeforeCurlIsCleanedUp) {
    constexpr int kStallMs = 60'000;
    ASSERT_EQ(curl_global_init(CURL_GLOBAL_ALL), CURLE_OK);
    server_.setCues({demo_server::stallAfter(1 << 20, kStallMs).requests(0, -1)});
    auto window = openWindow();
    ASSERT_TRUE(host_.click(*window, L"defaultInstallBtn"));
    ASSERT_TRUE(runUntil(*window, [&] { return barValue(*window) > 0; }));
    // The installing page hides the close button; the test brings back the page the installation
    // began on, as a failure does, while the transfer goes on.
    window->findControl<SkinUI::TabLayout>(L"mainTabLt")->selectItem(CMainWnd::kQuickPage);
    const PromptAnswerer answerer(host_, {{L"okBtn", {}}});
    ASSERT_TRUE(host_.click(*window, L"closebtn"));
    host_.dispatchPending();
    EXPECT_EQ(layouts(answerer.seen()), std::vector<std::wstring>{kExitTipWnd});
    EXPECT_FALSE(window->isAlive());

    const auto before = std::chrono::steady_clock::now();
    window.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5))
        << "the hanging transfer was waited for";
    curl_global_cleanup();
    server_.stop();
    EXPECT_FALSE(host_.stalled());
}

// One analytics report as the collector stored it: a task or a click.
struct Report {
    std::string event;
    std::string name;
    std::string reason;
    std::string ab;
};

std::vector<Report> collectedReports(const collector::CollectorServer& collector) {
    std::vector<Report> reports;
    for (const std::string& text : collector.records()) {
        const nlohmann::json record = nlohmann::json::parse(text, nullptr, false);
        if (record.is_discarded() || !record.contains("properties")) {
            continue;
        }
        const std::string event = record.value("event", "");
        const nlohmann::json& properties = record["properties"];
        if (event == "KoEventTask" || event == "KoEventClick") {
            reports.push_back(
                {event, properties.value(event == "KoEventTask" ? "ko_task_name" : "ko_name", ""),
                 properties.value("ko_reason", ""), properties.value("koc_ab", "")});
        }
    }
    return reports;
}

// The reasons of the reports of that name, in the order they were made.
std::vector<std::string> reasonsOf(const std::vector<Report>& reports, const std::string& name) {
    std::vector<std::string> reasons;
    for (const Report& report : reports) {
        if (report.name == name) {
            reasons.push_back(report.reason);
        }
    }
    return reasons;
}

// A download that fails its checksum twice (so the download starts twice), the download-failure
// prompt answered "重新安装" once the server behaves, the second attempt installing; then an
// install failure. The collector receives each task once per occasion, with its reason.
TEST_F(MainWindowInstallTest, DownloadFailureStartsOverAndTheTasksReachTheCollector) {
    collector::CollectorServer collector;
    ASSERT_TRUE(collector.start());
    const test_support::ScopedEnv collectorUrl{{"BRIVANO_COLLECTOR_URL", collector.url()}};
    g_settings.IsEnableAppUsage = true;
    g_settings.AbValue = L"B7";
    AppUsageInit();
    struct Shutdown {
        ~Shutdown() { AppUsageShutdown(); }
    };
    std::optional<Shutdown> shutdown(std::in_place);

    server_.setCues({demo_server::wrongBytes().requests(0, -1)});
    auto window = openWindow();
    const fs::path folder = test_support::pathOf(window->GetDefaultInstallDir());
    ASSERT_TRUE(isInside(wide(folder), env_.path())) << folder << " is outside the test";
    PromptAnswerer answerer(host_, {{L"okBtn", [&] { server_.setCues({}); }}});
    ASSERT_TRUE(host_.click(*window, L"defaultInstallBtn"));
    ASSERT_TRUE(runUntil(*window, [&] { return page(*window) == CMainWnd::kFinishedPage; }));
    EXPECT_EQ(layouts(answerer.seen()), std::vector<std::wstring>{kNetworkTipWnd});

    window->postMessage(WM_DOWNLOADER_STARTED);
    host_.dispatchPending();
    const PromptAnswerer failure(host_, {{L"closebtn", {}}});
    post(*window, IST_CODE_FAIL, 1000.0, L"目录不可写%s%n<b>");
    host_.dispatchPending();
    EXPECT_EQ(layouts(failure.seen()), std::vector<std::wstring>{kMessageBox2Wnd});
    window.reset();
    shutdown.reset();

    const std::vector<Report> reports = collectedReports(collector);
    for (const Report& report : reports) {
        EXPECT_EQ(report.ab, "B7") << report.name;
    }
    EXPECT_EQ(reasonsOf(reports, "立即安装").size(), 1u) << "the click";
    EXPECT_EQ(reasonsOf(reports, "下载器启动").size(), 1u) << "reported once, however often";
    EXPECT_EQ(reasonsOf(reports, "开始下载大包").size(), 3u) << "twice in the first attempt";
    EXPECT_EQ(reasonsOf(reports, "大包下载完毕").size(), 1u);
    EXPECT_EQ(reasonsOf(reports, "安装成功").size(), 1u);
    const std::vector<std::string> downloadFailures = reasonsOf(reports, "下载失败原因");
    ASSERT_EQ(downloadFailures.size(), 3u);
    EXPECT_EQ(downloadFailures[0], ":1.code=0；2.msg=curl文件md5校验失败");
    EXPECT_EQ(downloadFailures[1], ":1.code=0；2.msg=curl文件md5校验失败");
    const std::string& final = downloadFailures[2];
    EXPECT_TRUE(final.starts_with("1.code=0；2.msg=LibCurl；3.缓存磁盘容量=")) << final;
    EXPECT_TRUE(final.ends_with("G；4.缓存读写权限=可读；5.服务器连接状态code=64")) << final;
    EXPECT_EQ(reasonsOf(reports, "安装失败原因"),
              std::vector<std::string>{":1.code=1000；2.msg=目录不可写%s%n<b>"});
    EXPECT_FALSE(host_.stalled());
}

}  // namespace
