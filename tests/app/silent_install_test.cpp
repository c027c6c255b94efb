#include "app/silent_install.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/single_instance_lock.h"
#include "collector/collector_server.h"
#include "demo_server/package_server.h"
#include "platform/path.h"
#include "platform/text_encoding.h"
#include "support/folder_cases.h"
#include "support/program_run.h"
#include "support/scoped_env.h"
#include "support/scratch_home.h"
#include "utils/install_records.h"

namespace {

namespace fs = std::filesystem;
using test_support::ChildRun;
using test_support::runProgram;

constexpr char kSetupPath[] = BRIVANO_SETUP_PATH;
constexpr char kDemoPackage[] = BRIVANO_DEMO_PACKAGE_PATH;
constexpr char kPackageName[] = "__Package_BrivanoPhotoEditor.exe";

TEST(SilentOptions, AskedForByTheSilentOptionAlone) {
    const struct {
        const char* name;
        std::vector<std::wstring> arguments;
        bool requested;
        std::wstring installDir;
    } cases[] = {
        {"none", {L"brivano-setup"}, false, L""},
        {"silent", {L"brivano-setup", L"-silent=true"}, true, L""},
        {"silent into a folder",
         {L"brivano-setup", L"-silent=true", L"-installdir=/opt/B P"},
         true,
         L"/opt/B P"},
        {"only exactly true",
         {L"brivano-setup", L"-silent=True", L"-installdir=/opt/x"},
         false,
         L"/opt/x"},
        {"first occurrence wins",
         {L"brivano-setup", L"-silent=false", L"-silent=true"},
         false,
         L""},
        {"a relative folder from the current one",
         {L"brivano-setup", L"-installdir=apps"},
         false,
         test_support::widePathOf(fs::current_path()) + L"/apps"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        const SilentOptions options = readSilentOptions(row.arguments);
        EXPECT_EQ(options.requested, row.requested);
        EXPECT_EQ(options.installDir, row.installDir);
    }
}

// The real installer program, unattended, against the demo package on a loopback server, with
// the analytics collector beside it, in a home (registry store, data and temporary folders) and a
// runtime folder (the single-instance lock) of the test's own.
class SilentInstallRun : public testing::Test {
protected:
    void SetUp() override {
        chmod(runtime_.path().c_str(), 0700);
        for (const char* folder : {"home/.config", "home/.local/share", "tmp"}) {
            fs::create_directories(home_.temp().path() / folder);
        }
        const std::string packageFile = home_.temp().file(kPackageName);
        const ChildRun written = runProgram(kDemoPackage, {"--write=" + packageFile});
        ASSERT_EQ(written.exitCode(), 0) << written.output;
        ASSERT_TRUE(server_.start());
        const std::string path = server_.addDiskFile(kPackageName, packageFile);
        ASSERT_FALSE(path.empty());
        server_.setPackage(path);
        ASSERT_TRUE(collector_.start());
        collectorEnv_.emplace(
            std::initializer_list<std::pair<const char*, std::optional<std::string>>>{
                {"BRIVANO_COLLECTOR_URL", collector_.url()}});
    }

    ChildRun runSilent(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), "-silent=true");
        return runProgram(kSetupPath, arguments);
    }

    std::string downloadUrl() const { return "-downloadurl=" + server_.url("/software/327"); }

    std::vector<std::string> collectedTasks() const {
        std::vector<std::string> names;
        for (const std::string& text : collector_.records()) {
            const nlohmann::json record = nlohmann::json::parse(text, nullptr, false);
            if (!record.is_discarded() && record.value("event", "") == "KoEventTask") {
                names.push_back(record["properties"].value("ko_task_name", ""));
            }
        }
        return names;
    }

    // Made before the scratch home moves the temporary folder into itself.
    test_support::TempFolder runtime_;
    test_support::ScratchHome home_;
    test_support::ScopedEnv runtimeEnv_{{"XDG_RUNTIME_DIR", runtime_.path()}};
    demo_server::PackageServer server_;
    collector::CollectorServer collector_;
    std::optional<test_support::ScopedEnv> collectorEnv_;
};

bool hasLine(const std::string& output, const std::string& line) {
    return ("\n" + output).find("\n" + line + "\n") != std::string::npos;
}

// Into the default folder, and again into a given one over the first installation: the records
// name the folder the package reported, the milestones are on standard error, and the job's
// analytics tasks reach the collector.
TEST_F(SilentInstallRun, InstallsIntoTheDefaultOrTheGivenFolder) {
    const ChildRun first = runSilent({downloadUrl()});
    ASSERT_EQ(first.exitCode(), 0) << first.output;
    Utils::InstallRecordPaths records;
    Utils::ReadInstallRecords(records);
    const fs::path installed = test_support::pathOf(records.recordedInstallPath);
    EXPECT_TRUE(records.recordedInstallPath.starts_with(
        test_support::widePathOf(home_.temp().path()) + L"/"))
        << installed << " is outside the test";
    EXPECT_TRUE(fs::exists(installed / "BrivanoPhotoEditor.exe"));
    EXPECT_TRUE(fs::exists(installed / "set.ini"));
    EXPECT_FALSE(fs::exists(installed / kPackageName));
    EXPECT_TRUE(hasLine(first.output, "brivano-setup: downloading the package")) << first.output;
    EXPECT_TRUE(hasLine(first.output, "brivano-setup: installing")) << first.output;
    EXPECT_TRUE(hasLine(first.output, "brivano-setup: installed into " + installed.string()))
        << first.output;

    const fs::path given = home_.temp().path() / "Given Folder";
    const ChildRun second = runSilent({downloadUrl(), "-installdir=" + given.string()});
    ASSERT_EQ(second.exitCode(), 0) << second.output;
    EXPECT_TRUE(hasLine(second.output, "brivano-setup: removing the earlier version"))
        << second.output;
    EXPECT_FALSE(fs::exists(installed / "BrivanoPhotoEditor.exe")) << "the earlier one is gone";
    Utils::ReadInstallRecords(records);
    EXPECT_EQ(records.recordedInstallPath, test_support::widePathOf(given));
    EXPECT_EQ(records.recordedUninstallPath, test_support::widePathOf(given / "uninst.ep"));
    EXPECT_TRUE(fs::exists(given / "BrivanoPhotoEditor.exe"));

    const std::vector<std::string> tasks = collectedTasks();
    for (const char* task : {"下载器启动", "开始下载大包", "大包下载完毕", "安装成功"}) {
        EXPECT_EQ(std::count(tasks.begin(), tasks.end(), task), 2) << task;
    }
}

