#include "job/install_job.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <future>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "collector/collector_server.h"
#include "demo_server/package_server.h"
#include "install/install_codes.h"
#include "job/job_environment.h"
#include "job/job_event_queue.h"
#include "platform/text_encoding.h"
#include "support/scoped_env.h"
#include "usage/app_usage_lifecycle.h"
#include "utils/install_records.h"

namespace {

namespace fs = std::filesystem;
using job_test::RunningProgram;

constexpr std::uint64_t kGigabyte = 1'073'741'824;
constexpr wchar_t kRunningText[] = L"安装程序检测到Brivano\r\n正在运行，请退出程序后再安装";
constexpr wchar_t kTipCaption[] = L"温馨提示";
constexpr wchar_t kLowSpaceText[] = L"当前磁盘剩余空间低于1GB，请修改安装路径";
constexpr wchar_t kInvalidPathText[] = L"无效路径";
constexpr wchar_t kNetworkRetryText[] = L"当前网络环境较差，请在网络通畅时进行重试";
constexpr char kPackageName[] = "__Package_BrivanoPhotoEditor.exe";

std::wstring wide(const fs::path& path) {
    return test_support::widePathOf(path);
}

std::wstring progressText(int percent) {
    return L"正在安装中:" + std::to_wstring(percent) + L"%，请稍候...";
}

std::wstring patientText(int percent) {
    return L"正在安装中:" + std::to_wstring(percent) + L"%，请耐心等待...";
}

Utils::InstallRecordPaths recorded() {
    Utils::InstallRecordPaths paths;
    Utils::ReadInstallRecords(paths);
    return paths;
}

// The job on a machine of the test's own, with the network, the disk and the clock answered by
// the test. Events are handed to it directly, as its owner would after carrying them over.
class InstallJobTest : public testing::Test {
protected:
    JobServices services() {
        JobServices given;
        given.networkProbe = [this] { return network_; };
        given.freeBytes = [this](const std::wstring&) { return freeBytes_; };
        given.nowMs = [this] { return clockMs_; };
        return given;
    }

    std::unique_ptr<InstallJob> makeJob() {
        return std::make_unique<InstallJob>(queue_.sink(), services());
    }

    JobStep hand(InstallJob& job, std::int32_t code, double value = 0.0, std::wstring text = L"") {
        return job.OnPipelineEvent(JobEvent{code, value, std::move(text)});
    }

    job_test::JobEnvironment env_;
    JobEventQueue queue_;
    std::optional<platform::NetworkState> network_ =
        platform::NetworkState{platform::kConnectivityIpv4Internet, true};
    std::optional<std::uint64_t> freeBytes_ = 100 * kGigabyte;
    std::uint32_t clockMs_ = 10'000;
};

// Exactly 1.0 GB free is enough; less, or a disk that cannot be asked, is refused with the
// low-space notice, as is a folder that cannot be created.
TEST_F(InstallJobTest, StartNeedsOneGigabyteAndAFolderThatCanBeMade) {
    const fs::path blocker = env_.path() / "a file";
    env_.temp().write("a file", "not a folder");
    const struct {
        const char* name;
        std::optional<std::uint64_t> freeBytes;
        std::wstring folder;
        std::optional<std::wstring> notice;  // none: ready to start
        bool folderMade;
    } cases[] = {
        {"exactly 1.0 GB", kGigabyte, wide(env_.path() / "exact"), std::nullopt, true},
        {"one byte less", kGigabyte - 1, wide(env_.path() / "short"), kLowSpaceText, true},
        {"0.99 GB", static_cast<std::uint64_t>(0.99 * kGigabyte), wide(env_.path() / "short"),
         kLowSpaceText, true},
        {"unknown", std::nullopt, wide(env_.path() / "unknown"), kLowSpaceText, true},
        {"below a file", 100 * kGigabyte, wide(blocker / "sub"), kInvalidPathText, false},
        {"longer than 260", 100 * kGigabyte, wide(env_.path() / std::string(270, 'x')),
         kInvalidPathText, false},
        {"empty", 100 * kGigabyte, L"", kInvalidPathText, false},
        {"relative", 100 * kGigabyte, L"brivano-relative/BrivanoPhotoEditor", kInvalidPathText,
         false},
    };
    const auto job = makeJob();
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        freeBytes_ = row.freeBytes;
        const std::optional<JobNotice> notice = job->PrepareFolder(row.folder);
        ASSERT_EQ(notice.has_value(), row.notice.has_value());
        if (notice) {
            EXPECT_EQ(notice->text, *row.notice);
            EXPECT_EQ(notice->caption, kTipCaption);
            EXPECT_EQ(notice->kind, *row.notice == kLowSpaceText ? JobNotice::Kind::LowDiskSpace
                                                                 : JobNotice::Kind::InvalidFolder);
        }
        std::error_code error;
        EXPECT_EQ(fs::is_directory(test_support::pathOf(row.folder), error), row.folderMade);
    }
    EXPECT_EQ(job->phase(), InstallJob::Phase::Idle);
}

