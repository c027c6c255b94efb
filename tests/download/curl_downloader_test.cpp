/*
 * Tests the single-connection curl downloader against a local package server that serves a seeded,
 * generated package and can be cued to send wrong bytes, drop, stall or answer with an error
 * status. Each test registers the package, sets the cues, runs the downloader in a recorded
 * pipeline, then checks the reported milestones, the bytes at the save path, that no .part or
 * resume record file remains, and the Range headers of the logged GETs. The fixture starts the
 * server before each test and gives it one temporary folder. Table-driven tests reuse both, so
 * each row counts only its own GETs and deletes the saved package when it ends.
 */
#include "download/curl_downloader.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "demo_server/package_server.h"
#include "download/download_codes.h"
#include "download/pipeline_recorder.h"
#include "download/resume_record.h"
#include "platform/text_encoding.h"
#include "support/scoped_tmpfs.h"
#include "support/temp_folder.h"

namespace {

using namespace std::chrono_literals;
using demo_server::Cue;
using test_support::Event;
using test_support::PipelineRecorder;
using test_support::TempFolder;
using Pipeline = test_support::RecordedPipeline<CCurlDownloader>;

// 2 * 1048576 + 17 = 2097169 bytes. The server's file and content() are both built from this
// length and kSeed, and every byte comparison relies on them matching.
constexpr std::int64_t kPackageBytes = 2 * 1048576 + 17;
constexpr std::uint32_t kSeed = 11;

// Milestones compare code, value and message. kStart alone carries 1.0; the failure events that
// end on a network error are built inline with the curl code as their value.
const Event kStart{DL_CODE_START, 1.0, L""};
const Event kSuccess{DL_CODE_SUCCESS, 0.0, L"LibCurl"};
// Report texts must match the downloader's wording exactly, character for character.
const Event kNoMd5{DL_CODE_REPORT, 0.0, L"curl获取url-md5失败"};
const Event kMd5Mismatch{DL_CODE_REPORT, 0.0, L"curl文件md5校验失败"};
const Event kRetry{DL_CODE_RETRY, 0.0, L"LibCurl"};
const Event kChecksumFail{DL_CODE_FAIL, 0.0, L"LibCurl"};

class CurlDownloaderTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server_.start()); }

    std::string content() const {
        return demo_server::generatedBytes(kSeed, 0, static_cast<std::size_t>(kPackageBytes));
    }
    // Puts a fresh generated package on the server, under a named directory when one is given, and
    // makes it the target of the software URL. The returned server path is what the resumed GET
    // must ask for.
    std::string addPackage(std::optional<std::string> directory = {}) {
        const std::string path =
            server_.addGeneratedFile("pkg.bin", kPackageBytes, kSeed, std::move(directory));
        server_.setPackage(path);
        return path;
    }
    std::vector<demo_server::Request> gets() const { return server_.requests("GET"); }
    bool exists(const std::string& name) const {
        return std::filesystem::exists(folder_.path() / name);
    }
    // The record sits beside the .part file; the checks below expect it as pkg.bin.part.resume.
    std::string recordFile() const { return resumeRecordPath(folder_.file("pkg.bin.part")); }

    demo_server::PackageServer server_;
    TempFolder folder_;
};