// Any folder under any locale, from a home whose own name is not ASCII: the default folder below
// that home, then each folder given. Each run but the default one replaces the installation
// before (its uninstaller runs first); the records name the folder of the last.
TEST_F(SilentInstallRun, InstallsIntoAnyFolderUnderEveryLocale) {
    const fs::path home = home_.temp().path() / platform::nativePath(L"\u5BB6 \U0001F3E0");
    for (const char* folder : {".config", ".local/share"}) {
        fs::create_directories(home / folder);
    }
    const test_support::ScopedEnv homeEnv{{"HOME", home.string()},
                                          {"XDG_CONFIG_HOME", (home / ".config").string()},
                                          {"XDG_DATA_HOME", (home / ".local/share").string()},
                                          {"BRIVANO_DEMO_STEP_PAUSE_MS", "0"}};
    // The default folder first: after an installation the default is that installation's folder.
    std::vector<test_support::FolderCase> folders{{"the default folder", L""}};
    for (const test_support::FolderCase& row : test_support::unusualFolderNames()) {
        folders.push_back(row);
    }
    for (const std::string& locale : test_support::installerLocales()) {
        ASSERT_TRUE(test_support::localeAvailable(locale))
            << locale << " is missing: scripts/install-deps generates it";
        const test_support::ScopedEnv localeEnv(test_support::localeVariables(locale));
        for (const test_support::FolderCase& row : folders) {
            SCOPED_TRACE(locale + ", " + row.name);
            std::vector<std::string> arguments{downloadUrl()};
            if (row.folder.empty()) {
                fs::remove_all(home / ".config");  // the records of the installation before
                fs::create_directories(home / ".config");
            } else {
                arguments.push_back(
                    "-installdir=" +
                    (home_.temp().path() / platform::nativePath(row.folder)).string());
            }
            const ChildRun run = runSilent(arguments);
            ASSERT_EQ(run.exitCode(), 0) << run.output;
            Utils::InstallRecordPaths records;
            Utils::ReadInstallRecords(records);
            const fs::path installed = test_support::pathOf(records.recordedInstallPath);
            if (row.folder.empty()) {
                EXPECT_TRUE(records.recordedInstallPath.starts_with(test_support::widePathOf(home)))
                    << installed;
            } else {
                EXPECT_EQ(installed, home_.temp().path() / platform::nativePath(row.folder));
            }
            EXPECT_TRUE(hasLine(run.output, "brivano-setup: installed into " + installed.string()))
                << run.output;
            EXPECT_TRUE(fs::exists(installed / "BrivanoPhotoEditor.exe"));
            EXPECT_EQ(test_support::pathOf(records.recordedUninstallPath), installed / "uninst.ep");
        }
    }
}

// A package that is not there ends with 1, the failure's code and the failure prompt's words; a
// start refused by a check ends the same way before anything is downloaded.
TEST_F(SilentInstallRun, FailureEndsWithOneAndSaysWhy) {
    server_.setCues({demo_server::answerStatus(404).requests(0, -1)});
    const fs::path folder = home_.temp().path() / "Brivano";
    const ChildRun missing = runSilent({downloadUrl(), "-installdir=" + folder.string()});
    EXPECT_EQ(missing.exitCode(), 1) << missing.output;
    // The code says what the prompt's words cannot: the server answered, with an error status.
    EXPECT_TRUE(hasLine(missing.output,
                        "brivano-setup: download failed (code 22: HTTP response code said error): "
                        "当前网络环境较差，请在网络通畅时进行重试"))
        << missing.output;
    Utils::InstallRecordPaths records;
    Utils::ReadInstallRecords(records);
    EXPECT_EQ(records.recordedInstallPath, L"");

    home_.temp().write("a file", "not a folder");
    const ChildRun invalid = runSilent(
        {downloadUrl(), "-installdir=" + (home_.temp().path() / "a file" / "sub").string()});
    EXPECT_EQ(invalid.exitCode(), 1) << invalid.output;
    EXPECT_EQ(invalid.output, "brivano-setup: 无效路径\n");
}

TEST_F(SilentInstallRun, SecondInstanceEndsWithMinusOne) {
    SingleInstanceLock first(kInstallerLockBaseName);
    ASSERT_TRUE(first.Acquire());
    const ChildRun second = runSilent({downloadUrl()});
    EXPECT_EQ(second.exitCode(), 255);
    EXPECT_EQ(second.output, "");
    EXPECT_TRUE(server_.requests().empty());
}

}  // namespace
