#include "download/curl_client.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "demo_server/package_server.h"
#include "download/resume_record.h"
#include "platform/debug_output.h"
#include "platform/file_handles.h"
#include "settings/installer_settings.h"
#include "support/temp_folder.h"
#include "usage/app_usage.h"
#include "usage_tracker/usage_tracker_wrapper.h"
#include "utils/checksum.h"

namespace {

using namespace std::chrono_literals;
using test_support::TempFolder;

constexpr std::int64_t kMiB = 1048576;
constexpr std::uint32_t kSeed = 7;
// Short, so that a stalled transfer fails within seconds.
constexpr std::chrono::seconds kShortStallSec{1};

std::wstring wide(const std::string& ascii) {
    return {ascii.begin(), ascii.end()};
}

// What the client reported through its sink; filled on the thread that runs Start.
struct Progress {
    std::vector<double> percents;
    CurlClient* cancelOnFirstReport = nullptr;

    static void sink(void* owner, double, double, double percent) {
        auto* progress = static_cast<Progress*>(owner);
        progress->percents.push_back(percent);
        if (progress->cancelOnFirstReport != nullptr) {
            progress->cancelOnFirstReport->Cancel();
        }
    }
};

class CurlClientTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server_.start()); }

    // A generated package of `size` bytes behind the software link; returns its content.
    std::string addPackage(std::int64_t size) {
        packagePath_ = server_.addGeneratedFile("pkg.bin", size, kSeed);
        server_.setPackage(packagePath_);
        return demo_server::generatedBytes(kSeed, 0, static_cast<std::size_t>(size));
    }
    std::wstring softwareUrl() const { return wide(server_.url("/software/327")); }
    std::wstring target() const { return folder_.wideFile("pkg.bin"); }
    bool exists(const std::string& name) const {
        return std::filesystem::exists(folder_.path() / name);
    }
    std::vector<demo_server::Request> gets() const { return server_.requests("GET"); }
    std::string recordFile() const { return resumeRecordPath(folder_.file("pkg.bin.part")); }
    // The record an earlier run would have left for this package's part file.
    void recordPackage(std::int64_t length) const {
        ASSERT_TRUE(writeResumeRecord(recordFile(), {Utils::GetUrlMd5(packagePath_), length}));
    }

    demo_server::PackageServer server_;
    TempFolder folder_;
    std::string packagePath_;
};