// A program of the product's name refuses the start and gives up the installer; its uninstall
// companion gives it up only after a start that found an earlier installation.
TEST_F(InstallJobTest, RunningProductRefusesTheStart) {
    const struct {
        const char* name;
        const char* program;
        bool earlierInstallation;
        bool closes;
    } cases[] = {
        {"the product", "BrivanoPhotoEditor.exe", false, true},
        {"the uninstall companion", "BrivanoPhotoEditor_un_asa.exe", false, false},
        {"the companion after an earlier installation", "BrivanoPhotoEditor_un_asa.exe", true,
         true},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        if (row.earlierInstallation) {
            Utils::InstallRecordPaths paths;
            paths.installDir = wide(env_.path() / "Old");
            Utils::WriteInstallRecords(paths);
        }
        job_test::waitUntilNoProductRuns();
        const auto job = makeJob();
        EXPECT_EQ(job->existingInstall(), row.earlierInstallation);
        EXPECT_FALSE(job->CheckNothingRuns().has_value());
        const RunningProgram running(env_.path(), row.program);
        ASSERT_TRUE(running.started());
        const std::optional<JobRefusal> refusal = job->CheckNothingRuns();
        ASSERT_TRUE(refusal.has_value());
        EXPECT_EQ(refusal->notice.kind, JobNotice::Kind::ProductRunning);
        EXPECT_EQ(refusal->notice.text, kRunningText);
        EXPECT_EQ(refusal->notice.caption, kTipCaption);
        EXPECT_EQ(refusal->closesInstaller, row.closes);
    }
}

// The network is asked on a worker only when the check is switched on; a state other than
// internet access is the poor-network notice.
TEST_F(InstallJobTest, NetworkCheckRunsOnAWorkerWhenSwitchedOn) {
    const auto job = makeJob();
    EXPECT_FALSE(job->StartNetworkCheck([](std::uint32_t) { ADD_FAILURE() << "asked"; }));

    g_settings.IsCheckNet = true;
    const struct {
        const char* name;
        std::optional<platform::NetworkState> state;
        std::uint32_t answer;
        bool poor;
    } cases[] = {
        {"internet", platform::NetworkState{platform::kConnectivityIpv4Internet, true}, 0x40,
         false},
        {"no connectivity", platform::NetworkState{platform::kConnectivityDisconnected, false},
         0x10000, true},
        {"local network only",
         platform::NetworkState{platform::kConnectivityIpv4LocalNetwork, false}, 0x20020, true},
        {"cannot be asked", std::nullopt, 0, false},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        network_ = row.state;
        // Shared with the worker, which may still be leaving set_value when the answer is read.
        const auto answered = std::make_shared<std::promise<std::uint32_t>>();
        std::future<std::uint32_t> delivered = answered->get_future();
        ASSERT_TRUE(job->StartNetworkCheck(
            [answered](std::uint32_t answer) { answered->set_value(answer); }));
        const std::uint32_t answer = delivered.get();
        EXPECT_EQ(answer, row.answer);
        const std::optional<JobNotice> notice = job->OnNetworkChecked(answer);
        ASSERT_EQ(notice.has_value(), row.poor);
        if (notice) {
            EXPECT_EQ(notice->kind, JobNotice::Kind::PoorNetwork);
            EXPECT_EQ(notice->text, L"当前网络环境较差，请在网络通畅时进行安装");
            EXPECT_EQ(notice->caption, kTipCaption);
        }
    }
}

