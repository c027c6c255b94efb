#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <regex>
#include <sstream>
#include <string>

#include "platform/path.h"
#include "support/installer_desktop.h"
#include "support/layout_probe.h"
#include "support/program_run.h"
#include "support/scoped_env.h"
#include "support/screen_picture.h"
#include "support/temp_folder.h"
#include "support/wait.h"
#include "toolkit/headless_host.h"
#include "utils/install_records.h"

namespace {

namespace fs = std::filesystem;
using test_support::ChildRun;
using test_support::runProgram;
using test_support::waitUntil;

constexpr char kSetupPath[] = BRIVANO_SETUP_PATH;
constexpr char kDemoPackage[] = BRIVANO_DEMO_PACKAGE_PATH;
constexpr char kGoldenDir[] = BRIVANO_GOLDEN_DIR;
constexpr int kQuickPage = 0;
constexpr int kCustomPage = 1;
constexpr int kFinishedPage = 3;
constexpr int kWindowWidthPx = 600;
constexpr int kWindowHeightPx = 400;
// The screen InstallerDesktop gives xvfb-run.
constexpr int kScreenWidthPx = 1024;
constexpr int kScreenHeightPx = 768;
constexpr auto kWindowWait = std::chrono::seconds(15);
constexpr auto kPageWait = std::chrono::seconds(5);
constexpr auto kInstallWait = std::chrono::seconds(30);
constexpr auto kEndWait = std::chrono::seconds(10);
// The quick page's picture against its golden differs by less than 1.5 per channel; any other
// page differs from it by 6 or more.
constexpr double kOtherPageDifference = 3.0;
// A quiet page's picture against its own golden.
constexpr double kFinishedPageDifference = 1.5;
constexpr wchar_t kTypedFolder[] = L"apps/\u76EE\u6807 \u6587\u4EF6\u5939";

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The real installer in the C locale, where a conversion through the process locale throws on
// any non-ASCII name: a Chinese folder with a space, typed into the custom page's folder box,
// receives the product, and the install record names it.
TEST(FolderXvfb, InstallsIntoAFolderTypedIntoTheRealWindow) {
    test_support::InstallerDesktop desktop;
    ASSERT_TRUE(desktop.prepare(kSetupPath, kDemoPackage)) << desktop.error();
    const test_support::TempFolder& temp = desktop.temp();

    const ChildRun run =
        desktop.runChild("FolderXvfbChild.*", {false,
                                               {{"LANG", "C"},
                                                {"LC_ALL", std::nullopt},
                                                {"LC_CTYPE", std::nullopt},
                                                {"BRIVANO_DEMO_STEP_PAUSE_MS", "0"}}});
    EXPECT_EQ(run.exitCode(), 0) << run.output;
    EXPECT_NE(run.output.find("[  PASSED  ] 1 test"), std::string::npos) << run.output;

    const fs::path installed =
        temp.path() / platform::nativePath(kTypedFolder) / "BrivanoPhotoEditor";
    EXPECT_TRUE(fs::exists(installed / "BrivanoPhotoEditor.exe")) << installed;
    EXPECT_TRUE(fs::exists(installed / "set.ini"));
    const test_support::ScopedEnv home{{"HOME", temp.file("home")},
                                       {"XDG_CONFIG_HOME", temp.file("home/.config")}};
    Utils::InstallRecordPaths records;
    Utils::ReadInstallRecords(records);
    EXPECT_EQ(records.recordedInstallPath, test_support::widePathOf(installed));
}

TEST(FolderXvfbChild, TypesTheFolderAndInstalls) {
    const std::optional<fs::path> desktopFolder = test_support::desktopFolder();
    if (!desktopFolder) {
        GTEST_SKIP() << "runs under InstallsIntoAFolderTypedIntoTheRealWindow";
    }
    const fs::path& folder = *desktopFolder;
    SkinUI::HeadlessHost layoutHost;
    test_support::LayoutProbe layout(layoutHost, L"MainWnd.xml");
    ASSERT_TRUE(layout.createFrame());
    const auto customPageLink = layout.centreOf(L"customeBtn", kQuickPage);
    const auto folderBox = layout.centreOf(L"installDirEdit", kCustomPage);
    const auto chooseButton = layout.centreOf(L"chDirBtn", kCustomPage);
    const auto installButton = layout.centreOf(L"customeInstallBtn", kCustomPage);
    const auto closeButton = layout.centreOf(L"closebtn", kFinishedPage);
    ASSERT_TRUE(customPageLink && folderBox && chooseButton && installButton && closeButton);

    const auto setup = test_support::startInstaller(folder);
    ASSERT_GT(setup->pid(), 0);
    const std::optional<test_support::ScreenWindow> window =
        test_support::waitForWindow(setup->pid(), kWindowWait);
    ASSERT_TRUE(window.has_value()) << "no window";

    const std::string shot = (folder / "shots/folder-page.png").string();
    // How far the window's picture is from a page's golden.
    const auto differenceFrom = [&](const char* golden) {
        return test_support::shootScreenArea(window->topLeft.x, window->topLeft.y, kWindowWidthPx,
                                             kWindowHeightPx, shot)
                   ? test_support::meanPictureDifference(shot,
                                                         std::string(kGoldenDir) + "/" + golden)
                   : std::nullopt;
    };

    window->click(*customPageLink);
    ASSERT_TRUE(waitUntil(kPageWait, [&] {
        const std::optional<double> difference = differenceFrom("mainWnd-page0.png");
        return difference && *difference > kOtherPageDifference;
    })) << "the custom page did not come up";

    // The folder chooser comes up inside the screen, even without a window manager to keep it
    // there, and a cancel leaves the box as it was.
    window->click(*chooseButton);
    // The installer's visible windows other than its main window.
    const auto otherWindows = [&] {
        std::string others;
        std::istringstream ids(runProgram("/usr/bin/xdotool", {"search", "--onlyvisible", "--pid",
                                                               std::to_string(setup->pid())})
                                   .output);
        for (std::string id; std::getline(ids, id);) {
            if (id != window->id) {
                others += id + "\n";
            }
        }
        return others;
    };
    std::string chooserId;
    ASSERT_TRUE(waitUntil(kPageWait, [&] {
        chooserId = otherWindows();
        return !chooserId.empty();
    })) << "no folder chooser";
    chooserId = chooserId.substr(0, chooserId.find('\n'));
    // The chooser maps at the size it works out for itself and is fitted a moment later.
    std::string geometry;
    const bool fits = waitUntil(kPageWait, [&] {
        geometry =
            runProgram("/usr/bin/xdotool", {"getwindowgeometry", "--shell", chooserId}).output;
        std::smatch area;
        return std::regex_search(
                   geometry, area,
                   std::regex("X=(-?[0-9]+)\nY=(-?[0-9]+)\nWIDTH=([0-9]+)\nHEIGHT=([0-9]+)")) &&
               std::stoi(area[1]) >= 0 && std::stoi(area[2]) >= 0 &&
               std::stoi(area[1]) + std::stoi(area[3]) <= kScreenWidthPx &&
               std::stoi(area[2]) + std::stoi(area[4]) <= kScreenHeightPx;
    });
    EXPECT_TRUE(fits) << "the folder chooser reaches past the screen: " << geometry;
    const ChildRun cancel = runProgram(
        "/usr/bin/xdotool", {"mousemove", "--window", chooserId, "20", "20", "key", "Escape"});
    ASSERT_EQ(cancel.exitCode(), 0) << cancel.output;
    ASSERT_TRUE(waitUntil(kPageWait, [&] { return otherWindows().empty(); }))
        << "the folder chooser did not close";

    // xdotool reads its text through its own locale, which must be UTF-8 for Chinese; the
    // installer keeps the C locale it was started with.
    window->click(*folderBox);
    const test_support::ScopedEnv xdotoolLocale{{"LC_ALL", "C.UTF-8"}};
    const std::string typed = folder.string() + "/" + platform::nativePath(kTypedFolder);
    const ChildRun typing = runProgram(
        "/usr/bin/xdotool", {"key", "--clearmodifiers", "ctrl+a", "type", "--delay", "20", typed});
    ASSERT_EQ(typing.exitCode(), 0) << typing.output;
    window->click(*installButton);

    const std::string log = (folder / "installer.log").string();
    ASSERT_TRUE(waitUntil(kInstallWait, [&] {
        return readFile(log).find("INSTALL_SUCCESS") != std::string::npos;
    })) << readFile(log);
    ASSERT_TRUE(waitUntil(kPageWait, [&] {
        const std::optional<double> difference = differenceFrom("mainWnd-page3.png");
        return difference && *difference < kFinishedPageDifference;
    })) << "the finished page did not come up";
    window->click(*closeButton);
    const std::optional<int> status = setup->waitForEnd(kEndWait);
    ASSERT_TRUE(status.has_value()) << "the installer did not end";
    EXPECT_TRUE(WIFEXITED(*status)) << *status;
}

}  // namespace
