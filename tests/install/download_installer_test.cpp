/*
 * Drives CDownloadInstaller end to end against a loopback package server and checks what its owner
 * hears, what is left on disk and what it logs. Owner records the pipeline's callback events and
 * can wait for the event that ends an attempt. The Pipeline fixture starts the server, points
 * TMPDIR at a folder whose name has a blank, and pins g_settings.DownloadType to 1 for the test's
 * length. runOnce builds a pipeline, starts it, waits for the ending event and lets the destructor
 * join the workers before the events are read.
 */
#include "install/download_installer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "demo_server/package_server.h"
#include "download/download_codes.h"
#include "download/pipeline_recorder.h"
#include "install/install_codes.h"
#include "install/package_fixtures.h"
#include "platform/debug_output.h"
#include "settings/installer_settings.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"
#include "support/wait.h"
#include "utils/system_probes.h"

namespace {

namespace fs = std::filesystem;
using test_support::Event;
using test_support::packageFixture;
using test_support::PipelineRecorder;

constexpr char kPackageName[] = "__Package_BrivanoPhotoEditor.exe";
// The downloaders refuse anything under 1 MiB, so the script packages carry a comment tail.
constexpr std::size_t kPackageBytes = (1 << 20) + 4096;

// A package that prints `lines` and ends: a shell script padded behind its "exit".
std::string scriptPackage(const std::vector<std::string>& lines) {
    // Each line becomes a printf argument rather than its format, so a '%' in a line is printed as
    // it stands.
    std::string script = "#!/bin/sh\n";
    for (const std::string& line : lines) {
        script += "printf '%s\\n' '" + line + "'\n";
    }
    script += "exit 0\n";
    // Whole padding lines are added until the size reaches kPackageBytes, so the script may end up
    // to one padding line longer. The padding sits after "exit 0", so the shell never reads it.
    while (script.size() < kPackageBytes) {
        script += "# padding to the size of a real package ##################################\n";
    }
    return script;
}

// The InstPath line here is what kInstallPath expects back as its text.
const std::vector<std::string> kSucceeds = {"Encode=UTF8", "Progress=0.5", "InstPath=/opt/Brivano",
                                            "State=Success"};

// Progress events are dropped from milestones, so the expected sequences name only the stage
// changes and do not depend on how many progress reports arrive.
bool isProgress(std::int32_t code) {
    return code == DL_CODE_PROGRESS || code == IST_CODE_PROGRESS || code == UNIST_CODE_PROGRESS;
}

// UNIST_CODE_SUCCESS is left out because the job goes on to the download after it, as the expected
// sequences show.
bool endsTheJob(std::int32_t code) {
    return code == INSTALL_SUCCESS || code == IST_CODE_FAIL || code == DL_CODE_FAIL ||
           code == UNIST_CODE_FAIL || code == UNIST_CODE_ERROR;
}

// What the owner of one pipeline receives.
class Owner : public PipelineRecorder {
public:
    // Waits for the event that ends the `attempt`-th attempt.
    bool waitForEnd(std::size_t attempt = 1) {
        // attempt counts ending events across the owner's whole history, so after a retry
        // waitForEnd(2) waits for the second one.
        return waitForMatching([](const Event& event) { return endsTheJob(event.code); }, attempt);
    }
    // Events without progress, from the `first`-th on.
    std::vector<Event> milestones(std::size_t first = 0) const {
        // first lets the retry test skip the first attempt's events by passing the count taken
        // before the second Start.
        std::vector<Event> kept;
        const std::vector<Event> all = events();
        for (std::size_t index = first; index < all.size(); ++index) {
            if (!isProgress(all[index].code)) {
                kept.push_back(all[index]);
            }
        }
        return kept;
    }
    // Progress events count here, so this shows which stage reported first; with no events at all
    // it gives 0.
    std::int32_t firstCode() const {
        const std::vector<Event> all = events();
        return all.empty() ? 0 : all.front().code;
    }
};

// The pipeline as the main window drives it, against a loopback package server, with the
// installer's temporary folder inside the test's own folder (its path has a blank).
class Pipeline : public testing::Test {
protected:
    // The folder must exist before any pipeline runs, since env_ has already pointed TMPDIR at it.
    void SetUp() override {
        ASSERT_TRUE(server_.start());
        fs::create_directory(temp_.path() / "my tmp");
        // DownloadType is global; the expected "LibCurl" events and the "DL_TYPE=1" log line rely
        // on type 1, and TearDown restores the saved value for later tests.
        savedDownloadType_ = g_settings.DownloadType;
        g_settings.DownloadType = 1;
    }
    void TearDown() override { g_settings.DownloadType = savedDownloadType_; }

    // Each call makes the newly added file the served package, so a test may switch packages
    // between runs.
    void servePackage(const std::vector<std::string>& lines) {
        server_.setPackage(server_.addFile(kPackageName, scriptPackage(lines)));
    }

    std::wstring url() const { return platform::wideFromUtf8(server_.url("/software/327")); }
    fs::path installFolder() const { return temp_.path() / "Brivano Photo" / "1.0"; }
    fs::path packagePath() const { return installFolder() / kPackageName; }
    static fs::path uninstallerCopy() {
        return test_support::pathOf(Utils::GetInstallerTempDir()) / "BrivanoPhotoEditor_un_asa.exe";
    }

