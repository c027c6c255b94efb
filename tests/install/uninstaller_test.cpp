/*
 * Tests the uninstall step. buildUninstallCommandLine must give an exact argument order and
 * quoting. CUninstaller must turn the output of a fixture script into events, which
 * PipelineRecorder records and which are compared by code, value and text. Each fixture is first
 * copied by UninstallerCopy into its own temporary folder, under the uninstall file's name.
 * runUninstaller then builds a CUninstaller around the recorder's callback and calls Start. It
 * destroys the uninstaller before reading the recorded events.
 */
#include "install/uninstaller.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "download/pipeline_recorder.h"
#include "install/install_codes.h"
#include "install/package_fixtures.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"
#include "utils/system_probes.h"

namespace {

using test_support::Event;
using test_support::packageFixture;
using test_support::PipelineRecorder;

TEST(UninstallCommandLine, QuotesTheProgramAndEndsWithTheOldFolder) {
    // Only the program is quoted. The old folder follows "_?=" unquoted even when it has a blank,
    // and it is always last; an empty folder leaves a bare "_?=".
    EXPECT_EQ(buildUninstallCommandLine(L"/tmp/my temp/u.exe", true, false, L"/opt/Old App"),
              LR"("/tmp/my temp/u.exe" /S -adminact=true -authorizationact=false)"
              LR"( -console=show _?=/opt/Old App)");
    EXPECT_EQ(buildUninstallCommandLine(L"/t/u", false, true, L""),
              LR"("/t/u" /S -adminact=false -authorizationact=true -console=show _?=)");
}

// A copy of the fixture where the pipeline puts it: a temporary folder (here with a blank in
// its name), under the copy's name, without exec bits.
class UninstallerCopy {
public:
    // Each copy owns a fresh TempFolder, so rows never share a file and copy_file never meets an
    // existing target.
    explicit UninstallerCopy(const std::string& fixture) {
        std::filesystem::create_directory(temp_.path() / "my temp");
        path_ = temp_.path() / "my temp" / "BrivanoPhotoEditor_un_asa.exe";
        std::filesystem::copy_file(test_support::pathOf(packageFixture(fixture)), path_);
        chmod(path_.c_str(), 0600);
    }
    std::wstring path() const { return test_support::widePathOf(path_); }

private:
    test_support::TempFolder temp_;
    std::filesystem::path path_;
};

std::vector<Event> runUninstaller(const std::wstring& path,
                                  const std::wstring& oldFolder = L"/opt/Old") {
    PipelineRecorder recorder;
    {
        CUninstaller uninstaller(recorder.callback(), path, oldFolder);
        uninstaller.Start();
    }
    return recorder.events();
}

// A run that gets as far as starting opens with this progress event at 0.0; kFailed is the error
// event every failing script ends with.
const Event kFirstProgress{UNIST_CODE_PROGRESS, 0.0, L""};
const Event kFailed{UNIST_CODE_ERROR, 0.0, L"安装包卸载失败"};

TEST(CUninstaller, ReportsWhatTheUninstallerSays) {
    struct Case {
        const char* fixture;
        std::vector<Event> expected;
    };
    // Traced from the table: with no state line, silent.sh ends in success at 1.0. success.sh
    // reports 0.5 and then success at 0.0. split_line.sh produces no progress of its own, only the
    // failure.
    const Case cases[] = {
        {"silent.sh", {kFirstProgress, {UNIST_CODE_SUCCESS, 1.0, L""}}},
        {"success.sh",
         {kFirstProgress, {UNIST_CODE_PROGRESS, 0.5, L""}, {UNIST_CODE_SUCCESS, 0.0, L""}}},
        {"fail.sh", {kFirstProgress, {UNIST_CODE_PROGRESS, 0.25, L""}, kFailed}},
        {"split_line.sh", {kFirstProgress, kFailed}},
        // Reading goes on after a final state, to the end of the output.
        {"chatty_after_state.sh", {kFirstProgress, {UNIST_CODE_SUCCESS, 0.0, L""}, kFailed}},
    };
    for (const Case& row : cases) {
        const UninstallerCopy copy(row.fixture);
        EXPECT_EQ(runUninstaller(copy.path()), row.expected) << row.fixture;
    }
}

TEST(CUninstaller, PassesTheOldFolderLastWithTheAdministratorFlags) {
    // FIXTURE_KEY is set only for this test's scope; the expected list shows each argument coming
    // back, in order, as an error event.
    const test_support::ScopedEnv key({{"FIXTURE_KEY", "Error"}});
    const UninstallerCopy copy("echo_arguments.sh");
    std::wstring consoleUser;
    Utils::GetConsoleUserName(consoleUser);
    // Both flags come from the machine running the test, computed the same way the uninstaller is
    // expected to, so the test holds for admin and non-admin users.
    const std::wstring consoleAdmin = Utils::IsAdminUser(consoleUser) ? L"true" : L"false";
    const std::wstring elevated = Utils::IsAdminGroupMember() ? L"true" : L"false";
    std::vector<Event> expected{kFirstProgress};
    for (const std::wstring& argument :
         {std::wstring(L"/S"), L"-adminact=" + consoleAdmin, L"-authorizationact=" + elevated,
          std::wstring(L"-console=show"), std::wstring(L"_?=/opt/Old App")}) {
        expected.push_back({UNIST_CODE_ERROR, 0.0, argument});
    }
    EXPECT_EQ(runUninstaller(copy.path(), L"/opt/Old App"), expected);
}

TEST(CUninstaller, ReportsAMissingOrUnstartableCopy) {
    test_support::TempFolder temp;
    // A missing copy fails at 1.0 with no first progress, since nothing was started.
    EXPECT_EQ(runUninstaller(temp.wideFile("BrivanoPhotoEditor_un_asa.exe")),
              (std::vector<Event>{{UNIST_CODE_FAIL, 1.0, L"可执行卸载文件不存在"}}));
    temp.write("garbage.exe", "not a program");
    EXPECT_EQ(runUninstaller(temp.wideFile("garbage.exe")),
              (std::vector<Event>{kFirstProgress, {UNIST_CODE_FAIL, 2.0, L""}}));
    // A command line that does not fit is refused, not cut.
    const UninstallerCopy copy("silent.sh");
    // The 1000-character folder pushes the command line past the child's limit; it ends like an
    // unstartable program, with a failure at 2.0.
    EXPECT_EQ(runUninstaller(copy.path(), L"/opt/" + std::wstring(1000, L'x')),
              (std::vector<Event>{kFirstProgress, {UNIST_CODE_FAIL, 2.0, L""}}));
}

}  // namespace