// The checksum is computed while the bytes arrive; a package that fails it is deleted, so the
// retry fetches it afresh and no damaged package is left to run.
TEST_F(CurlDownloaderTest, ReportsEachScenarioAndLeavesOnlyAVerifiedFile) {
    // The server offers the package under its content hash, so this is the value a correct
    // download must match.
    const std::string md5 = demo_server::md5Hex(content());
    std::string wrongMd5 = md5;
    // Flipping the first digit between '0' and '1' always changes the hash while keeping it hex.
    // For example, "a3…" becomes "03…" and "0f…" becomes "1f…".
    wrongMd5[0] = wrongMd5[0] == '0' ? '1' : '0';
    std::string inverted = content();
    for (char& byte : inverted) {
        byte = static_cast<char>(~byte);
    }

    const struct {
        const char* name;
        std::optional<std::string> directory;
        // A cue without requests() touches only the first GET, as the "wrong bytes once" row shows
        // by succeeding on its retry; requests(0, -1) keeps it on every GET.
        std::vector<Cue> cues;
        std::vector<Event> expected;
        // Expected bytes at the save path; an empty value means no file may exist there.
        std::string file;
        // GETs this row alone must cause, counted from getsBefore.
        std::size_t gets;
        bool expectsProgress;  // a slow machine may see progress in the other rows too
    } cases[] = {
        {"correct md5", {}, {}, {kStart, kSuccess}, content(), 1, false},
        {"no md5 directory", "packages", {}, {kStart, kNoMd5, kSuccess}, content(), 1, false},
        {"wrong bytes",
         {},
         {demo_server::wrongBytes().requests(0, -1)},
         {kStart, kMd5Mismatch, kRetry, kStart, kMd5Mismatch, kChecksumFail},
         "",
         2,
         false},
        {"wrong bytes once",
         {},
         {demo_server::wrongBytes()},
         {kStart, kMd5Mismatch, kRetry, kStart, kSuccess},
         content(),
         2,
         false},
        {"one character of the md5 wrong",
         wrongMd5,
         {},
         {kStart, kMd5Mismatch, kRetry, kStart, kMd5Mismatch, kChecksumFail},
         "",
         2,
         false},
        {"connection dropped mid-file",
         {},
         {demo_server::dropAfter(1000000)},
         {kStart, kSuccess},
         content(),
         2,
         false},
        // The pause makes the transfer last past the once-a-second progress step.
        {"stalled, then closed",
         {},
         {demo_server::stallAfter(1048576, 1500)},
         {kStart, kSuccess},
         content(),
         2,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        addPackage(c.directory);
        server_.setCues(c.cues);
        // The server's request log spans all rows, so only the growth from here belongs to this
        // row.
        const std::size_t getsBefore = gets().size();
        Pipeline pipeline(server_.url("/software/327"), folder_.wideFile("pkg.bin"));
        // A retry event makes the pipeline start the downloader again, which is why a retried row
        // shows a second kStart.
        pipeline.restartOn(DL_CODE_RETRY);

        pipeline.start();
        ASSERT_TRUE(pipeline.waitForFinal());
        // Destroying before the checks ensures the milestones and files are no longer changing.
        pipeline.destroy();

        EXPECT_EQ(pipeline.milestones(), c.expected);
        EXPECT_EQ(exists("pkg.bin"), !c.file.empty());
        EXPECT_TRUE(folder_.read("pkg.bin") == c.file);
        EXPECT_FALSE(exists("pkg.bin.part"));
        EXPECT_FALSE(exists("pkg.bin.part.resume"));
        const auto requests = gets();
        ASSERT_EQ(requests.size() - getsBefore, c.gets);
        // Only the drop and stall rows have a single cue that is not wrong bytes. Its byte count
        // is where the first attempt stopped, so dropAfter(1000000) must be followed by
        // "bytes=1000000-".
        if (c.cues.size() == 1 && c.cues[0].action != Cue::Action::WrongBytes) {
            // The second attempt continues from what the first one wrote.
            EXPECT_EQ(requests.back().range, "bytes=" + std::to_string(c.cues[0].bytes) + "-");
        }
        const auto progress = pipeline.progress();
        if (c.expectsProgress) {
            EXPECT_FALSE(progress.empty());
        }
        // Any progress that was reported must be a fraction in (0, 1].
        for (const double fraction : progress) {
            EXPECT_GT(fraction, 0.0);
            EXPECT_LE(fraction, 1.0);
        }
        // Clearing the save path lets the next row's existence check start from nothing.
        std::filesystem::remove(folder_.path() / "pkg.bin");
    }
}

// Every failure other than a cut-off transfer costs two of twelve: six attempts, 500 ms apart.
// A later StartDownload (the user's retry) runs again from the start.
TEST_F(CurlDownloaderTest, FailsWithTheLastCodeAfterTheBudgetAndCanStartAgain) {
    addPackage();
    // Every GET gets a 500, so the downloader spends its whole budget.
    server_.setCues({demo_server::answerStatus(500).requests(0, -1)});
    Pipeline pipeline(server_.url("/software/327"), folder_.wideFile("pkg.bin"));

    const auto began = std::chrono::steady_clock::now();
    pipeline.start();
    ASSERT_TRUE(pipeline.waitForFinal());
    const auto elapsed = std::chrono::steady_clock::now() - began;

    // The final failure carries the last curl code, CURLE_HTTP_RETURNED_ERROR, as its value.
    EXPECT_EQ(pipeline.milestones(),
              (std::vector<Event>{kStart, {DL_CODE_FAIL, CURLE_HTTP_RETURNED_ERROR, L"LibCurl"}}));
    EXPECT_EQ(gets().size(), 6u);
    // Six attempts leave five waits between them: 5 × 500 ms = 2500 ms at least.
    EXPECT_GE(elapsed, std::chrono::milliseconds(2500));

    server_.setCues({});
    pipeline.start();
    // Milestones accumulate over both starts, so this waits for the second final event.
    ASSERT_TRUE(pipeline.waitForFinal(2));
    pipeline.destroy();
    EXPECT_EQ(
        pipeline.milestones(),
        (std::vector<Event>{
            kStart, {DL_CODE_FAIL, CURLE_HTTP_RETURNED_ERROR, L"LibCurl"}, kStart, kSuccess}));
    EXPECT_TRUE(folder_.read("pkg.bin") == content());
}

// What a downloader leaves when it is destroyed mid-transfer or fails on the network is resumed
// by the next one (a later run of the program); a record naming another package or length makes
// the next one start from zero.
TEST_F(CurlDownloaderTest, ANewDownloaderResumesWhatTheLastOneLeft) {
    enum class FirstEnds { Destroyed, Failed };
    enum class Tamper { None, OtherPackage, OtherLength };
    const struct {
        const char* name;
        std::vector<Cue> firstCues;
        FirstEnds ends;
        Tamper tamper;
        std::string resumedRange;
    } cases[] = {
        {"destroyed during a stall",
         {demo_server::stallAfter(1048576, 20000)},
         FirstEnds::Destroyed,
         Tamper::None,
         "bytes=1048576-"},
        {"failed for good after a drop",
         {demo_server::dropAfter(300000), demo_server::answerStatus(500).requests(1, -1)},
         FirstEnds::Failed,
         Tamper::None,
         "bytes=300000-"},
        {"record of another package",
         {demo_server::stallAfter(1048576, 20000)},
         FirstEnds::Destroyed,
         Tamper::OtherPackage,
         ""},
        {"record of another length",
         {demo_server::stallAfter(1048576, 20000)},
         FirstEnds::Destroyed,
         Tamper::OtherLength,
         ""},
    };
    const std::string path = addPackage();
    const std::string md5 = demo_server::md5Hex(content());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server_.setCues(c.firstCues);
        {
            // The first downloader lives only in this block, so the second finds nothing of it but
            // what it left on disk.
            Pipeline first(server_.url("/software/327"), folder_.wideFile("pkg.bin"));
            first.start();
            if (c.ends == FirstEnds::Destroyed) {
                // Progress arrives once the transfer has sat in the stall for a second.
                ASSERT_TRUE(first.waitForProgress());
                const auto began = std::chrono::steady_clock::now();
                first.destroy();
                // The stall lasts 20 s; destruction must cancel the transfer instead of waiting it
                // out.
                EXPECT_LT(std::chrono::steady_clock::now() - began, 3s);
                // A downloader destroyed mid-transfer reports no final event.
                EXPECT_EQ(first.milestones(), std::vector<Event>{kStart});
            } else {
                ASSERT_TRUE(first.waitForFinal());
                first.destroy();
                EXPECT_EQ(first.milestones(),
                          (std::vector<Event>{
                              kStart, {DL_CODE_FAIL, CURLE_HTTP_RETURNED_ERROR, L"LibCurl"}}));
            }
        }
        EXPECT_FALSE(exists("pkg.bin"));
        ASSERT_TRUE(exists("pkg.bin.part"));
        // Both failure paths must leave the part file and a record naming this package's hash and
        // length.
        ASSERT_TRUE(resumeRecordMatches(recordFile(), {md5, kPackageBytes}));
        // Rewriting the record with another hash, or a length one short, must make the next
        // downloader ignore the part file and send no Range header.
        if (c.tamper == Tamper::OtherPackage) {
            ASSERT_TRUE(writeResumeRecord(recordFile(), {std::string(32, '0'), kPackageBytes}));
        } else if (c.tamper == Tamper::OtherLength) {
            ASSERT_TRUE(writeResumeRecord(recordFile(), {md5, kPackageBytes - 1}));
        }

        server_.setCues({});
        const std::size_t getsBefore = gets().size();
        Pipeline second(server_.url("/software/327"), folder_.wideFile("pkg.bin"));
        second.start();
        ASSERT_TRUE(second.waitForFinal());
        second.destroy();

        EXPECT_EQ(second.milestones(), (std::vector<Event>{kStart, kSuccess}));
        EXPECT_TRUE(folder_.read("pkg.bin") == content());
        EXPECT_FALSE(exists("pkg.bin.part"));
        EXPECT_FALSE(exists("pkg.bin.part.resume"));
        const auto requests = gets();
        // A single GET shows the second downloader finished without a retry.
        ASSERT_EQ(requests.size(), getsBefore + 1);
        EXPECT_EQ(requests.back().path, path);
        EXPECT_EQ(requests.back().range, c.resumedRange);
        std::filesystem::remove(folder_.path() / "pkg.bin");
    }
}