    // An installed older version whose uninstaller is the fixture.
    std::wstring oldUninstaller(const std::string& fixture) const {
        // overwrite_existing lets several runs in one test install the old version again into the
        // same folder.
        const fs::path folder = temp_.path() / "Old Brivano";
        fs::create_directories(folder);
        fs::copy_file(test_support::pathOf(packageFixture(fixture)), folder / "uninst.ep",
                      fs::copy_options::overwrite_existing);
        return test_support::widePathOf(folder / "uninst.ep");
    }

    // One whole attempt; the pipeline is destroyed at the end, which waits for its workers, so
    // everything they do after the last event has been done.
    std::vector<Event> runOnce(Owner& owner, const std::wstring& uninstaller = L"") {
        {
            // The inner block makes the destructor, which waits for the workers, run before
            // milestones are read, so clean-up after the last event is already visible.
            CDownloadInstaller pipeline(owner.callback(), url(), uninstaller,
                                        test_support::widePathOf(installFolder()), true, true,
                                        true);
            pipeline.Start();
            // EXPECT rather than ASSERT, so a timeout still leaves the block and destroys the
            // pipeline.
            EXPECT_TRUE(owner.waitForEnd());
        }
        return owner.milestones();
    }

    test_support::TempFolder temp_;
    test_support::ScopedEnv env_{{"TMPDIR", (temp_.path() / "my tmp").string()}};
    demo_server::PackageServer server_;
    std::int32_t savedDownloadType_ = 0;
};

// Expected events compare code, number and text together; these are shared by several tests'
// sequences.
const Event kDownloadStart{DL_CODE_START, 1.0, L""};
const Event kDownloaded{DL_CODE_SUCCESS, 0.0, L"LibCurl"};
const Event kChecksumMismatch{DL_CODE_REPORT, 0.0, L"curl文件md5校验失败"};
const Event kInstallStart{IST_CODE_START, 0.0, L""};
const Event kInstallPath{IST_CODE_INST_PATH, 0.0, L"/opt/Brivano"};
const Event kInstalled{INSTALL_SUCCESS, 0.0, L""};

TEST_F(Pipeline, DownloadsInstallsAndRemovesThePackage) {
    servePackage(kSucceeds);
    // Capture begins before the pipeline exists, so the Start log line is caught too.
    const platform::DebugOutputCapture capture;
    Owner owner;
    EXPECT_EQ(runOnce(owner), (std::vector<Event>{kDownloadStart, kDownloaded, kInstallStart,
                                                  kInstallPath, kInstalled}));
    EXPECT_EQ(owner.firstCode(), DL_CODE_START);
    EXPECT_TRUE(fs::is_directory(installFolder()));
    // The downloaded package is removed once it has been installed.
    EXPECT_FALSE(fs::exists(packagePath()));

    const auto lines = capture.lines();
    // A log line matches when it names the function in parentheses and ends with ": " plus the
    // message and CRLF.
    const auto logged = [&](const std::wstring& function, const std::wstring& message) {
        return std::ranges::any_of(lines, [&](const std::wstring& line) {
            return line.find(L"(" + function + L")") != std::wstring::npos &&
                   line.ends_with(L": " + message + L"\r\n");
        });
    };
    EXPECT_TRUE(logged(L"CDownloadInstaller::Start", L"DL_TYPE=1"));
    for (const wchar_t* message : {L"DL_CODE_START", L"DOWNLOAD_SUCCESS", L"DL_CODE_SUCCESS"}) {
        EXPECT_TRUE(logged(L"CDownloadInstaller::Start::DownloadHandler::operator ()", message))
            << message;
    }
    for (const wchar_t* message : {L"IST_CODE_START", L"INSTALL_SUCCESS"}) {
        EXPECT_TRUE(logged(L"CDownloadInstaller::Start::InstallHandler::operator ()", message))
            << message;
    }
}

TEST_F(Pipeline, UninstallsTheOldVersionBeforeTheDownload) {
    servePackage(kSucceeds);
    Owner owner;
    EXPECT_EQ(runOnce(owner, oldUninstaller("success.sh")),
              (std::vector<Event>{{UNIST_CODE_SUCCESS, 0.0, L""},
                                  kDownloadStart,
                                  kDownloaded,
                                  kInstallStart,
                                  kInstallPath,
                                  kInstalled}));
    // The first event is uninstall progress, so the old version was removed before any download
    // began.
    EXPECT_EQ(owner.firstCode(), UNIST_CODE_PROGRESS);
    EXPECT_TRUE(fs::exists(uninstallerCopy()));
}

// The failures that end a job: what the owner sees, that nothing after them starts, and that no
// package is left in the install folder.
TEST_F(Pipeline, AFailureEndsTheJob) {
    struct Case {
        const char* name;
        std::vector<std::string> package;
        std::vector<demo_server::Cue> cues;
        const char* uninstallerFixture;  // nullptr: no old version
        std::vector<Event> expected;
    };
    // Uninstaller failure stops the job before any download; wrong bytes fail the checksum on the
    // first attempt and again after the single retry; an Error line from the package ends the
    // install with IST_CODE_FAIL.
    const std::vector<Case> cases = {
        {"UninstallerFails",
         kSucceeds,
         {},
         "fail.sh",
         {{UNIST_CODE_ERROR, 0.0, L"安装包卸载失败"}}},
        {"ChecksumFailsBeforeAndAfterTheRestart",
         kSucceeds,
         {demo_server::wrongBytes().requests(0, -1)},
         nullptr,
         {kDownloadStart,
          kChecksumMismatch,
          {DL_CODE_RETRY, 0.0, L"LibCurl"},
          kDownloadStart,
          kChecksumMismatch,
          {DL_CODE_FAIL, 0.0, L"LibCurl"}}},
        {"PackageReportsAnError",
         {"Encode=UTF8", "Error=安装目录不可写"},
         {},
         nullptr,
         {kDownloadStart, kDownloaded, kInstallStart, {IST_CODE_FAIL, 1000.0, L"安装目录不可写"}}},
    };
    // Rows share one server, so each row sets both package and cues, replacing whatever the
    // previous row left.
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        servePackage(row.package);
        server_.setCues(row.cues);
        // GETs are counted before the run so the uninstaller row can show that no download request
        // was made.
        const std::size_t getsBefore = server_.requests("GET").size();
        Owner owner;
        EXPECT_EQ(
            runOnce(owner, row.uninstallerFixture ? oldUninstaller(row.uninstallerFixture) : L""),
            row.expected);
        EXPECT_FALSE(fs::exists(packagePath()));
        if (row.uninstallerFixture) {
            EXPECT_EQ(server_.requests("GET").size(), getsBefore);
        }
    }
}

