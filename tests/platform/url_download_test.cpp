/*
 * Tests downloadUrlToFile against a local package server, and in one test against a bare httplib
 * server that answers a resume wrongly. The fixture serves a generated file of kFileBytes bytes.
 * Each case fetches it into a temporary folder and checks the result code, the bytes, that nothing
 * but the target is left in the folder, and what ProgressTrail saw. Cues set on the server before
 * each row make it fail, drop, stall or ignore ranges. The Range headers logged for its GET
 * requests then show from where each attempt resumed.
 */
#include "platform/url_download.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "demo_server/package_server.h"
#include "support/served_package.h"

namespace {

using demo_server::PackageServer;

constexpr std::int64_t kFileBytes = 2 * 1024 * 1024 + 17;
// The same seed generates the bare server's bytes further down.
constexpr std::uint32_t kSeed = 11;

class UrlDownloadTest : public test_support::ServedPackage {
protected:
    UrlDownloadTest() : ServedPackage(kFileBytes, kSeed) {}
};

// What the progress callback was told: the last count, the last known total, and whether the
// count ever went back.
struct ProgressTrail {
    std::uint64_t lastDone = 0;
    std::uint64_t lastTotal = 0;
    bool wentBack = false;

    // The callback captures this, so the trail must outlive the download. A total of 0 keeps the
    // last known total, and answering true lets the download go on.
    platform::UrlDownloadProgress callback() {
        return [this](std::uint64_t done, std::uint64_t total) {
            wentBack = wentBack || done < lastDone;
            lastDone = done;
            lastTotal = total == 0 ? lastTotal : total;
            return true;
        };
    }
};

// The download reaches the file through a redirect. With one uninterrupted fetch, the count and
// total both end at kFileBytes and never go back.
TEST_F(UrlDownloadTest, FollowsRedirectAndReportsProgressUpToTheLength) {
    ProgressTrail trail;
    EXPECT_EQ(platform::downloadUrlToFile(wide(server_.url("/software/327")),
                                          folder_.wideFile("package.exe"), trail.callback()),
              platform::kUrlDownloadOk);
    EXPECT_TRUE(folder_.read("package.exe") == bytes_);
    EXPECT_EQ(folderEntries(), std::vector<std::string>{"package.exe"});
    EXPECT_EQ(trail.lastDone, static_cast<std::uint64_t>(kFileBytes));
    EXPECT_EQ(trail.lastTotal, static_cast<std::uint64_t>(kFileBytes));
    EXPECT_FALSE(trail.wentBack);
}

TEST_F(UrlDownloadTest, FailuresLeaveTheTargetAsItWasAndAnswerTheirCode) {
    // Stopping a freshly started server leaves a URL whose port nothing listens on, which gives
    // the connection-refused row.
    PackageServer stopped;
    ASSERT_TRUE(stopped.start());
    const std::string refusedUrl = stopped.url("/x");
    stopped.stop();

    struct Row {
        const char* name;
        std::string url;
        std::vector<demo_server::Cue> cues;
        std::int32_t expected;
    };
    const std::vector<Row> rows = {
        {"unknown path", server_.url("/nothing/here.exe"), {}, platform::kUrlDownloadHttpError},
        {"error status",
         server_.url(filePath_),
         {demo_server::answerStatus(503)},
         platform::kUrlDownloadHttpError},
        {"dropped mid-file, and the resume gets nothing",
         server_.url(filePath_),
         {demo_server::dropAfter(100000), demo_server::dropAfter(0).requests(1, 1)},
         platform::kUrlDownloadBroken},
        {"connection refused", refusedUrl, {}, platform::kUrlDownloadNotFound},
        {"missing local file",
         "file://" + folder_.file("missing.exe"),
         {},
         platform::kUrlDownloadNotFound},
        {"scheme not offered", "ftp://127.0.0.1/x", {}, platform::kUrlDownloadInvalidUrl},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The target is reset to old before each row, so each failure is shown to leave it
        // unchanged and alone in the folder.
        folder_.write("package.exe", "old");
        server_.setCues(row.cues);
        EXPECT_EQ(platform::downloadUrlToFile(wide(row.url), folder_.wideFile("package.exe"), {}),
                  row.expected);
        EXPECT_EQ(folder_.read("package.exe"), "old");
        EXPECT_EQ(folderEntries(), std::vector<std::string>{"package.exe"});
    }
    // An empty target path is answered as an invalid path.
    EXPECT_EQ(platform::downloadUrlToFile(wide(server_.url(filePath_)), L"", {}),
              platform::kUrlDownloadInvalidPath);
}

// An attempt cut short after it delivered bytes is continued with a range request from where it
// stopped, as long as each attempt delivers something and no more than two stall; a server that
// answers a range with the whole file gets one fresh start and no further resume. Progress counts
// from the start of the file.
TEST_F(UrlDownloadTest, ResumesAnAttemptCutShortFromWhereItStopped) {
    using demo_server::dropAfter;
    using demo_server::ignoreRange;
    using demo_server::stallAfter;
    constexpr int kLongStallMs = 30000;
    struct Row {
        const char* name;
        std::vector<demo_server::Cue> cues;
        std::int32_t expected;
        std::vector<std::string> ranges;
    };
    // Each range starts where the previous attempt stopped: three drops of 100000 bytes resume at
    // 100000, 200000 and 300000. A 30000 ms stall exceeds the one-second stallLimit, so the client
    // abandons the attempt and resumes. Stalling on every request ends in a timeout after the
    // second attempt. An empty range after the first marks a fresh start.
    const std::vector<Row> rows = {
        {"dropped once", {dropAfter(100000)}, platform::kUrlDownloadOk, {"", "bytes=100000-"}},
        {"stalled once",
         {stallAfter(1000, kLongStallMs)},
         platform::kUrlDownloadOk,
         {"", "bytes=1000-"}},
        {"dropped three times",
         {dropAfter(100000).requests(0, 3)},
         platform::kUrlDownloadOk,
         {"", "bytes=100000-", "bytes=200000-", "bytes=300000-"}},
        {"range ignored: starts over",
         {dropAfter(100000), ignoreRange().requests(1, 1)},
         platform::kUrlDownloadOk,
         {"", "bytes=100000-", ""}},
        {"range ignored, then dropped: no second resume",
         {dropAfter(100000), ignoreRange().requests(1, 1), dropAfter(100000).requests(2, 1)},
         platform::kUrlDownloadBroken,
         {"", "bytes=100000-", ""}},
        {"stalled twice: gives up",
         {stallAfter(1000, kLongStallMs).requests(0, -1)},
         platform::kUrlDownloadTimeout,
         {"", "bytes=1000-"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The file is removed rather than overwritten, so failed rows can check that the folder is
        // left empty.
        std::filesystem::remove(folder_.file("package.exe"));
        server_.setCues(row.cues);
        // The server's request log spans all rows, so only the entries after this count belong to
        // this row.
        const std::size_t getsBefore = server_.requests("GET").size();
        ProgressTrail trail;
        platform::UrlDownloadOptions options;
        options.stallLimit = std::chrono::seconds(1);

        EXPECT_EQ(
            platform::downloadUrlToFile(wide(server_.url(filePath_)),
                                        folder_.wideFile("package.exe"), trail.callback(), options),
            row.expected);

        std::vector<std::string> ranges;
        const auto gets = server_.requests("GET");
        for (std::size_t i = getsBefore; i < gets.size(); ++i) {
            ranges.push_back(gets[i].range);
        }
        EXPECT_EQ(ranges, row.ranges);
        if (row.expected == platform::kUrlDownloadOk) {
            EXPECT_TRUE(folder_.read("package.exe") == bytes_);
            EXPECT_EQ(folderEntries(), std::vector<std::string>{"package.exe"});
            EXPECT_EQ(trail.lastDone, static_cast<std::uint64_t>(kFileBytes));
            EXPECT_EQ(trail.lastTotal, static_cast<std::uint64_t>(kFileBytes));
            // Only a fresh start goes back, to zero.
            EXPECT_EQ(trail.wentBack,
                      std::find(row.ranges.begin() + 1, row.ranges.end(), "") != row.ranges.end());
        } else {
            EXPECT_TRUE(folderEntries().empty());
        }
    }
}

// A 206 whose range does not begin where the file ends would splice foreign bytes into it: the
// download starts over instead. The package server never answers that way, so a bare server
// does: it cuts the first answer short and answers the resume with the whole file as "*/size".
TEST(UrlDownloadRanges, AnAnswerThatDoesNotContinueTheFileStartsItOver) {
    constexpr std::size_t kCutBytes = 100000;
    const std::string bytes = demo_server::generatedBytes(kSeed, 0, 300000);
    httplib::Server web;
    std::mutex mutex;
    std::vector<std::string> ranges;
    // Each Range header is logged in arrival order. Answer 0 stops at kCutBytes. Answer 1 is a 206
    // whose Content-Range names no start but carries the whole file. Later answers are plain full
    // responses.
    web.Get("/file", [&](const httplib::Request& request, httplib::Response& response) {
        std::size_t answer = 0;
        {
            const std::lock_guard lock(mutex);
            answer = ranges.size();
            ranges.push_back(request.get_header_value("Range"));
        }
        // The answers are ours, not the library's idea of the range.
        const_cast<httplib::Request&>(request).ranges.clear();
        if (answer == 1) {
            response.status = 206;
            response.set_header("Content-Range", "bytes */" + std::to_string(bytes.size()));
        }
        const std::size_t end = answer == 0 ? kCutBytes : bytes.size();
        response.set_content_provider(
            bytes.size(), "application/octet-stream",
            [&bytes, end](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                // Answering false once offset reaches end ends the body early, which is how the
                // first answer stops at 100000 bytes.
                return offset < end &&
                       sink.write(bytes.data() + offset, std::min(length, end - offset));
            });
    });
    // The port is bound before the listener thread starts, so the URL is known and connections are
    // accepted by the time the download begins.
    const int port = web.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port, 0);
    std::thread listener([&web] { web.listen_after_bind(); });
    test_support::TempFolder folder;

    EXPECT_EQ(platform::downloadUrlToFile(
                  platform::wideFromUtf8("http://127.0.0.1:" + std::to_string(port) + "/file"),
                  folder.wideFile("package.exe"), {}),
              platform::kUrlDownloadOk);
    EXPECT_TRUE(folder.read("package.exe") == bytes);
    {
        const std::lock_guard lock(mutex);
        // The 206 that did not continue the file is followed by a request without Range, so the
        // file was fetched again from its start.
        EXPECT_EQ(ranges, (std::vector<std::string>{"", "bytes=100000-", ""}));
    }

    // stop ends listen_after_bind, so the listener thread can be joined.
    web.stop();
    listener.join();
}

TEST_F(UrlDownloadTest, ProgressAnsweringFalseAborts) {
    std::uint64_t calls = 0;
    // Answering false once 100000 bytes are done makes the download answer Aborted and leave no
    // file behind.
    const auto progress = [&](std::uint64_t done, std::uint64_t) {
        ++calls;
        return done < 100000;
    };
    EXPECT_EQ(platform::downloadUrlToFile(wide(server_.url(filePath_)),
                                          folder_.wideFile("package.exe"), progress),
              platform::kUrlDownloadAborted);
    EXPECT_GT(calls, 0u);
    EXPECT_TRUE(folderEntries().empty());
}

TEST_F(UrlDownloadTest, FileUrlsNameLocalFilesWithBlanksEscapesAndNonAsciiNames) {
    // The source name holds a blank and non-ASCII characters. The rows reach it by its raw UTF-8
    // path, by percent-escaped UTF-8, and with localhost as the host.
    const std::string source = folder_.write("源 文件.bin", bytes_.substr(0, 5000));
    struct Row {
        const char* name;
        std::string url;
        unsigned codePage;
    };
    const std::vector<Row> rows = {
        {"as written", "file://" + source, platform::kCodePageUtf8},
        {"escaped as UTF-8",
         "file://" + folder_.path().string() + "/%E6%BA%90%20%E6%96%87%E4%BB%B6.bin",
         platform::kCodePageUtf8},
        {"host localhost", "file://localhost" + source, platform::kCodePageUtf8},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::filesystem::remove(folder_.file("copy.bin"));
        EXPECT_EQ(platform::downloadUrlToFile(wide(row.url), folder_.wideFile("copy.bin"), {},
                                              {row.codePage}),
                  platform::kUrlDownloadOk);
        EXPECT_TRUE(folder_.read("copy.bin") == bytes_.substr(0, 5000));
    }
}

}  // namespace