// A stalled transfer fails after the stall limit (short here) and the next attempt continues from
// what arrived, within the same run.
TEST_F(CurlDownloaderTest, StallIsRetriedFromWhereItStopped) {
    addPackage();
    server_.setCues({demo_server::stallAfter(1000, 30000)});
    PipelineRecorder recorder;
    // The last argument cuts the stall limit to one second. The 30 s stall therefore ends the
    // first attempt well inside the 15 s bound checked below.
    CCurlDownloader downloader(recorder.callback(),
                               platform::wideFromUtf8(server_.url("/software/327")),
                               folder_.wideFile("pkg.bin"), 1s);

    const auto began = std::chrono::steady_clock::now();
    downloader.StartDownload();
    ASSERT_TRUE(recorder.waitForFinal());
    EXPECT_LT(std::chrono::steady_clock::now() - began, 15s);

    EXPECT_EQ(recorder.milestones(), (std::vector<Event>{kStart, kSuccess}));
    const auto requests = gets();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].range, "");
    // The first attempt received 1000 bytes before the stall, so the retry asks from byte 1000.
    EXPECT_EQ(requests[1].range, "bytes=1000-");
    EXPECT_TRUE(folder_.read("pkg.bin") == content());
}

// A disk that fills up fails every attempt with a write error; the half package is deleted with
// its record rather than left to eat the space the user has to free.
TEST_F(CurlDownloaderTest, FullDiskFailsWithAWriteErrorAndLeavesNothing) {
    const std::filesystem::path disk = folder_.path() / "disk";
    // A 1 MiB tmpfs cannot hold the 2 MiB package, so writing always fails part way.
    const test_support::ScopedTmpfs tmpfs(disk, "size=1m", false);
    if (!tmpfs.mounted()) {
        // Without a mount the save path would be an ordinary folder and the writes would succeed.
        GTEST_SKIP() << "cannot mount a small tmpfs here (needs root)";
    }
    addPackage();
    Pipeline pipeline(server_.url("/software/327"), test_support::widePathOf(disk / "pkg.bin"));

    pipeline.start();
    ASSERT_TRUE(pipeline.waitForFinal());
    pipeline.destroy();

    EXPECT_EQ(pipeline.milestones(),
              (std::vector<Event>{kStart, {DL_CODE_FAIL, CURLE_WRITE_ERROR, L"LibCurl"}}));
    // An empty mount shows the package, its .part file and the record were all removed.
    EXPECT_TRUE(std::filesystem::is_empty(disk));
}

}  // namespace