TEST_F(Pipeline, AMissingOrUncopyableUninstallerIsHandled) {
    servePackage(kSucceeds);
    {
        // A path to nothing counts as no old version: the job goes straight to the download and
        // installs.
        SCOPED_TRACE("a path that names nothing: no old version");
        Owner owner;
        const auto events =
            runOnce(owner, test_support::widePathOf(temp_.path() / "gone" / "uninst.ep"));
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.back(), kInstalled);
        EXPECT_EQ(owner.firstCode(), DL_CODE_START);
    }
    {
        // A copy from an earlier run is put in place first, to show it is removed rather than run.
        SCOPED_TRACE("no copy can be made: a stale copy of an earlier run is not run instead");
        fs::create_directories(uninstallerCopy().parent_path());
        fs::copy_file(test_support::pathOf(packageFixture("success.sh")), uninstallerCopy());
        const fs::path uncopyable = temp_.path() / "Old Brivano" / "uninst.ep";
        // The uninstaller path is made a directory, so copying it as a file fails.
        fs::create_directories(uncopyable);
        Owner owner;
        EXPECT_EQ(runOnce(owner, test_support::widePathOf(uncopyable)),
                  (std::vector<Event>{{UNIST_CODE_FAIL, 1.0, L"可执行卸载文件不存在"}}));
        EXPECT_FALSE(fs::exists(uninstallerCopy()));
    }
}

// A retry into another folder reuses the downloader, which still downloads into the first
// folder; the clean-up after the retry removes that package too.
TEST_F(Pipeline, ARetryReusesTheWorkersAndRemovesTheEarlierPackage) {
    servePackage(kSucceeds);
    // The second attempt installs here, while the downloader still writes into the first folder.
    const fs::path otherFolder = temp_.path() / "Other";
    Owner owner;
    std::size_t firstAttempt = 0;
    {
        CDownloadInstaller pipeline(owner.callback(), url(), L"",
                                    test_support::widePathOf(installFolder()), true, true, true);
        pipeline.Start();
        ASSERT_TRUE(owner.waitForEnd(1));
        EXPECT_EQ(owner.milestones().back(), kInstalled);
        // A user retries long after the clean-up that follows the final event; so does the test.
        ASSERT_TRUE(test_support::waitUntil(test_support::kPipelineTimeoutSec,
                                            [&] { return !fs::exists(packagePath()); }));

        // Events so far belong to the first attempt; milestones(firstAttempt) later reads only the
        // retry's.
        firstAttempt = owner.events().size();
        pipeline.SetParams(url(), L"", test_support::widePathOf(otherFolder), false, false, false,
                           true);
        // The package path reported now follows the new folder even though the downloader keeps
        // the old one.
        EXPECT_EQ(pipeline.GetPackagePath(), test_support::widePathOf(otherFolder / kPackageName));
        pipeline.Start();
        ASSERT_TRUE(owner.waitForEnd(2));
    }
    EXPECT_EQ(
        owner.milestones(firstAttempt),
        (std::vector<Event>{kDownloadStart, kDownloaded, kInstallStart, kInstallPath, kInstalled}));
    EXPECT_TRUE(fs::is_directory(otherFolder));
    // The package the retry downloaded into the first folder was removed by the clean-up after the
    // retry.
    EXPECT_FALSE(fs::exists(packagePath()));
}

}  // namespace
