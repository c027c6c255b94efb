#include <chrono>
#include <fstream>
#include <numeric>
#include <string>
#include <vector>

#include "download/resume_record.h"
#include "field/field_job.h"
#include "support/fault_proxy.h"
#include "support/nginx_server.h"

namespace field {
namespace {

using namespace std::chrono_literals;

enum class Leftover {
    KilledRun,       // a run killed half way left its part files and their record
    AnotherPackage,  // part files and a record of another package (other md5, other length)
};

struct ResumeCase {
    const char* name;
    int downloadType;
    Leftover leftover;
};

const ResumeCase kResumeCases[] = {
    {"ResumesKilledRunType1", 1, Leftover::KilledRun},
    {"ResumesKilledRunType3", 3, Leftover::KilledRun},
    {"StartsOverOnAnotherPackagesPartsType1", 1, Leftover::AnotherPackage},
    {"StartsOverOnAnotherPackagesPartsType3", 3, Leftover::AnotherPackage},
};

constexpr auto kProgressLimit = 60s;
constexpr auto kInstallLimit = 120s;
// Kill once this share of the package is down: well into the transfer, well before its end.
constexpr double kKillAtFraction = 0.3;
// What a resumed run may fetch beyond the missing bytes: response headers and the bytes a killed
// run had received but not yet written.
constexpr std::int64_t kSlackBytes = kMiB;

class FieldResume : public FieldRowTest<ResumeCase> {
public:
    using FieldRowTest::FieldRowTest;
    void TestBody() override;

private:
    // The part files and the record that names what they belong to, as each downloader keeps
    // them beside the package.
    std::vector<fs::path> partFiles() const {
        const fs::path package = installDir() / kPackageName;
        if (row_.downloadType == 3) {
            return {package.string() + "_0", package.string() + "_1"};
        }
        return {package.string() + ".part"};
    }
    std::string recordPath() const {
        const fs::path package = installDir() / kPackageName;
        return resumeRecordPath(row_.downloadType == 3 ? package.string()
                                                       : package.string() + ".part");
    }
    std::int64_t bytesOnDisk() const {
        std::int64_t bytes = 0;
        for (const fs::path& part : partFiles()) {
            bytes += fs::exists(part) ? static_cast<std::int64_t>(fs::file_size(part)) : 0;
        }
        return bytes;
    }
};

// A run into a folder with leftovers fetches only what is missing: the rest of a killed run's
// package, all of a package whose leftovers belong to another. Bytes are counted per connection
// by a proxy, since nginx logs a cut request only when it notices the cut, which may be after the
// next run has begun.
void FieldResume::TestBody() {
    test_support::NginxServer server(
        {packagePath(), kPackageName, row_.leftover == Leftover::KilledRun ? "2m" : "", nullptr});
    ASSERT_TRUE(server.start()) << server.errorLog();
    test_support::FaultProxy proxy(server.port(), test_support::passThrough());
    ASSERT_TRUE(proxy.start());
    const PipelineJob::Options options = job(proxy.url("/software/327"), row_.downloadType);

    std::int64_t missing = packageBytes_;
    if (row_.leftover == Leftover::KilledRun) {
        PipelineJob first(options);
        ASSERT_TRUE(
            first.waitForEvent("DL_CODE_PROGRESS", kKillAtFraction, Clock::now() + kProgressLimit));
        first.kill();
        EXPECT_TRUE(fs::exists(recordPath()));
        missing -= bytesOnDisk();
        EXPECT_LT(missing, packageBytes_);
    } else {
        // The other package's last bytes, which are not the start of ours.
        const std::string other = temp().file("packages/other.exe");
        ASSERT_TRUE(writePackage(other, 5 * kMiB));
        const test_support::ProgramRun sum =
            test_support::runWithin({test_support::findProgram("md5sum"), other}, 60s);
        ASSERT_TRUE(sum.succeeded());
        fs::create_directories(installDir());
        std::ifstream in(other, std::ios::binary);
        in.seekg(-kMiB, std::ios::end);
        std::string tail(static_cast<std::size_t>(kMiB), '\0');
        in.read(tail.data(), kMiB);
        for (const fs::path& part : partFiles()) {
            std::ofstream(part, std::ios::binary) << tail;
        }
        ASSERT_TRUE(writeResumeRecord(recordPath(), {sum.output.substr(0, 32), 5 * kMiB}));
    }

    const std::size_t connectionsBefore = proxy.connections().size();
    PipelineJob second(options);
    const JobEnd end = second.finish(Clock::now() + kInstallLimit);
    expectInstalled(end);
    // Bytes of another package would have failed the checksum.
    EXPECT_FALSE(end.saw("DL_CODE_RETRY")) << end.output;
    EXPECT_FALSE(fs::exists(recordPath()));

    const std::vector<test_support::ProxiedConnection> connections = proxy.connections();
    const std::int64_t fetched = std::accumulate(
        connections.begin() + static_cast<std::ptrdiff_t>(connectionsBefore), connections.end(),
        std::int64_t{0}, [](std::int64_t sum, const test_support::ProxiedConnection& connection) {
            return sum + connection.responseBytes;
        });
    EXPECT_LE(fetched, missing + kSlackBytes);
    EXPECT_GE(fetched, missing);
}

const RegisteredRows<FieldResume> kRegistered("FieldResume", kResumeCases, __FILE__, __LINE__);

}  // namespace
}  // namespace field