TEST_F(CurlClientTest, RefusesAnythingBelowOneMiBWithoutCreatingAPartFile) {
    const struct {
        const char* name;
        std::string path;
    } cases[] = {
        {"one byte short", server_.addGeneratedFile("short.bin", kMiB - 1, kSeed)},
        {"no such file (unknown length)", "/0123456789abcdef0123456789abcdef/none.bin"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CurlClient client(wide(server_.url(c.path)), target(), nullptr, nullptr);
        EXPECT_EQ(client.Start(), kCurlClientTooSmall);
        EXPECT_FALSE(exists("pkg.bin.part"));
        EXPECT_FALSE(exists("pkg.bin"));
        EXPECT_TRUE(gets().empty());
    }
}

// An earlier attempt's part file is continued from its size, but only when its record names
// this package and length; any other part file is fetched again from zero. Either way the
// finished file replaces whatever was at the target, the part file and record are gone, and the
// MD5 computed on the way (bytes on disk first) is the file's.
TEST_F(CurlClientTest, ResumesOnlyAPartFileRecordedForThisPackage) {
    const std::int64_t size = 2 * kMiB + 123;
    const std::string content = addPackage(size);
    enum class Record { Matching, None, OtherPackage, OtherLength };
    const struct {
        const char* name;
        std::int64_t partBytes;  // -1: no part file
        Record record;
        std::vector<std::string> ranges;  // of the GET requests
    } cases[] = {
        {"no part file", -1, Record::Matching, {""}},
        {"empty part file", 0, Record::Matching, {""}},
        {"part file of N bytes", 1500000, Record::Matching, {"bytes=1500000-"}},
        {"exactly one MiB downloaded", kMiB, Record::Matching, {"bytes=1048576-"}},
        {"the whole package downloaded", size, Record::Matching, {}},
        {"part file without a record", 1500000, Record::None, {""}},
        {"record of another package", 1500000, Record::OtherPackage, {""}},
        {"record of another length", 1500000, Record::OtherLength, {""}},
        {"part file longer than the package", size + 1, Record::Matching, {""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        folder_.write("pkg.bin", "an older package");
        if (c.partBytes >= 0) {
            std::string part = content.substr(0, static_cast<std::size_t>(c.partBytes));
            part.resize(static_cast<std::size_t>(c.partBytes), 'x');
            folder_.write("pkg.bin.part", part);
        }
        switch (c.record) {
            case Record::Matching:
                recordPackage(size);
                break;
            case Record::None:
                removeResumeRecord(recordFile());
                break;
            case Record::OtherPackage:
                ASSERT_TRUE(writeResumeRecord(recordFile(), {std::string(32, 'f'), size}));
                break;
            case Record::OtherLength:
                recordPackage(size + 1);
                break;
        }
        server_.setCues({});
        const std::size_t getsBefore = gets().size();
        Progress progress;
        CurlClient client(softwareUrl(), target(), &progress, &Progress::sink);

        ASSERT_EQ(client.Start(), 0);

        EXPECT_EQ(client.realUrl(), server_.url(packagePath_));
        EXPECT_TRUE(folder_.read("pkg.bin") == content);
        EXPECT_EQ(client.fileMd5(), demo_server::md5Hex(content));
        EXPECT_FALSE(exists("pkg.bin.part"));
        EXPECT_FALSE(exists("pkg.bin.part.resume"));
        std::vector<std::string> ranges;
        const auto requests = gets();
        for (std::size_t i = getsBefore; i < requests.size(); ++i) {
            ranges.push_back(requests[i].range);
        }
        EXPECT_EQ(ranges, c.ranges);
        // The bytes already on disk count as done from the first progress step on, which
        // reports before any byte of this attempt arrived.
        if (!c.ranges.empty() && !c.ranges[0].empty()) {
            ASSERT_FALSE(progress.percents.empty());
            EXPECT_DOUBLE_EQ(progress.percents.front(),
                             100.0 * static_cast<double>(c.partBytes) / static_cast<double>(size));
        }
        for (const double percent : progress.percents) {
            EXPECT_LE(percent, 100.0);
        }
    }
}

TEST_F(CurlClientTest, RepeatedStartReusesTheProbedUrlAndLength) {
    addPackage(kMiB);
    CurlClient client(softwareUrl(), target(), nullptr, nullptr);
    ASSERT_EQ(client.Start(), 0);
    const std::size_t requestsAfterFirst = server_.requests().size();
    ASSERT_EQ(client.Start(), 0);
    const auto requests = server_.requests();
    ASSERT_EQ(requests.size(), requestsAfterFirst + 1);
    EXPECT_EQ(requests.back().method, "GET");
    EXPECT_EQ(requests.back().path, packagePath_);
}

// A server that ignores the range would send the whole file again: the attempt fails without
// appending it, and the next attempt starts over and gets a correct file.
TEST_F(CurlClientTest, RangeIgnoredOnResumeRestartsThePartFile) {
    const std::string content = addPackage(2 * kMiB);
    folder_.write("pkg.bin.part", content.substr(0, 700000));
    recordPackage(2 * kMiB);
    server_.setCues({demo_server::ignoreRange().requests(0, -1)});
    CurlClient client(softwareUrl(), target(), nullptr, nullptr);

    EXPECT_EQ(client.Start(), CURLE_RANGE_ERROR);
    EXPECT_EQ(folder_.read("pkg.bin.part"), "");
    EXPECT_FALSE(exists("pkg.bin"));

    ASSERT_EQ(client.Start(), 0);
    EXPECT_TRUE(folder_.read("pkg.bin") == content);
    EXPECT_EQ(client.fileMd5(), demo_server::md5Hex(content));
    EXPECT_FALSE(exists("pkg.bin.part"));
}

// A transfer that stops receiving fails after the stall limit instead of waiting on the peer;
// the next attempt continues from what arrived, and the MD5 covers both attempts' bytes.
TEST_F(CurlClientTest, StalledTransferFailsAndTheNextAttemptResumesIt) {
    const std::string content = addPackage(2 * kMiB);
    server_.setCues({demo_server::stallAfter(1000, 30000)});
    CurlClient client(softwareUrl(), target(), nullptr, nullptr, kShortStallSec);

    const auto began = std::chrono::steady_clock::now();
    EXPECT_EQ(client.Start(), CURLE_OPERATION_TIMEDOUT);
    EXPECT_LT(std::chrono::steady_clock::now() - began, 10s);
    EXPECT_EQ(folder_.read("pkg.bin.part"), content.substr(0, 1000));

    ASSERT_EQ(client.Start(), 0);
    EXPECT_EQ(gets().back().range, "bytes=1000-");
    EXPECT_TRUE(folder_.read("pkg.bin") == content);
    EXPECT_EQ(client.fileMd5(), demo_server::md5Hex(content));
}

// A peer that accepts connections and never answers: every probe gives up after the stall limit,
// so a Start ends, with no length found, instead of hanging.
TEST_F(CurlClientTest, SilentServerEndsTheProbesAfterTheStallLimit) {
    const platform::UniqueFd silent(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(silent.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // Connections complete in the backlog; nothing ever accepts or answers them.
    ASSERT_EQ(::listen(silent.get(), 8), 0);
    ASSERT_EQ(::getsockname(silent.get(), reinterpret_cast<sockaddr*>(&address), &length), 0);
    const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/x";
    CurlClient client(wide(url), target(), nullptr, nullptr, kShortStallSec);

    const auto began = std::chrono::steady_clock::now();
    EXPECT_EQ(client.Start(), kCurlClientTooSmall);
    EXPECT_LT(std::chrono::steady_clock::now() - began, 15s);
    EXPECT_FALSE(exists("pkg.bin.part"));
}

// Redirects go to http and https only; anything else ends the request with a line saying where
// the server wanted to go. (That an https start stays on https is the policy's own test.)
TEST(CurlClientRedirects, RedirectsOffTheWebAreRefusedAndLogged) {
    constexpr char kElsewhere[] = "ftp://127.0.0.1:1/pkg.bin";
    httplib::Server web;
    // Probes see a package of 2 MiB; the transfer is sent elsewhere.
    web.Get("/pkg", [&](const httplib::Request& request, httplib::Response& response) {
        if (request.method == "HEAD") {
            response.set_header("Content-Length", "2097152");
        } else {
            response.set_redirect(kElsewhere);
        }
    });
    web.Get("/probe", [&](const httplib::Request&, httplib::Response& response) {
        response.set_redirect(kElsewhere);
    });
    const int port = web.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port, 0);
    std::thread listener([&web] { web.listen_after_bind(); });
    const std::string base = "http://127.0.0.1:" + std::to_string(port);
    TempFolder folder;

    const auto refusedBy = [](const platform::DebugOutputCapture& capture,
                              const std::wstring& function) {
        for (const std::wstring& line : capture.lines()) {
            if (line.find(L"(" + function + L")") != std::wstring::npos &&
                line.ends_with(L": redirect to a URL of another protocol refused: "
                               L"ftp://127.0.0.1:1/pkg.bin\r\n")) {
                return true;
            }
        }
        return false;
    };
    {
        const platform::DebugOutputCapture capture;
        EXPECT_EQ(CurlClient::GetRealUrl_Str(base + "/probe"), base + "/probe");
        EXPECT_TRUE(refusedBy(capture, L"CurlClient::GetRealUrl_Str"));
    }
    {
        const platform::DebugOutputCapture capture;
        CurlClient client(wide(base + "/pkg"), folder.wideFile("pkg.bin"), nullptr, nullptr);
        EXPECT_EQ(client.Start(), CURLE_UNSUPPORTED_PROTOCOL);
        EXPECT_TRUE(refusedBy(capture, L"CurlClient::Start"));
    }

    web.stop();
    listener.join();
}

TEST_F(CurlClientTest, CancelEndsTheTransferWith42AndKeepsWhatArrived) {
    addPackage(3 * kMiB);
    server_.setCues({demo_server::stallAfter(kMiB, 10000)});
    Progress progress;
    CurlClient client(softwareUrl(), target(), &progress, &Progress::sink);
    progress.cancelOnFirstReport = &client;

    const auto began = std::chrono::steady_clock::now();
    EXPECT_EQ(client.Start(), CURLE_ABORTED_BY_CALLBACK);
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(5));
    EXPECT_EQ(progress.percents.size(), 1u);
    EXPECT_TRUE(exists("pkg.bin.part"));
    EXPECT_FALSE(exists("pkg.bin"));
}

TEST_F(CurlClientTest, FailuresOfItsOwnHaveTheirOwnCodes) {
    addPackage(kMiB);
    {
        SCOPED_TRACE("part file folder missing");
        CurlClient client(softwareUrl(), folder_.wideFile("missing/pkg.bin"), nullptr, nullptr);
        EXPECT_EQ(client.Start(), kCurlClientPartFileFailed);
        EXPECT_FALSE(client.errorText().empty());
    }
    {
        SCOPED_TRACE("target cannot be replaced");
        std::filesystem::create_directory(folder_.path() / "pkg.bin");
        folder_.write("pkg.bin/keep", "x");
        CurlClient client(softwareUrl(), target(), nullptr, nullptr);
        EXPECT_EQ(client.Start(), kCurlClientRenameFailed);
    }
}

// Records the analytics tasks the length probe reports; the other kinds are never sent by it.
class TaskRecorder : public pelta::usage::UsageTracker {
public:
    using Tasks = std::vector<std::pair<std::string, std::string>>;
    explicit TaskRecorder(std::shared_ptr<Tasks> tasks) : tasks_(std::move(tasks)) {}

    void trackTask(const pelta::usage::KoEventTask& e,
                   const pelta::usage::KoContextProperties*) override {
        tasks_->emplace_back(e.name, e.reason);
    }
    void trackActivity(const pelta::usage::KoContextProperties*) override {}
    void trackLaunch(const pelta::usage::KoContextProperties*) override {}
    void trackLogin(const pelta::usage::KoUserInfo&, bool, const std::string&,
                    const pelta::usage::KoContextProperties*) override {}
    void trackClick(const pelta::usage::KoEventClick&,
                    const pelta::usage::KoContextProperties*) override {}
    void trackView(const pelta::usage::KoEventView&,
                   const pelta::usage::KoContextProperties*) override {}
    void trackCashier(const pelta::usage::KoEventCashier&,
                      const pelta::usage::KoContextProperties*) override {}
    void trackShare(const pelta::usage::KoEventShare&,
                    const pelta::usage::KoContextProperties*) override {}
    void trackFile(const pelta::usage::KoEventFile&,
                   const pelta::usage::KoContextProperties*) override {}
    void trackOrder(const pelta::usage::KoEventOrder&,
                    const pelta::usage::KoContextProperties*) override {}
    void trackPayment(const pelta::usage::KoEventPayment&,
                      const pelta::usage::KoContextProperties*) override {}
    void trackUninstall(const pelta::usage::KoEventUninstall&,
                        const pelta::usage::KoContextProperties*) override {}
    void trackCrash(const std::string&) override {}
    void trackUpdate(const pelta::usage::KoEventUpdate&,
                     const pelta::usage::KoContextProperties*) override {}
    void trackAppOpenNotification(const pelta::usage::KoAppOpenNotification*,
                                  const pelta::usage::KoContextProperties*) override {}
    void setLocale(const std::string&) override {}
    std::string getPrimaryDistinctId() override { return {}; }
    pelta::usage::TrackLogger* getTrackLogger() override { return nullptr; }

private:
    std::shared_ptr<Tasks> tasks_;
};

// The package server answers every HEAD it knows with a success, so the statuses come from a
// bare server that answers "/status/<code>" with that code.
TEST(CurlClientLengthProbe, ReportsStatusesAbove400ToAnalytics) {
    httplib::Server statusServer;
    statusServer.Get(R"(/status/(\d+))",
                     [](const httplib::Request& request, httplib::Response& response) {
                         response.status = std::stoi(request.matches[1]);
                         response.set_header("Content-Length", "2097152");
                     });
    const int port = statusServer.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port, 0);
    std::thread listener([&statusServer] { statusServer.listen_after_bind(); });
    // Bound means listening: requests wait in the backlog until the listener accepts them.

    const bool savedEnabled = g_settings.IsEnableAppUsage;
    g_settings.IsEnableAppUsage = true;
    auto tasks = std::make_shared<TaskRecorder::Tasks>();
    publishProcessTracker(
        std::make_shared<pelta::usage::UsageTrackerWrapper>(std::make_unique<TaskRecorder>(tasks)));

    const struct {
        int status;
        bool reported;
    } cases[] = {{200, false}, {302, false}, {400, false}, {401, true}, {500, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        tasks->clear();
        CurlClient::GetDownloadFileLength_Str("http://127.0.0.1:" + std::to_string(port) +
                                              "/status/" + std::to_string(c.status));
        if (c.reported) {
            ASSERT_EQ(tasks->size(), 1u);
            EXPECT_EQ(tasks->front().first, "下载失败原因");
            EXPECT_EQ(tasks->front().second,
                      "1.获取文件大小的状态码为=" + std::to_string(c.status) + "；");
        } else {
            EXPECT_TRUE(tasks->empty());
        }
    }

    releaseProcessTracker();
    g_settings.IsEnableAppUsage = savedEnabled;
    statusServer.stop();
    listener.join();
}

}  // namespace