// Download progress fills the bar up to the download's share; each install step adds 0.15 of the
// rest up to 0.95, or jumps to the package's own figure when that is higher.
TEST_F(InstallJobTest, ProgressFollowsTheDownloadThenTheInstallSteps) {
    const auto job = makeJob();
    const struct {
        std::int32_t code;
        double value;
        int percent;
    } steps[] = {
        {DL_CODE_PROGRESS, 0.5, 35},  {DL_CODE_PROGRESS, 1.0, 70},  {IST_CODE_PROGRESS, 0.0, 74},
        {IST_CODE_PROGRESS, 0.0, 78}, {IST_CODE_PROGRESS, 0.0, 83}, {IST_CODE_PROGRESS, 0.0, 88},
        {IST_CODE_PROGRESS, 0.0, 92}, {IST_CODE_PROGRESS, 0.0, 97}, {IST_CODE_PROGRESS, 0.0, 98},
        {IST_CODE_PROGRESS, 0.0, 98},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(std::to_string(step.code) + " " + std::to_string(step.value));
        EXPECT_EQ(hand(*job, step.code, step.value).kind, JobStep::Kind::Progress);
        EXPECT_EQ(job->percent(), step.percent);
        EXPECT_EQ(job->ProgressText(), progressText(step.percent));
    }
    EXPECT_EQ(job->ProgressText(L"%d of 100"), L"98 of 100") << "the label's own format";

    // A figure from the package above the steps is taken as it is.
    const auto jumping = makeJob();
    hand(*jumping, IST_CODE_PROGRESS, 0.5);
    EXPECT_EQ(jumping->percent(), 85);
    hand(*jumping, IST_CODE_PROGRESS, 0.0);
    EXPECT_EQ(jumping->percent(), 89) << "0.5 + 0.15";
}

// Once the download started more than a minute ago, the text asks for patience, in the install
// phase as well; a restarted download starts the minute again.
TEST_F(InstallJobTest, ProgressTextAsksForPatienceAfterAMinute) {
    constexpr std::uint32_t kMinuteMs = 60'000;
    const auto job = makeJob();
    const auto shows = [&](std::int32_t code, double value) {
        hand(*job, code, value);
        return job->ProgressText();
    };
    hand(*job, DL_CODE_START, 1.0);
    EXPECT_EQ(job->phase(), InstallJob::Phase::Downloading);
    clockMs_ += kMinuteMs;
    EXPECT_EQ(shows(DL_CODE_PROGRESS, 0.5), progressText(35)) << "exactly a minute";
    clockMs_ += 1;
    EXPECT_EQ(shows(DL_CODE_PROGRESS, 0.5), patientText(35));
    EXPECT_EQ(shows(IST_CODE_PROGRESS, 0.0), patientText(74));
    hand(*job, DL_CODE_START, 1.0);
    EXPECT_EQ(shows(DL_CODE_PROGRESS, 1.0), progressText(70));
}

