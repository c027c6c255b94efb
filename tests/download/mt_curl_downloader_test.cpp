#include "download/mt_curl_downloader.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/mount.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "demo_server/package_server.h"
#include "download/download_codes.h"
#include "download/download_part_node.h"
#include "download/pipeline_recorder.h"
#include "download/resume_record.h"
#include "platform/file_handles.h"
#include "support/scoped_tmpfs.h"
#include "support/temp_folder.h"
#include "utils/checksum.h"

namespace {

using demo_server::Cue;
using test_support::Event;
using test_support::TempFolder;

constexpr std::int64_t kTwoPartBytes = 2 * 10485760;
constexpr std::int64_t kSmallBytes = 3 * 1048576;
constexpr std::uint32_t kSeed = 23;
constexpr char kPackageName[] = "pkg.exe";
constexpr char kSoftwarePath[] = "/software/327";

const Event kStart{DL_CODE_START, 1.0, L""};
const Event kSuccess{DL_CODE_SUCCESS, 0.0, L"LibCurl"};
const Event kProbeFail{DL_CODE_FAIL, 0.0, L"LibCurl"};
const Event kNoMd5{DL_CODE_REPORT, 0.0, L"mtcurl获取url-md5失败"};
const Event kMd5Mismatch{DL_CODE_REPORT, 0.0, L"mtcurl文件md5校验失败"};
const Event kMd5Retry{DL_CODE_RETRY, 0.0, L"LibCurl"};
const Event kMd5Fail{DL_CODE_FAIL, 0.0, L"LibCurl"};
const Event kHttpErrorRetry{DL_CODE_RETRY, CURLE_HTTP_RETURNED_ERROR, L"LibCurl"};
const Event kHttpErrorFail{DL_CODE_FAIL, CURLE_HTTP_RETURNED_ERROR, L"LibCurl"};
const Event kMergeRetry{DL_CODE_RETRY, kPartFileFailed, L"LibCurl"};
const Event kMergeFail{DL_CODE_FAIL, kPartFileFailed, L"LibCurl"};
const Event kWriteErrorRetry{DL_CODE_RETRY, CURLE_WRITE_ERROR, L"LibCurl"};
const Event kWriteErrorFail{DL_CODE_FAIL, CURLE_WRITE_ERROR, L"LibCurl"};

// As the pipeline does, every run that asks for a retry is started again from inside the
// callback, after `beforeRestart` (which stands for whatever the earlier run left on disk).
class Pipeline : public test_support::RecordedPipeline<CMTCurlDownloader> {
public:
    Pipeline(const std::string& url, const std::wstring& savePath,
             std::function<void()> beforeRestart = {})
        : RecordedPipeline(url, savePath) {
        restartOn(DL_CODE_RETRY, std::move(beforeRestart));
    }
};

std::string range(std::int64_t first, std::int64_t last) {
    return "bytes=" + std::to_string(first) + "-" + std::to_string(last);
}

class MTCurlDownloaderTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server_.start()); }

    static std::string content(std::int64_t size) {
        return demo_server::generatedBytes(kSeed, 0, static_cast<std::size_t>(size));
    }
    void addPackage(std::int64_t size, std::optional<std::string> directory = {}) {
        server_.setPackage(
            server_.addGeneratedFile(kPackageName, size, kSeed, std::move(directory)));
    }
    std::string softwareUrl() const { return server_.url(kSoftwarePath); }
    std::wstring savePath() const { return folder_.wideFile(kPackageName); }
    std::string partFile(int index) const {
        return CMTCurlDownloader::GetPartFilePath(folder_.file(kPackageName), index);
    }
    std::string recordFile() const { return resumeRecordPath(folder_.file(kPackageName)); }
    // The part files and their record that are on disk.
    std::vector<std::string> leftovers() const {
        std::vector<std::string> found;
        for (const std::string& path : {partFile(0), partFile(1), recordFile()}) {
            if (std::filesystem::exists(path)) {
                found.push_back(std::filesystem::path(path).filename().string());
            }
        }
        return found;
    }
    bool partFilesGone() const { return leftovers().empty(); }
    void removeLeftovers() const {
        for (const std::string& path : {partFile(0), partFile(1), recordFile()}) {
            std::filesystem::remove(path);
        }
    }
    // The Range headers of the GET requests, in arrival order.
    std::vector<std::string> getRanges() const {
        std::vector<std::string> ranges;
        for (const auto& request : server_.requests("GET")) {
            ranges.push_back(request.range);
        }
        return ranges;
    }
    // The Range headers of the GET requests from the `first` one on.
    std::vector<std::string> getRangesSince(std::size_t first) const {
        const auto all = getRanges();
        return {all.begin() + static_cast<std::ptrdiff_t>(first), all.end()};
    }

    // Within a run, progress only rises, by a percentage point at least. A run after a checksum
    // mismatch starts over from zero, so each run is judged on its own.
    static void expectRisingFractions(const std::vector<Event>& events) {
        constexpr double kNone = -1.0;
        double previous = kNone;
        for (const Event& event : events) {
            if (event.code == DL_CODE_START) {
                previous = kNone;
            }
            if (event.code != DL_CODE_PROGRESS) {
                continue;
            }
            EXPECT_GT(event.value, 0.0);
            EXPECT_LE(event.value, 1.0);
            if (previous != kNone) {
                EXPECT_GE(event.value - previous, 0.01);
            }
            previous = event.value;
        }
    }

    demo_server::PackageServer server_;
    TempFolder folder_;
};

