/*
 * Drives the installer's prompts and main window with simulated keys in a headless host, and
 * checks where the focus goes and that its ring is drawn. tabLap records the stops Tab makes.
 * ringAround renders the window and samples the pixels just outside a control for the accent
 * colour. The prompt tests check each prompt's first focus and Tab order, and the result
 * ShowPrompt returns for each key sequence, pressed from an idle action inside the prompt's modal
 * loop. The main-window fixture serves a freshly written demo package from a loopback server and
 * records shell opens, so a full install can run without touching the desktop.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "demo_server/package_server.h"
#include "platform/text_encoding.h"
#include "settings/installer_settings.h"
#include "support/program_run.h"
#include "toolkit/headless_host.h"
#include "toolkit/tab_layout.h"
#include "ui/installer_environment.h"
#include "ui/installer_frame.h"
#include "ui/main_wnd.h"
#include "ui/message_box_wnd.h"

namespace {

namespace fs = std::filesystem;
using SkinUI::HeadlessHost;
using SkinUI::Key;
using Names = std::vector<std::wstring>;

// Set by the build; SetUp runs this program with --write to produce the package it serves.
constexpr char kDemoPackage[] = BRIVANO_DEMO_PACKAGE_PATH;
constexpr char kPackageName[] = "__Package_BrivanoPhotoEditor.exe";
// The skin's accent colour, which every layout names for the focus ring.
constexpr SkinUI::Color kAccent = 0xFF4157FF;

std::string utf8(const std::wstring& text) {
    return platform::utf8FromWide(text);
}

// "-" stands for "nothing focused", both in tabLap's results and in the expected tables.
std::wstring focusedName(const SkinUI::Window& window) {
    const SkinUI::Control* focused = window.focusedControl();
    return focused != nullptr ? focused->name() : L"-";
}

// Where the focus goes on each Tab, until it comes back to where it started (at most a lap of
// twenty).
Names tabLap(HeadlessHost& host, SkinUI::Window& window) {
    // Two ways to stop: the focus is back where it started, or, when nothing was focused at the
    // start, the lap reaches its first stop again. For MessageBox1: start "-", then closebtn, then
    // closebtn; the size is 2 and the last stop matches the first, so the lap is {closebtn,
    // closebtn}.
    const std::wstring start = focusedName(window);
    Names visited;
    // The cap of twenty ends the lap even if the focus never comes back.
    for (int i = 0; i < 20; ++i) {
        host.pressKey(window, Key::Tab);
        visited.push_back(focusedName(window));
        if (visited.back() == start ||
            (start == L"-" && visited.size() > 1 && visited.back() == visited.front())) {
            break;
        }
    }
    return visited;
}

bool ringAround(HeadlessHost& host, SkinUI::Window& window, std::wstring_view name) {
    // The layout is refreshed first so the control's rect matches what is rendered.
    window.updateLayout();
    const SkinUI::CairoSurfacePtr picture = host.render(window);
    // Cairo requires a flush before the image data is read directly.
    cairo_surface_flush(picture.get());
    const SkinUI::Rect& r = window.findControl(name)->rect();
    // Reads one 32-bit pixel at row y (stride bytes per row) and column x (4 bytes per pixel), and
    // compares it with kAccent as a whole word.
    const auto pixel = [&](int x, int y) {
        return *reinterpret_cast<const std::uint32_t*>(
            cairo_image_surface_get_data(picture.get()) +
            y * cairo_image_surface_get_stride(picture.get()) + x * 4);
    };
    const SkinUI::Point centre = r.centre();
    // Samples one pixel just past each edge on the centre lines. r.right and r.bottom are used as
    // they are, so a rect spanning 10 to 50 is sampled at x=9 and x=50.
    return pixel(r.left - 1, centre.y) == kAccent && pixel(r.right, centre.y) == kAccent &&
           pixel(centre.x, r.top - 1) == kAccent && pixel(centre.x, r.bottom) == kAccent;
}

// Each prompt opens with its first answer focused and ringed, and Tab goes round its buttons.
TEST(PromptKeyboard, OpensOnItsFirstAnswerAndTabGoesRoundItsButtons) {
    const struct {
        const wchar_t* layout;
        const wchar_t* focusedAtFirst;
        Names lap;
    } cases[] = {
        {kExitTipWnd, L"okBtn", {L"cancelBtn", L"closebtn", L"okBtn"}},
        {kNetworkTipWnd, L"okBtn", {L"closebtn", L"cancelBtn", L"okBtn"}},
        {kInstalledPathTipWnd, L"okBtn", {L"closebtn", L"cancelBtn", L"okBtn"}},
        {kMessageBox1Wnd, L"-", {L"closebtn", L"closebtn"}},
        {kMessageBox2Wnd, L"-", {L"closebtn", L"closebtn"}},
    };
    ui_test::InstallerEnvironment env;
    HeadlessHost host;
    for (const auto& row : cases) {
        SCOPED_TRACE(utf8(row.layout));
        // Built without an owner; only focus and Tab order are checked here.
        CMessageBoxWnd prompt(host, skinFrameParams(row.layout));
        ASSERT_TRUE(prompt.createFrame());
        EXPECT_EQ(focusedName(prompt), row.focusedAtFirst);
        // A ring is expected exactly when something is focused.
        EXPECT_EQ(prompt.focusRingShown(), prompt.focusedControl() != nullptr);
        if (prompt.focusedControl() != nullptr) {
            EXPECT_TRUE(ringAround(host, prompt, row.focusedAtFirst));
        }
        EXPECT_EQ(tabLap(host, prompt), row.lap);
        // The lap ends on its last entry, so the ring must have followed the focus there.
        EXPECT_TRUE(ringAround(host, prompt, row.lap.back()));
    }
}

// Keys answer a prompt as clicks do; Escape leaves it open.
TEST(PromptKeyboard, EnterAndSpaceAnswerAndEscapeDoesNothing) {
    const struct {
        const char* name;
        const wchar_t* layout;
        std::vector<Key> keys;
        std::int32_t result;
        bool staysOpen;
    } cases[] = {
        {"Enter on 是", kExitTipWnd, {Key::Return}, kPromptOk, false},
        {"Space on 是", kExitTipWnd, {Key::Space}, kPromptOk, false},
        {"Tab to 否", kExitTipWnd, {Key::Tab, Key::Return}, kPromptCancel, false},
        {"Shift+Tab to the close button",
         kExitTipWnd,
         {Key::BackTab, Key::Space},
         kPromptOther,
         false},
        {"Tab twice on the network tip",
         kNetworkTipWnd,
         {Key::Tab, Key::Tab, Key::Return},
         kPromptCancel,
         false},
        {"Escape", kInstalledPathTipWnd, {Key::Escape}, kPromptCancel, true},
        {"Enter with nothing focused",
         kMessageBox2Wnd,
         {Key::Return, Key::Space},
         kPromptCancel,
         true},
        {"Tab to the close button", kMessageBox1Wnd, {Key::Tab, Key::Return}, kPromptOther, false},
    };
    ui_test::InstallerEnvironment env;
    HeadlessHost host;
    ui_test::InstallerFrame owner(host, L"MainWnd.xml");
    ASSERT_TRUE(owner.createFrame());
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        bool stayedOpen = false;
        // Queued before ShowPrompt, so it runs inside the prompt's modal loop, where the newest
        // window is the prompt. A failed ASSERT leaves only this lambda.
        host.whenIdle([&] {
            SkinUI::Window* prompt = host.newestWindow();
            ASSERT_NE(prompt, &owner);
            for (const Key key : row.keys) {
                host.pressKey(*prompt, key);
            }
            // Pending work is dispatched so a key that closes the prompt takes effect before
            // isAlive is read.
            host.dispatchPending();
            stayedOpen = prompt->isAlive();
            // A prompt the keys left open is closed here so ShowPrompt can return. For those rows
            // the table expects kPromptCancel.
            if (stayedOpen) {
                prompt->close(SkinUI::kCloseButtonResult);
            }
        });
        EXPECT_EQ(ShowPrompt(owner, skinFrameParams(row.layout)), row.result);
        EXPECT_EQ(stayedOpen, row.staysOpen);
        EXPECT_TRUE(owner.isAlive());
    }
    // No modal loop ran into the host's stall limit.
    EXPECT_FALSE(host.stalled());
}

// The main window on a machine of the test's own, with the demo package behind a loopback
// package server; nothing is opened on the desktop, only recorded.
class MainWindowKeyboardTest : public testing::Test {
protected:
    void SetUp() override {
        const std::string packageFile = env_.temp().file(kPackageName);
        const test_support::ChildRun written =
            test_support::runProgram(kDemoPackage, {"--write=" + packageFile});
        ASSERT_EQ(written.exitCode(), 0) << written.output;
        ASSERT_TRUE(server_.start());
        server_.setPackage(server_.addDiskFile(kPackageName, packageFile));
        // The installer downloads from this loopback URL, which serves the package written above.
        g_settings.SetDownloadUrl(platform::wideFromUtf8(server_.url("/software/327")));
    }

    std::unique_ptr<CMainWnd> openWindow() {
        job_test::waitUntilNoProductRuns();
        MainWndServices services;
        // Shell opens are only recorded and reported as successful, so nothing appears on the
        // desktop.
        services.shellOpen = [this](const platform::ShellOpenRequest& request) {
            opened_.push_back(request.target);
            return true;
        };
        // The probe always reports an IPv4 internet connection.
        services.networkProbe = [] {
            return std::optional<platform::NetworkState>(
                platform::NetworkState{platform::kConnectivityIpv4Internet, true});
        };
        auto window = std::make_unique<CMainWnd>(host_, std::move(services));
        EXPECT_TRUE(window->createFrame());
        window->centre();
        window->show();
        return window;
    }

    static int page(const CMainWnd& window) {
        return window.findControl<SkinUI::TabLayout>(L"mainTabLt")->currentSel();
    }

    // env_ is declared first, so it is built before the host and server and destroyed after them.
    ui_test::InstallerEnvironment env_;
    HeadlessHost host_;
    demo_server::PackageServer server_;
    std::vector<std::wstring> opened_;
};

// Tab visits what each page shows, in layout order: the title bar's buttons, then the page's own
// controls; the installing page has none.
TEST_F(MainWindowKeyboardTest, EachPageHasItsFocusOrder) {
    const struct {
        int page;
        Names lap;
    } cases[] = {
        {CMainWnd::kQuickPage,
         {L"minbtn", L"closebtn", L"defaultInstallBtn", L"treatyCb", L"treatyBtn", L"customeBtn",
          L"minbtn"}},
        {CMainWnd::kCustomPage,
         {L"backBtn", L"minbtn", L"closebtn", L"installDirEdit", L"chDirBtn", L"createDSCb",
          L"createQSCb", L"customeInstallBtn", L"backBtn"}},
        {CMainWnd::kInstallingPage, {L"-"}},
        {CMainWnd::kFinishedPage, {L"minbtn", L"closebtn", L"openProduceBtn", L"minbtn"}},
    };
    const auto window = openWindow();
    EXPECT_FALSE(window->focusRingShown()) << "a freshly shown page has no ring";
    for (const auto& row : cases) {
        SCOPED_TRACE(row.page);
        window->findControl<SkinUI::TabLayout>(L"mainTabLt")->selectItem(row.page);
        // Clearing the focus makes each lap start from nothing, so it ends when it returns to its
        // first stop. The installing page has nothing to focus, so its lap is the single "-".
        window->setFocus(nullptr);
        EXPECT_EQ(tabLap(host_, *window), row.lap);
    }
}

// The path a user met: the custom page's install button keeps the focus its page gave it, and
// once the installation finished, Enter started it all over again. The focus leaves with the
// page, so Enter and Space on the finished page do nothing until the user tabs to a button.
TEST_F(MainWindowKeyboardTest, EnterOnTheFinishedPageAfterACustomInstallIsHarmless) {
    auto window = openWindow();
    ASSERT_TRUE(host_.click(*window, L"customeBtn"));
    ASSERT_EQ(page(*window), CMainWnd::kCustomPage);
    // The custom page hands this button the focus when it opens.
    ASSERT_EQ(focusedName(*window), L"customeInstallBtn");
    host_.pressKey(*window, Key::Return);
    host_.dispatchPending();
    ASSERT_EQ(page(*window), CMainWnd::kInstallingPage);
    // Starting the install moves to the installing page and leaves nothing focused.
    EXPECT_EQ(focusedName(*window), L"-");
    // Runs the loop until the window closes or the finished page appears.
    host_.runLoop([&] { return window->isAlive() && page(*window) != CMainWnd::kFinishedPage; });
    ASSERT_EQ(page(*window), CMainWnd::kFinishedPage) << "stalled: " << host_.stalled();

    // With nothing focused, these keys must leave the page, the install state and the window as
    // they are, and open nothing.
    for (const Key key : {Key::Return, Key::Space, Key::Return}) {
        host_.pressKey(*window, key);
        host_.dispatchPending();
    }
    EXPECT_EQ(page(*window), CMainWnd::kFinishedPage);
    EXPECT_EQ(window->installState(), CMainWnd::kFinished);
    EXPECT_TRUE(window->isAlive());
    EXPECT_TRUE(opened_.empty());

    // Tab to the finish button; Enter there does what its click does.
    while (focusedName(*window) != L"openProduceBtn") {
        host_.pressKey(*window, Key::Tab);
        // Stops the loop if the focus is lost instead of reaching the button.
        ASSERT_NE(focusedName(*window), L"-");
    }
    EXPECT_TRUE(ringAround(host_, *window, L"openProduceBtn"));
    host_.pressKey(*window, Key::Return);
    host_.dispatchPending();
    EXPECT_FALSE(window->isAlive());
    // Enter on the button closes the window and makes two shell opens.
    EXPECT_EQ(opened_.size(), 2u) << "the start page and the product";
    // The folder is read before reset() destroys the window.
    const fs::path folder = test_support::pathOf(window->GetDefaultInstallDir());
    window.reset();
    EXPECT_TRUE(fs::exists(folder / "BrivanoPhotoEditor.exe")) << folder;
    EXPECT_FALSE(host_.stalled());
}

}  // namespace