// Figures that are not numbers, or too large for one, keep the bar and the text within 0..100.
TEST_F(InstallJobTest, ProgressOutsideTheNumbersStaysWithinTheBar) {
    constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
    constexpr double kInfinity = std::numeric_limits<double>::infinity();
    const struct {
        const char* name;
        double scale;
        std::int32_t code;
        double value;
        int percent;
    } cases[] = {
        {"download NaN", 0.7, DL_CODE_PROGRESS, kNan, 0},
        {"download inf", 0.7, DL_CODE_PROGRESS, kInfinity, 100},
        {"download -inf", 0.7, DL_CODE_PROGRESS, -kInfinity, 0},
        {"install inf (1e999)", 0.7, IST_CODE_PROGRESS, kInfinity, 100},
        {"install 1e300", 0.7, IST_CODE_PROGRESS, 1e300, 100},
        {"NaN scale, download", kNan, DL_CODE_PROGRESS, 0.5, 0},
        {"NaN scale, install", kNan, IST_CODE_PROGRESS, 0.5, 0},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        g_settings.DownloadScale = row.scale;
        const auto job = makeJob();
        hand(*job, row.code, row.value);
        EXPECT_EQ(job->ProgressText(), progressText(row.percent));
        EXPECT_EQ(job->percent(), row.percent);
    }
}