enum class Md5Folder { Correct, Missing, UpperCase };

std::vector<std::string> sorted(std::vector<std::string> texts) {
    std::sort(texts.begin(), texts.end());
    return texts;
}

TEST_F(MTCurlDownloaderTest, ReportsEachScenarioAndLeavesTheRightFile) {
    constexpr std::int64_t kOddBytes = kTwoPartBytes + 1;
    constexpr std::int64_t kHalf = kTwoPartBytes / 2;
    constexpr std::int64_t kDropBytes = 1000000;
    const std::vector<Event> md5Twice{kStart, kMd5Mismatch, kMd5Retry,
                                      kStart, kMd5Mismatch, kMd5Fail};
    const std::vector<Event> httpErrorTwice{kStart, kHttpErrorRetry, kStart, kHttpErrorFail};
    const std::vector<std::string> sevenSmallRanges(7, range(0, kSmallBytes - 1));

    const struct {
        const char* name;
        std::int64_t size;
        Md5Folder md5Folder;
        std::vector<Cue> cues;
        std::vector<Event> expected;
        bool fileExpected;
        // GET ranges in any order; none: not checked.
        std::optional<std::vector<std::string>> ranges;
        // A failure of the network keeps what a later run can resume.
        bool partKeptForResume = false;
    } cases[] = {
        {"exactly twenty MiB: two equal parts",
         kTwoPartBytes,
         Md5Folder::Correct,
         {},
         {kStart, kSuccess},
         true,
         std::vector<std::string>{range(0, kHalf - 1), range(kHalf, kTwoPartBytes - 1)}},
        {"one byte less: one part",
         kTwoPartBytes - 1,
         Md5Folder::Correct,
         {},
         {kStart, kSuccess},
         true,
         std::vector<std::string>{range(0, kTwoPartBytes - 2)}},
        {"odd length: the extra byte goes to the second part",
         kOddBytes,
         Md5Folder::Correct,
         {},
         {kStart, kSuccess},
         true,
         std::vector<std::string>{range(0, kHalf - 1), range(kHalf, kOddBytes - 1)}},
        {"the shortest package there is",
         256,
         Md5Folder::Correct,
         {},
         {kStart, kSuccess},
         true,
         std::vector<std::string>{range(0, 255)}},
        {"too short to be a package: the probe fails",
         255,
         Md5Folder::Correct,
         {},
         {kStart, kProbeFail},
         false,
         std::vector<std::string>{}},
        {"no md5 folder",
         kSmallBytes,
         Md5Folder::Missing,
         {},
         {kStart, kNoMd5, kSuccess},
         true,
         std::vector<std::string>{range(0, kSmallBytes - 1)}},
        // Part 0 is hashed as it arrives, part 1 as the merge appends it: both must count.
        {"two parts, the second one's bytes wrong: mismatch, then a clean restart",
         kTwoPartBytes,
         Md5Folder::Correct,
         {demo_server::wrongBytes().requests(1, 1)},
         {kStart, kMd5Mismatch, kMd5Retry, kStart, kSuccess},
         true,
         std::vector<std::string>{range(0, kHalf - 1), range(0, kHalf - 1),
                                  range(kHalf, kTwoPartBytes - 1),
                                  range(kHalf, kTwoPartBytes - 1)}},
        {"wrong bytes: mismatch, restart, mismatch",
         kSmallBytes,
         Md5Folder::Correct,
         {demo_server::wrongBytes().requests(0, -1)},
         md5Twice,
         false,
         std::vector<std::string>(2, range(0, kSmallBytes - 1))},
        {"upper-case md5 never matches",
         kSmallBytes,
         Md5Folder::UpperCase,
         {},
         md5Twice,
         false,
         std::nullopt},
        {"dropped connection: the part resumes where it stopped",
         kSmallBytes,
         Md5Folder::Correct,
         {demo_server::dropAfter(kDropBytes)},
         {kStart, kSuccess},
         true,
         std::vector<std::string>{range(0, kSmallBytes - 1), range(kDropBytes, kSmallBytes - 1)}},
        // Seven attempts per run, 400 ms apart, in each of the two runs.
        {"error status on every request: retry, then fail",
         kSmallBytes,
         Md5Folder::Correct,
         {demo_server::answerStatus(500).requests(0, -1)},
         httpErrorTwice,
         false,
         [&] {
             auto both = sevenSmallRanges;
             both.insert(both.end(), sevenSmallRanges.begin(), sevenSmallRanges.end());
             return both;
         }(),
         true},
        // A 200 carries the whole file, which is this part's data only when the part is the file.
        {"range ignored for a part: refused, then asked again",
         kTwoPartBytes,
         Md5Folder::Correct,
         {demo_server::ignoreRange().requests(0, 2)},
         {kStart, kSuccess},
         true,
         std::vector<std::string>{range(0, kHalf - 1), range(0, kHalf - 1),
                                  range(kHalf, kTwoPartBytes - 1),
                                  range(kHalf, kTwoPartBytes - 1)}},
        {"range ignored for the whole file: the answer is the file",
         kSmallBytes,
         Md5Folder::Correct,
         {demo_server::ignoreRange().requests(0, -1)},
         {kStart, kSuccess},
         true,
         std::vector<std::string>{range(0, kSmallBytes - 1)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The server names the folder by the content's MD5; the test never builds the bytes.
        const std::string md5 =
            Utils::GetUrlMd5(server_.addGeneratedFile(kPackageName, c.size, kSeed));
        std::optional<std::string> folder;
        if (c.md5Folder == Md5Folder::Missing) {
            folder = "packages";
        } else if (c.md5Folder == Md5Folder::UpperCase) {
            folder = md5;
            std::transform(folder->begin(), folder->end(), folder->begin(),
                           [](unsigned char ch) { return std::toupper(ch); });
        }
        if (folder) {
            addPackage(c.size, folder);
        } else {
            server_.setPackage("/" + md5 + "/" + kPackageName);
        }
        server_.setCues(c.cues);
        const std::size_t getsBefore = getRanges().size();

        Pipeline pipeline(softwareUrl(), savePath());
        pipeline.start();
        ASSERT_TRUE(pipeline.waitForFinal());
        pipeline.destroy();

        EXPECT_EQ(pipeline.milestones(), c.expected);
        if (c.fileExpected) {
            EXPECT_EQ(Utils::GetFileMd5(folder_.file(kPackageName)), md5);
        } else {
            EXPECT_FALSE(std::filesystem::exists(folder_.file(kPackageName)));
        }
        const std::vector<std::string> kept{"pkg.exe_0", "pkg.exe.resume"};
        EXPECT_EQ(leftovers(), c.partKeptForResume ? kept : std::vector<std::string>{});
        if (c.ranges) {
            EXPECT_EQ(sorted(getRangesSince(getsBefore)), sorted(*c.ranges));
        }
        expectRisingFractions(pipeline.events());
        std::filesystem::remove(folder_.file(kPackageName));
        removeLeftovers();
    }
}

// Slow by design (over five seconds): a stalled attempt ends only through the low-speed limit of
// 1 byte/s over 5 s. The stall comes on the resumed attempt, from its first byte, since bytes
// received just before it would keep libcurl's speed average up for several seconds more.
TEST_F(MTCurlDownloaderTest, SlowStalledTransferEndsThroughTheLowSpeedLimitAndResumes) {
    constexpr std::int64_t kDropBytes = 1048576;
    constexpr int kStallMs = 20000;
    addPackage(kSmallBytes);
    server_.setCues(
        {demo_server::dropAfter(kDropBytes), demo_server::stallAfter(0, kStallMs).requests(1, 1)});
    Pipeline pipeline(softwareUrl(), savePath());

    const auto began = std::chrono::steady_clock::now();
    pipeline.start();
    ASSERT_TRUE(pipeline.waitForFinal());
    const auto elapsed = std::chrono::steady_clock::now() - began;
    pipeline.destroy();

    EXPECT_EQ(pipeline.milestones(), (std::vector<Event>{kStart, kSuccess}));
    EXPECT_GE(elapsed, std::chrono::seconds(5));
    EXPECT_LT(elapsed, std::chrono::milliseconds(kStallMs));
    EXPECT_EQ(getRanges(), (std::vector<std::string>{range(0, kSmallBytes - 1),
                                                     range(kDropBytes, kSmallBytes - 1),
                                                     range(kDropBytes, kSmallBytes - 1)}));
    EXPECT_EQ(Utils::GetFileMd5(folder_.file(kPackageName)),
              demo_server::md5Hex(content(kSmallBytes)));
    EXPECT_TRUE(partFilesGone());
    // A third of the file sat on disk through the stall.
    EXPECT_FALSE(pipeline.progress().empty());
    expectRisingFractions(pipeline.events());
}

// The first run gets a third of the file, then fails: one cut-off attempt costs one of twelve,
// seven error answers the rest. The progress it reported keeps the part file for the restart, which
// asks only for what is missing.
TEST_F(MTCurlDownloaderTest, RestartAsksOnlyForWhatTheKeptPartFileLacks) {
    constexpr std::int64_t kDropBytes = 1048576;
    const std::string bytes = content(kSmallBytes);
    const struct {
        const char* name;
        std::int64_t partBytes;  // what the part file holds when the restart begins
        std::vector<std::string> ranges;
    } cases[] = {
        {"all but the last byte: a one-byte range",
         kSmallBytes - 1,
         {range(kSmallBytes - 1, kSmallBytes - 1)}},
        {"the whole part: no request at all, merged at once", kSmallBytes, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        addPackage(kSmallBytes);
        server_.setCues(
            {demo_server::dropAfter(kDropBytes), demo_server::answerStatus(500).requests(1, 7)});
        const std::size_t getsBefore = getRanges().size();
        std::size_t getsOfFirstRun = 0;
        Pipeline pipeline(softwareUrl(), savePath(), [&] {
            EXPECT_EQ(std::filesystem::file_size(partFile(0)),
                      static_cast<std::uintmax_t>(kDropBytes));
            std::ofstream(partFile(0), std::ios::binary | std::ios::trunc)
                << bytes.substr(0, static_cast<std::size_t>(c.partBytes));
            getsOfFirstRun = getRanges().size();
        });
        pipeline.start();
        ASSERT_TRUE(pipeline.waitForFinal());
        pipeline.destroy();

        EXPECT_EQ(pipeline.milestones(),
                  (std::vector<Event>{kStart, kHttpErrorRetry, kStart, kSuccess}));
        EXPECT_EQ(getsOfFirstRun - getsBefore, 8u);
        EXPECT_EQ(getRangesSince(getsOfFirstRun), c.ranges);
        EXPECT_TRUE(folder_.read(kPackageName) == bytes);
        EXPECT_TRUE(partFilesGone());
        std::filesystem::remove(folder_.file(kPackageName));
    }
}

// A package that cannot be put in place is never reported as downloaded.
TEST_F(MTCurlDownloaderTest, MergeThatCannotPlaceTheFileFailsAfterOneRestart) {
    addPackage(kSmallBytes);
    // A folder that is not empty at the save path: deleting it fails, and so does the rename.
    std::filesystem::create_directories(folder_.path() / kPackageName / "keep");
    Pipeline pipeline(softwareUrl(), savePath());

    pipeline.start();
    ASSERT_TRUE(pipeline.waitForFinal());
    pipeline.destroy();

    EXPECT_EQ(pipeline.milestones(), (std::vector<Event>{kStart, kMergeRetry, kStart, kMergeFail}));
    EXPECT_TRUE(std::filesystem::is_directory(folder_.path() / kPackageName / "keep"));
    EXPECT_TRUE(partFilesGone());
}

TEST_F(MTCurlDownloaderTest, RunsAskedForTogetherRunOneAfterTheOther) {
    addPackage(kSmallBytes);
    Pipeline pipeline(softwareUrl(), savePath());

    pipeline.start();
    pipeline.start();
    ASSERT_TRUE(pipeline.waitForFinal(2));
    pipeline.destroy();

    EXPECT_EQ(pipeline.milestones(), (std::vector<Event>{kStart, kSuccess, kStart, kSuccess}));
    // The second run kept the first one's real URL and length: one probe, through the redirect.
    EXPECT_EQ(server_.requests("HEAD").size(), 2u);
    EXPECT_EQ(getRanges(), std::vector<std::string>(2, range(0, kSmallBytes - 1)));
    EXPECT_EQ(Utils::GetFileMd5(folder_.file(kPackageName)),
              demo_server::md5Hex(content(kSmallBytes)));
    EXPECT_TRUE(partFilesGone());
}

TEST_F(MTCurlDownloaderTest, DestructionDuringTransfersCancelsThemPromptlyAndReportsNothingMore) {
    addPackage(kTwoPartBytes);
    server_.setCues({demo_server::stallAfter(262144, 30000).requests(0, -1)});
    Pipeline pipeline(softwareUrl(), savePath());
    pipeline.start();
    // Both parts hold their first 256 KiB once progress reaches 2.5 %.
    ASSERT_TRUE(pipeline.waitForProgress(0.025));

    const auto began = std::chrono::steady_clock::now();
    pipeline.destroy();
    const auto elapsed = std::chrono::steady_clock::now() - began;

    EXPECT_LT(elapsed, std::chrono::seconds(3));
    // The cancelled run ends without a final report.
    EXPECT_EQ(pipeline.milestones(), (std::vector<Event>{kStart}));
    EXPECT_EQ(getRanges().size(), 2u);
}

// A downloader destroyed mid-transfer leaves its part files and their record, as a closed window
// or a killed process does. The next downloader resumes them only when they belong to the package
// the server offers now, and only as far as their bytes are the package's.
TEST_F(MTCurlDownloaderTest, NextDownloaderResumesOnlyPartFilesOfTheOfferedPackage) {
    constexpr std::int64_t kHalf = kTwoPartBytes / 2;
    constexpr std::int64_t kKeptBytes = 262144;
    const std::string md5 =
        Utils::GetUrlMd5(server_.addGeneratedFile(kPackageName, kTwoPartBytes, kSeed));
    addPackage(kTwoPartBytes);
    server_.setCues({demo_server::stallAfter(kKeptBytes, 30000).requests(0, -1)});
    {
        Pipeline first(softwareUrl(), savePath());
        first.start();
        // Both parts hold their first 256 KiB once progress reaches 2.5 %.
        ASSERT_TRUE(first.waitForProgress(0.025));
        first.destroy();
    }
    ASSERT_EQ(std::filesystem::file_size(partFile(0)), static_cast<std::uintmax_t>(kKeptBytes));
    ASSERT_EQ(std::filesystem::file_size(partFile(1)), static_cast<std::uintmax_t>(kKeptBytes));
    ASSERT_TRUE(resumeRecordMatches(recordFile(), {md5, kTwoPartBytes}));
    const std::string kept[] = {folder_.read("pkg.exe_0"), folder_.read("pkg.exe_1"),
                                folder_.read("pkg.exe.resume")};
    server_.setCues({});

    const std::vector<std::string> resumed{range(kKeptBytes, kHalf - 1),
                                           range(kHalf + kKeptBytes, kTwoPartBytes - 1)};
    const std::vector<std::string> fromZero{range(0, kHalf - 1), range(kHalf, kTwoPartBytes - 1)};
    const struct {
        const char* name;
        std::function<void()> before;  // what happens to the kept files before the next run
        std::vector<Event> expected;
        std::vector<std::string> ranges;  // asked for by the next downloader, in any order
    } cases[] = {
        {"left as they were: only the missing bytes", [] {}, {kStart, kSuccess}, resumed},
        {"record of another package: from zero",
         [&] {
             writeResumeRecord(recordFile(), {"0123456789abcdef0123456789abcdef", kTwoPartBytes});
         },
         {kStart, kSuccess},
         fromZero},
        {"record of another length: from zero",
         [&] {
             writeResumeRecord(recordFile(), {md5, kTwoPartBytes + 1});
         },
         {kStart, kSuccess},
         fromZero},
        {"no record: from zero",
         [&] { std::filesystem::remove(recordFile()); },
         {kStart, kSuccess},
         fromZero},
        // What a crash during the merge leaves: part 0 with bytes of part 1 behind its own.
        {"part 0 longer than its part: from zero",
         [&] { std::filesystem::resize_file(partFile(0), kHalf + 1); },
         {kStart, kSuccess},
         fromZero},
        {"kept bytes of part 0 altered: the hash of what was on disk catches it",
         [&] {
             std::fstream(partFile(0), std::ios::binary | std::ios::in | std::ios::out)
                 .write("\xff\xff\xff\xff", 4);
         },
         {kStart, kMd5Mismatch, kMd5Retry, kStart, kSuccess},
         [&] {
             auto both = resumed;
             both.insert(both.end(), fromZero.begin(), fromZero.end());
             return both;
         }()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        folder_.write("pkg.exe_0", kept[0]);
        folder_.write("pkg.exe_1", kept[1]);
        folder_.write("pkg.exe.resume", kept[2]);
        c.before();
        const std::size_t getsBefore = getRanges().size();

        Pipeline next(softwareUrl(), savePath());
        next.start();
        ASSERT_TRUE(next.waitForFinal());
        next.destroy();

        EXPECT_EQ(next.milestones(), c.expected);
        EXPECT_EQ(sorted(getRangesSince(getsBefore)), sorted(c.ranges));
        EXPECT_EQ(Utils::GetFileMd5(folder_.file(kPackageName)), md5);
        EXPECT_TRUE(partFilesGone());
        std::filesystem::remove(folder_.file(kPackageName));
    }
}

// The pipeline offers a new start (重新安装) after a final failure: a failure of the network
// keeps what was fetched for it.
TEST_F(MTCurlDownloaderTest, NewStartAfterFinalNetworkFailureResumesTheKeptBytes) {
    constexpr std::int64_t kDropBytes = 1048576;
    addPackage(kSmallBytes);
    // One cut-off attempt and seven error answers in the first run, seven in the restart.
    server_.setCues(
        {demo_server::dropAfter(kDropBytes), demo_server::answerStatus(500).requests(1, 14)});
    Pipeline pipeline(softwareUrl(), savePath());
    pipeline.start();
    ASSERT_TRUE(pipeline.waitForFinal());
    EXPECT_EQ(pipeline.milestones(),
              (std::vector<Event>{kStart, kHttpErrorRetry, kStart, kHttpErrorFail}));
    EXPECT_EQ(leftovers(), (std::vector<std::string>{"pkg.exe_0", "pkg.exe.resume"}));
    const std::size_t getsBefore = getRanges().size();

    server_.setCues({});
    pipeline.start();
    ASSERT_TRUE(pipeline.waitForFinal(2));
    pipeline.destroy();

    EXPECT_EQ(getRangesSince(getsBefore),
              std::vector<std::string>{range(kDropBytes, kSmallBytes - 1)});
    EXPECT_EQ(pipeline.milestones().back(), kSuccess);
    EXPECT_TRUE(folder_.read(kPackageName) == content(kSmallBytes));
    EXPECT_TRUE(partFilesGone());
}

// A package of 3 MiB on a disk of 2 MiB: every attempt of the first run ends in a write error.
TEST_F(MTCurlDownloaderTest, FullDiskKeepsNoHalfPackageAndFreedSpaceResumesExactly) {
    const struct {
        const char* name;
        bool spaceFreedBeforeRestart;
        std::vector<Event> expected;
    } cases[] = {
        {"the disk stays full: failure, and its space is the user's again",
         false,
         {kStart, kWriteErrorRetry, kStart, kWriteErrorFail}},
        // The file, the offset the restart asks from and the streamed hash must agree on what
        // the failed writes left, or the package comes out with a hole or fails its check.
        {"space freed before the restart: it resumes from what the disk holds",
         true,
         {kStart, kWriteErrorRetry, kStart, kSuccess}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const test_support::ScopedTmpfs disk(folder_.path() / "disk", "size=2m", false);
        if (!disk.mounted()) {
            GTEST_SKIP() << "needs permission to mount a tmpfs";
        }
        const std::string savePath = folder_.file("disk/pkg.exe");
        const std::string firstPart = CMTCurlDownloader::GetPartFilePath(savePath, 0);
        addPackage(kSmallBytes);
        std::uintmax_t keptBytes = 0;
        std::size_t getsOfFirstRun = 0;
        Pipeline pipeline(softwareUrl(), folder_.wideFile("disk/pkg.exe"), [&] {
            std::error_code error;
            keptBytes = std::filesystem::file_size(firstPart, error);
            EXPECT_FALSE(error) << "the part file is kept for the restart";
            getsOfFirstRun = getRanges().size();
            // Room for the whole package; what the disk holds stays.
            if (c.spaceFreedBeforeRestart) {
                EXPECT_EQ(mount("tmpfs", (folder_.path() / "disk").c_str(), "tmpfs", MS_REMOUNT,
                                "size=8m"),
                          0);
            }
        });

        pipeline.start();
        ASSERT_TRUE(pipeline.waitForFinal());
        pipeline.destroy();

        EXPECT_EQ(pipeline.milestones(), c.expected);
        EXPECT_GT(keptBytes, 1048576u);
        if (c.spaceFreedBeforeRestart) {
            EXPECT_EQ(getRanges().at(getsOfFirstRun),
                      range(static_cast<std::int64_t>(keptBytes), kSmallBytes - 1));
            EXPECT_TRUE(folder_.read("disk/pkg.exe") == content(kSmallBytes));
            std::filesystem::remove(savePath);
        }
        EXPECT_TRUE(std::filesystem::is_empty(folder_.path() / "disk"));
    }
}

// A server that takes the connection and never answers must not hold the download: the probe
// gives up after its stall limit.
TEST(MTCurlDownloaderProbeTest, ServerThatNeverAnswersFailsTheProbeAfterItsStallLimit) {
    const platform::UniqueFd listener(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_TRUE(listener);
    ASSERT_EQ(bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener.get(), 1), 0);
    ASSERT_EQ(getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &length), 0);
    const std::string url =
        "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + kSoftwarePath;
    const TempFolder folder;
    test_support::PipelineRecorder recorder;

    const auto began = std::chrono::steady_clock::now();
    {
        CMTCurlDownloader downloader(recorder.callback(), platform::wideFromUtf8(url),
                                     folder.wideFile(kPackageName), {.partSec = 5, .probeSec = 1});
        downloader.StartDownload();
        ASSERT_TRUE(recorder.waitForFinal());
    }
    const auto elapsed = std::chrono::steady_clock::now() - began;

    EXPECT_EQ(recorder.milestones(), (std::vector<Event>{kStart, kProbeFail}));
    EXPECT_GE(elapsed, std::chrono::seconds(1));
    EXPECT_LT(elapsed, std::chrono::seconds(5));
}

}  // namespace
