#include <chrono>
#include <string>

#include "field/field_job.h"
#include "support/fault_proxy.h"
#include "support/nginx_server.h"

namespace field {
namespace {

using namespace std::chrono_literals;
using test_support::FaultCue;

// A connection cut in the middle of the package, or a peer that stops sending behind a proxy
// that holds the connection open: the kind of stall that no connection error ever ends.
struct FaultCase {
    const char* name;
    int downloadType;
    FaultCue cue;
    bool installs;  // true: a new connection resumes and the job installs; false: it fails
};

// Single and system downloads give up on a silent peer after 15 s, the two-part one after 5 s;
// a new connection must then pick up where the stalled or cut one stopped. When every
// connection stalls, the retry budget runs out well inside three minutes. A stall after 256 KiB
// leaves most of the package unfetched after every attempt the budgets allow.
constexpr FaultCase kFaultCases[] = {
    {"FailsInTimeWhenEveryConnectionStallsType1", 1,
     test_support::stallForeverAfter(256 << 10).onEveryConnection(), false},
    {"FailsInTimeWhenEveryConnectionStallsType2", 2,
     test_support::stallForeverAfter(256 << 10).onEveryConnection(), false},
    {"FailsInTimeWhenEveryConnectionStallsType3", 3,
     test_support::stallForeverAfter(256 << 10).onEveryConnection(), false},
    {"ResumesAfterFirstConnectionStallsType1", 1, test_support::stallAfter(2 * kMiB, 10min), true},
    {"ResumesAfterFirstConnectionStallsType2", 2, test_support::stallAfter(2 * kMiB, 10min), true},
    {"ResumesAfterFirstConnectionStallsType3", 3, test_support::stallAfter(2 * kMiB, 10min), true},
    {"ResumesAfterFirstConnectionIsCutType1", 1, test_support::dropAfter(2 * kMiB), true},
    {"ResumesAfterFirstConnectionIsCutType2", 2, test_support::dropAfter(2 * kMiB), true},
    {"ResumesAfterFirstConnectionIsCutType3", 3, test_support::dropAfter(2 * kMiB), true},
};

constexpr auto kResumeLimit = 40s;
constexpr auto kInstallLimit = 120s;
constexpr auto kFailLimit = 180s;
// Response headers and what is in flight when a connection is cut, on top of the package.
constexpr std::int64_t kOverheadBytes = kMiB;

class FieldFault : public FieldRowTest<FaultCase> {
public:
    using FieldRowTest::FieldRowTest;
    void TestBody() override;
};

void FieldFault::TestBody() {
    // 2 MiB/s per connection: the fault strikes a second in, after every connection of the
    // first attempt has begun, so the next connection to arrive is the one that resumes.
    test_support::NginxServer server({packagePath(), kPackageName, "2m", nullptr});
    ASSERT_TRUE(server.start()) << server.errorLog();
    test_support::FaultProxy proxy(server.port(), row_.cue);
    ASSERT_TRUE(proxy.start());

    PipelineJob pipeline(job(proxy.url("/software/327"), row_.downloadType));
    const JobEnd end = pipeline.finish(Clock::now() + (row_.installs ? kInstallLimit : kFailLimit));
    const std::vector<test_support::ProxiedConnection> connections = proxy.connections();

    std::int64_t forwarded = 0;
    std::optional<Clock::time_point> faultStart;
    std::optional<Clock::duration> resumedAfter;
    for (const test_support::ProxiedConnection& connection : connections) {
        forwarded += connection.responseBytes;
        if (connection.faulted && !faultStart) {
            faultStart = connection.faulted;
        } else if (faultStart && !resumedAfter && connection.accepted >= *faultStart &&
                   connection.firstResponseByte) {
            resumedAfter = *connection.firstResponseByte - *faultStart;
        }
    }
    ASSERT_TRUE(faultStart) << "the fault never struck\n" << end.output;
    if (row_.installs) {
        expectInstalled(end);
        ASSERT_TRUE(resumedAfter) << end.output;
        EXPECT_LE(*resumedAfter, kResumeLimit) << seconds(*resumedAfter) << " s";
        // Resumed, not started over.
        EXPECT_LE(forwarded, packageBytes_ + kOverheadBytes);
    } else {
        expectFailed(end);
        EXPECT_LE(end.elapsed, kFailLimit) << seconds(end.elapsed) << " s";
        EXPECT_FALSE(fs::exists(installDir() / kProductName));
    }
}

// Listed ahead of the other tables: without timings from an earlier run ctest starts tests in
// the order they are listed, and the cases that run for minutes should start first.
[[gnu::init_priority(1000)]] const RegisteredRows<FieldFault> kRegistered("FieldFault", kFaultCases,
                                                                          __FILE__, __LINE__);

}  // namespace
}  // namespace field
