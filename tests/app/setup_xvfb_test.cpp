#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "demo_server/package_server.h"
#include "support/installer_desktop.h"
#include "support/layout_probe.h"
#include "support/program_run.h"
#include "support/screen_picture.h"
#include "support/temp_folder.h"
#include "support/wait.h"
#include "toolkit/headless_host.h"

namespace {

namespace fs = std::filesystem;
using Point = test_support::ScreenPoint;
using test_support::ChildRun;
using test_support::LayoutProbe;
using test_support::runProgram;
using test_support::waitUntil;

constexpr char kSetupPath[] = BRIVANO_SETUP_PATH;
constexpr char kDemoPackage[] = BRIVANO_DEMO_PACKAGE_PATH;
constexpr char kGoldenDir[] = BRIVANO_GOLDEN_DIR;
constexpr char kDemoScript[] = BRIVANO_DEMO_SCRIPT_PATH;
constexpr int kFinishedPage = 3;
constexpr int kWindowWidthPx = 600;
constexpr int kWindowHeightPx = 400;
constexpr auto kWindowWait = std::chrono::seconds(15);
constexpr auto kInstallWait = std::chrono::seconds(30);
constexpr auto kEndWait = std::chrono::seconds(10);
constexpr auto kPageWait = std::chrono::seconds(5);
// Mean absolute difference per colour channel (0..255) a screenshot may show against the
// headless golden. The GTK window draws through the same cairo and pango code, so the quiet pages
// match (0 on this machine); the installing page's ring animation and percentage are caught at
// another moment than the golden's (about 1.4). The goldens of two different pages differ by 6 to
// 10, so either allowance still tells the pages apart.
constexpr double kQuietPageTolerance = 1.5;
constexpr double kInstallingPageTolerance = 3.0;

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The demo script's click point for a button: a line `<name>="X Y"`.
std::optional<Point> scriptClickPoint(const std::string& name) {
    const std::regex line(name + "=\"([0-9]+) ([0-9]+)\"");
    std::smatch match;
    const std::string script = readFile(kDemoScript);
    if (!std::regex_search(script, match, line)) {
        return std::nullopt;
    }
    return Point{std::stoi(match[1]), std::stoi(match[2])};
}

// The demo clicks fixed points of the window; they must be where the layout puts the buttons.
TEST(SetupXvfb, DemoScriptClicksTheButtonCentresOfTheLayout) {
    SkinUI::HeadlessHost host;
    LayoutProbe window(host, L"MainWnd.xml");
    ASSERT_TRUE(window.createFrame());
    EXPECT_EQ(scriptClickPoint("install_button_at"), window.centreOf(L"defaultInstallBtn", 0));
    EXPECT_EQ(scriptClickPoint("open_button_at"),
              window.centreOf(L"openProduceBtn", kFinishedPage));
}

struct Screen {
    test_support::ScreenWindow window;

    void click(Point at) const { window.click(at); }
    void shoot(const std::string& path) const {
        EXPECT_TRUE(test_support::shootScreenArea(window.topLeft.x, window.topLeft.y,
                                                  kWindowWidthPx, kWindowHeightPx, path));
    }
};

// Takes pictures until one looks like the golden (a page is on the screen some moments after the
// event that selects it, and a window may still be blank when it is mapped), at most for
// kPageWait; the last one is checked.
void expectPageLike(const Screen& screen, const std::string& shot, const std::string& golden,
                    double tolerance) {
    const std::string goldenPath = std::string(kGoldenDir) + "/" + golden;
    std::optional<double> difference;
    waitUntil(kPageWait, [&] {
        screen.shoot(shot);
        difference = test_support::meanPictureDifference(shot, goldenPath);
        return difference && *difference < tolerance;
    });
    ASSERT_TRUE(difference.has_value()) << shot << " against " << golden;
    EXPECT_LT(*difference, tolerance) << shot << " against " << golden;
}

// The real installer on a private X server: the test runs its *Child case again in a copy of
// itself under xvfb-run, with the package server and the collector here, on loopback.
TEST(SetupXvfb, ClicksThroughTheRealWindowToTheLaunchedProduct) {
    test_support::InstallerDesktop desktop;
    ASSERT_TRUE(desktop.prepare(kSetupPath, kDemoPackage)) << desktop.error();
    const test_support::TempFolder& temp = desktop.temp();
    const std::string startUrl = desktop.startUrl();

    const ChildRun run = desktop.runChild("SetupXvfbChild.*");
    EXPECT_EQ(run.exitCode(), 0) << run.output;
    EXPECT_NE(run.output.find("[  PASSED  ] 1 test"), std::string::npos) << run.output;

    // Installed into the default folder below the scratch data home, and launched from there.
    const std::string launched = temp.read("launched.log");
    const std::regex launchLine("launched (" + temp.file("home/.local/share") +
                                "/.+/BrivanoPhotoEditor\\.exe) pid [0-9]+ in .*\n");
    EXPECT_TRUE(std::regex_match(launched, launchLine)) << launched;
    // The start page went to the log, not to a browser, and the demo server serves it.
    EXPECT_EQ(temp.read("shell-open.log"), "open " + startUrl + "\n");
    httplib::Client client("127.0.0.1", desktop.server().port());
    const httplib::Result page = client.Get(demo_server::kStartPagePath);
    ASSERT_TRUE(page);
    EXPECT_NE(page->body.find("Brivano 照片编辑器已安装"), std::string::npos) << page->body;
    EXPECT_FALSE(desktop.collector().records().empty())
        << "no analytics record reached the collector";
}

TEST(SetupXvfbChild, InstallsThenLaunches) {
    const std::optional<fs::path> desktopFolder = test_support::desktopFolder();
    if (!desktopFolder) {
        GTEST_SKIP() << "runs under ClicksThroughTheRealWindowToTheLaunchedProduct";
    }
    const fs::path& folder = *desktopFolder;
    const std::string shots = (folder / "shots").string();
    const std::optional<Point> installButton = scriptClickPoint("install_button_at");
    const std::optional<Point> openButton = scriptClickPoint("open_button_at");
    ASSERT_TRUE(installButton && openButton);

    const auto setup = test_support::startInstaller(folder);
    ASSERT_GT(setup->pid(), 0);
    const std::optional<test_support::ScreenWindow> window =
        test_support::waitForWindow(setup->pid(), kWindowWait);
    ASSERT_TRUE(window.has_value()) << "no window";
    const Screen screen{*window};

    expectPageLike(screen, shots + "/page0.png", "mainWnd-page0.png", kQuietPageTolerance);

    // The installing page shows while the package downloads and installs, about half a second
    // here: long enough for several pictures.
    screen.click(*installButton);
    expectPageLike(screen, shots + "/page2.png", "mainWnd-page2.png", kInstallingPageTolerance);

    const std::string log = (folder / "installer.log").string();
    ASSERT_TRUE(waitUntil(kInstallWait, [&] {
        return readFile(log).find("INSTALL_SUCCESS") != std::string::npos;
    })) << readFile(log);
    expectPageLike(screen, shots + "/page3.png", "mainWnd-page3.png", kQuietPageTolerance);

    screen.click(*openButton);
    EXPECT_TRUE(waitUntil(kEndWait, [&] { return fs::exists(folder / "launched.log"); }))
        << "the product was not launched";
    const std::optional<int> status = setup->waitForEnd(kEndWait);
    ASSERT_TRUE(status.has_value()) << "the installer did not end";
    EXPECT_TRUE(WIFEXITED(*status)) << *status;
}

}  // namespace