// What the package says about itself, kept for the finish: the delays taken as unsigned 32-bit
// periods (-1 the longest), the start style truncated; a message is passed on as it came.
TEST_F(InstallJobTest, PackageSettingsAreKept) {
    const auto job = makeJob();
    EXPECT_EQ(job->topShowDelayMs(), 3000u);
    EXPECT_EQ(job->finishCloseDelayMs(), 4'294'967'295u);
    EXPECT_EQ(job->startupStyle(), 0);
    EXPECT_TRUE(job->startUrl().ends_with(L"/converter"));
    const struct {
        const char* name;
        std::int32_t code;
        double value;
        std::uint32_t expected;
    } delays[] = {
        {"top show 1500", IST_CODE_TOP_SHOW_DETENTION, 1500.0, 1500},
        {"top show -1", IST_CODE_TOP_SHOW_DETENTION, -1.0, 4'294'967'295u},
        {"top show 0", IST_CODE_TOP_SHOW_DETENTION, 0.0, 0},
        {"finish close -1", IST_CODE_FINISH_CLOSE_DETENTION, -1.0, 4'294'967'295u},
        {"finish close 2.9", IST_CODE_FINISH_CLOSE_DETENTION, 2.9, 2},
        {"finish close 4294967295", IST_CODE_FINISH_CLOSE_DETENTION, 4294967295.0, 4'294'967'295u},
    };
    for (const auto& row : delays) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(hand(*job, row.code, row.value).kind, JobStep::Kind::Nothing);
        EXPECT_EQ(row.code == IST_CODE_TOP_SHOW_DETENTION ? job->topShowDelayMs()
                                                          : job->finishCloseDelayMs(),
                  row.expected);
    }
    hand(*job, IST_CODE_STARTUP_STYLE, 2.0);
    hand(*job, IST_CODE_START_URL, 0.0, L"http://127.0.0.1:9/start");
    hand(*job, IST_CODE_EXE_PATH, 0.0, L"/x/BrivanoPhotoEditor.exe");
    EXPECT_EQ(hand(*job, 4242, 1.0, L"an unknown code changes nothing").kind,
              JobStep::Kind::Nothing);
    EXPECT_EQ(job->startupStyle(), 2);
    EXPECT_EQ(job->startUrl(), L"http://127.0.0.1:9/start");
    EXPECT_EQ(job->productExePath(), L"/x/BrivanoPhotoEditor.exe");

    const JobStep message = hand(*job, IST_CODE_MESSAGE, 0.0, L"%s%n<b>请重启</b>\r\n%d");
    EXPECT_EQ(message.kind, JobStep::Kind::Message);
    EXPECT_EQ(message.notice.kind, JobNotice::Kind::PackageMessage);
    EXPECT_EQ(message.notice.text, L"%s%n<b>请重启</b>\r\n%d");
    EXPECT_EQ(message.notice.caption, L"消息");
}

// A failed installation ends the attempt with the package's text (or "安装失败"); the progress
// starts again from 0 only once it had reached 70. A failed uninstallation says the product runs.
TEST_F(InstallJobTest, FailuresEndTheAttemptWithTheirTexts) {
    const struct {
        const char* name;
        double downloaded;
        std::wstring text;
        int percentAfter;
        std::wstring shown;
    } cases[] = {
        {"at 69", 0.99, L"", 69, L"安装失败"},
        {"at 70", 1.0, L"", 0, L"安装失败"},
        {"format characters and markup", 1.0, L"%s%n<b>目录不可写</b>", 0,
         L"%s%n<b>目录不可写</b>"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        const auto job = makeJob();
        hand(*job, DL_CODE_PROGRESS, row.downloaded);
        const JobStep step = hand(*job, IST_CODE_FAIL, 1000.0, row.text);
        EXPECT_EQ(step.kind, JobStep::Kind::Failed);
        EXPECT_EQ(step.notice.kind, JobNotice::Kind::InstallFailed);
        EXPECT_EQ(step.notice.text, row.shown);
        EXPECT_EQ(step.notice.caption, kTipCaption);
        EXPECT_EQ(step.progressReset, row.percentAfter == 0);
        EXPECT_EQ(job->percent(), row.percentAfter);
        EXPECT_EQ(job->phase(), InstallJob::Phase::Failed);
    }
    const auto job = makeJob();
    for (const std::int32_t code : {UNIST_CODE_FAIL, UNIST_CODE_ERROR}) {
        const JobStep step = hand(*job, code, 2.0, L"安装包卸载失败");
        EXPECT_EQ(step.kind, JobStep::Kind::Failed);
        EXPECT_EQ(step.notice.kind, JobNotice::Kind::UninstallFailed);
        EXPECT_EQ(step.notice.text, kRunningText);
        EXPECT_EQ(step.notice.caption, kTipCaption);
    }
}

// set.ini goes into the configured folder when the package starts; at the end the records name
// the folder and the uninstall file the package reported, not the folder it was given.
TEST_F(InstallJobTest, SuccessRecordsTheFolderThePackageNamed) {
    const fs::path given = env_.path() / "Given";
    const fs::path named = env_.path() / "Named";
    fs::create_directories(given);
    fs::create_directories(named);
    env_.temp().write("Named/uninst.ep", "uninstaller");
    const auto job = makeJob();
    job->Configure(wide(given), true, true);
    EXPECT_EQ(job->GetPackagePath(), wide(given / kPackageName));

    hand(*job, IST_CODE_START);
    EXPECT_EQ(job->phase(), InstallJob::Phase::Installing);
    EXPECT_TRUE(fs::exists(given / "set.ini"));
    EXPECT_EQ(recorded().recordedInstallPath, L"") << "nothing recorded before the end";
    hand(*job, IST_CODE_INST_PATH, 0.0, wide(named));
    hand(*job, IST_CODE_UNINST_EP, 0.0, wide(named / "uninst.ep"));
    const JobStep step = hand(*job, INSTALL_SUCCESS);
    EXPECT_EQ(step.kind, JobStep::Kind::Succeeded);
    EXPECT_EQ(job->phase(), InstallJob::Phase::Succeeded);
    EXPECT_EQ(job->percent(), 100);
    EXPECT_EQ(recorded().recordedInstallPath, wide(named));
    EXPECT_EQ(recorded().recordedUninstallPath, wide(named / "uninst.ep"));
    EXPECT_TRUE(fs::exists(named / "set.ini"));
    EXPECT_EQ(job->installRecords().installDir, wide(named));

    // The next run finds it: that folder is the default, the product there is the one to open.
    const auto next = makeJob();
    EXPECT_TRUE(next->existingInstall());
    EXPECT_EQ(next->GetDefaultInstallDir(), wide(named));
    EXPECT_EQ(next->UseRecordedProduct(), wide(named) + L"/" + InstallJob::kProductExeName);
    EXPECT_EQ(next->productExePath(), wide(named) + L"/" + InstallJob::kProductExeName);
}

// The cause of a failed download, from the events of the attempt and the install folder: two
// checksum failures are a damaged package; a write failure is an unwritable folder or a full
// disk; everything else keeps the network prompt's words.
TEST_F(InstallJobTest, DownloadFailureNamesItsTrueCause) {
    env_.temp().write("a file", "not a folder");
    const std::wstring writable = wide(env_.path() / "Writable");
    const std::wstring unwritable = wide(env_.path() / "a file" / "Brivano");
    fs::create_directories(test_support::pathOf(writable));
    constexpr std::uint64_t kSmallDisk = 6'815'744;  // 6.5 MiB
    const struct {
        const char* name;
        std::wstring folder;
        std::uint64_t freeBytes;
        std::vector<std::wstring> reports;
        double failure;
        DownloadFailureCause cause;
        std::wstring text;
    } cases[] = {
        {"checksum failed twice",
         writable,
         100 * kGigabyte,
         {L"curl文件md5校验失败", L"curl文件md5校验失败"},
         0.0,
         DownloadFailureCause::PackageDamaged,
         L"安装包两次校验失败，请稍后重新安装"},
        {"multi-part checksum failed twice",
         writable,
         100 * kGigabyte,
         {L"mtcurl文件md5校验失败", L"mtcurl文件md5校验失败"},
         0.0,
         DownloadFailureCause::PackageDamaged,
         L"安装包两次校验失败，请稍后重新安装"},
        {"checksum failed once, then no answer",
         writable,
         100 * kGigabyte,
         {L"mtcurl文件md5校验失败"},
         0.0,
         DownloadFailureCause::Network,
         kNetworkRetryText},
        {"write error on a small disk",
         writable,
         kSmallDisk,
         {},
         23.0,
         DownloadFailureCause::DiskFull,
         L"安装目录所在磁盘空间不足（剩余6.5MB），请清理磁盘或修改安装路径后重试"},
        {"write error on a large disk",
         writable,
         100 * kGigabyte,
         {},
         23.0,
         DownloadFailureCause::Network,
         kNetworkRetryText},
        {"part file not opened",
         unwritable,
         100 * kGigabyte,
         {},
         -996.0,
         DownloadFailureCause::FolderNotWritable,
         L"安装目录无法写入，请检查权限或修改安装路径后重试"},
        {"file error of the system downloader",
         unwritable,
         kSmallDisk,
         {},
         static_cast<double>(std::int32_t(0x80004005)),
         DownloadFailureCause::FolderNotWritable,
         L"安装目录无法写入，请检查权限或修改安装路径后重试"},
        {"HTTP error, folder unwritable",
         unwritable,
         kSmallDisk,
         {},
         22.0,
         DownloadFailureCause::Network,
         kNetworkRetryText},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        freeBytes_ = row.freeBytes;
        const auto job = makeJob();
        job->Configure(row.folder, true, true);
        for (const std::wstring& report : row.reports) {
            EXPECT_EQ(hand(*job, DL_CODE_REPORT, 0.0, report).kind, JobStep::Kind::Nothing);
        }
        const JobStep step = hand(*job, DL_CODE_FAIL, row.failure, L"LibCurl");
        EXPECT_EQ(step.kind, JobStep::Kind::Failed);
        EXPECT_EQ(step.notice.kind, JobNotice::Kind::DownloadFailed);
        EXPECT_EQ(job->downloadFailureCause(), row.cause);
        EXPECT_EQ(step.notice.text, row.text);
        EXPECT_EQ(step.notice.caption, kTipCaption);
    }
}

// One analytics report as the collector stored it.
struct Report {
    std::string name;
    std::string reason;
    double elapsed = 0.0;
    std::string ab;
};

// The job's tasks reach the collector with their reasons in the installer's formats.
TEST_F(InstallJobTest, ReportsReachTheCollector) {
    collector::CollectorServer collector;
    ASSERT_TRUE(collector.start());
    const test_support::ScopedEnv collectorUrl{{"BRIVANO_COLLECTOR_URL", collector.url()}};
    g_settings.IsEnableAppUsage = true;
    g_settings.AbValue = L"B7";
    AppUsageInit();
    {
        freeBytes_ = 2 * kGigabyte;
        fs::create_directories(env_.path() / "Brivano");
        const auto job = makeJob();
        job->Configure(wide(env_.path() / "Brivano"), true, true);
        hand(*job, DL_CODE_START, 1.0);
        job->ReportDownloaderStarted();
        hand(*job, DL_CODE_REPORT, 0.0, L"curl文件md5校验失败");
        hand(*job, DL_CODE_START, 1.0);
        clockMs_ += 5'000;
        hand(*job, DL_CODE_SUCCESS, 0.0, L"LibCurl");
        hand(*job, DL_CODE_FAIL, 23.0, L"LibCurl");
        hand(*job, IST_CODE_FAIL, 1000.0, L"目录不可写%s%n<b>");
        hand(*job, INSTALL_SUCCESS);
    }
    AppUsageShutdown();

    std::vector<Report> reports;
    for (const std::string& text : collector.records()) {
        const nlohmann::json record = nlohmann::json::parse(text, nullptr, false);
        if (record.is_discarded() || record.value("event", "") != "KoEventTask") {
            continue;
        }
        const nlohmann::json& properties = record["properties"];
        reports.push_back({properties.value("ko_task_name", ""), properties.value("ko_reason", ""),
                           properties.value("ko_task_elapsed", -1.0),
                           properties.value("koc_ab", "")});
    }
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"下载器启动", ""},
        {"开始下载大包", ""},
        {"下载失败原因", ":1.code=0；2.msg=curl文件md5校验失败"},
        {"开始下载大包", ""},
        {"大包下载完毕", ""},
        {"下载失败原因",
         "1.code=23；2.msg=LibCurl；3.缓存磁盘容量=2.00G；4.缓存读写权限=可读；5.服务器连接状态"
         "code=64"},
        {"安装失败原因", ":1.code=1000；2.msg=目录不可写%s%n<b>"},
        {"安装成功", ""},
    };
    ASSERT_EQ(reports.size(), expected.size());
    for (std::size_t index = 0; index < expected.size(); ++index) {
        SCOPED_TRACE(expected[index].first);
        EXPECT_EQ(reports[index].name, expected[index].first);
        EXPECT_EQ(reports[index].reason, expected[index].second);
        EXPECT_EQ(reports[index].ab, "B7");
        EXPECT_EQ(reports[index].elapsed, expected[index].first == "大包下载完毕" ? 5.0 : 0.0);
    }
}

// A package that prints its lines and ends; what follows its exit only brings it to the size the
// downloaders accept.
std::string scriptPackage(const std::vector<std::string>& lines) {
    constexpr std::size_t kPackageBytes = (1 << 20) + 4096;
    std::string script = "#!/bin/sh\n";
    for (const std::string& line : lines) {
        script += "echo '" + line + "'\n";
    }
    script += "exit 0\n";
    script.resize(kPackageBytes, '#');
    return script;
}

// The real pipeline against a loopback server: the job runs from the configured start to the end
// it decides, without a window, and records the folder the package named.
class InstallJobRunTest : public InstallJobTest {
protected:
    void SetUp() override { ASSERT_TRUE(server_.start()); }

    void servePackage(const std::vector<std::string>& lines) {
        server_.setPackage(server_.addFile(kPackageName, scriptPackage(lines)));
        g_settings.SetDownloadUrl(platform::wideFromUtf8(server_.url("/software/327")));
    }

    // Hands the events to the job as they come until one ends the attempt; that step.
    JobStep runToTheEnd(InstallJob& job, std::vector<InstallJob::Phase>& phases) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        for (;;) {
            const std::optional<JobEvent> event = queue_.takeUntil(limit);
            if (!event) {
                ADD_FAILURE() << "the job never ended";
                return {};
            }
            const JobStep step = job.OnPipelineEvent(*event);
            if (phases.empty() || phases.back() != job.phase()) {
                phases.push_back(job.phase());
            }
            if (step.kind == JobStep::Kind::Succeeded || step.kind == JobStep::Kind::Failed) {
                return step;
            }
        }
    }

    demo_server::PackageServer server_;
};

TEST_F(InstallJobRunTest, InstallsAndRecordsTheFolderThePackageNamed) {
    const fs::path given = env_.path() / "Given";
    const fs::path named = env_.path() / "Named";
    fs::create_directories(named);
    env_.temp().write("Named/uninst.ep", "uninstaller");
    servePackage({"Encode=UTF8", "Progress=0.5", "InstPath=" + named.string(),
                  "UninstEp=" + (named / "uninst.ep").string(), "StartupStyle=UserStartup",
                  "State=Success"});
    auto job = makeJob();
    job_test::waitUntilNoProductRuns();
    ASSERT_FALSE(job->CheckNothingRuns().has_value());
    ASSERT_FALSE(job->PrepareFolder(wide(given)).has_value());
    job->Configure(wide(given), true, true);
    job->Start();
    EXPECT_EQ(job->phase(), InstallJob::Phase::Started);
    std::vector<InstallJob::Phase> phases;
    EXPECT_EQ(runToTheEnd(*job, phases).kind, JobStep::Kind::Succeeded);
    EXPECT_EQ(phases, (std::vector<InstallJob::Phase>{InstallJob::Phase::Downloading,
                                                      InstallJob::Phase::Installing,
                                                      InstallJob::Phase::Succeeded}));
    EXPECT_EQ(job->startupStyle(), 2);
    job.reset();  // waits for the clean-up of the package
    EXPECT_FALSE(fs::exists(given / kPackageName));
    EXPECT_EQ(recorded().recordedInstallPath, wide(named));
    EXPECT_EQ(recorded().recordedUninstallPath, wide(named / "uninst.ep"));
}

// A 404 ends the attempt as a network failure, keeping the prompt's words.
TEST_F(InstallJobRunTest, MissingPackageEndsAsANetworkFailure) {
    servePackage({"State=Success"});
    server_.setCues({demo_server::answerStatus(404).requests(0, -1)});
    const auto job = makeJob();
    job->Configure(wide(env_.path() / "Brivano"), true, true);
    job->Start();
    std::vector<InstallJob::Phase> phases;
    const JobStep step = runToTheEnd(*job, phases);
    EXPECT_EQ(step.notice.kind, JobNotice::Kind::DownloadFailed);
    EXPECT_EQ(step.notice.text, kNetworkRetryText);
    EXPECT_EQ(job->downloadFailureCause(), DownloadFailureCause::Network);
    EXPECT_EQ(recorded().recordedInstallPath, L"");
}

// The job destroyed while a transfer hangs: its workers end at once, and only then is libcurl
// cleaned up, with nothing of the transfer left to touch it.
TEST_F(InstallJobRunTest, DestroyedMidTransferBeforeCurlIsCleanedUp) {
    constexpr int kStallMs = 60'000;
    ASSERT_EQ(curl_global_init(CURL_GLOBAL_ALL), CURLE_OK);
    servePackage({"State=Success"});
    server_.setCues({demo_server::stallAfter(64 * 1024, kStallMs).requests(0, -1)});
    auto job = makeJob();
    job->Configure(wide(env_.path() / "Brivano"), true, true);
    job->Start();
    const std::optional<JobEvent> started =
        queue_.takeUntil(std::chrono::steady_clock::now() + std::chrono::seconds(10));
    ASSERT_TRUE(started.has_value());
    EXPECT_EQ(started->code, DL_CODE_START);
    ASSERT_TRUE(test_support::waitUntil(std::chrono::seconds(10),
                                        [&] { return !server_.requests("GET").empty(); }));

    const auto before = std::chrono::steady_clock::now();
    job.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5))
        << "the hanging transfer was waited for";
    curl_global_cleanup();
    server_.stop();
}

}  // namespace
