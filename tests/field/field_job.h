#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/program_run.h"
#include "support/scratch_home.h"
#include "support/spawned_program.h"

// The whole job through the real pipeline-run, as a person's machine would run it: a demo package
// written by demo-package, a scratch home per test, and a child that is killed and reaped on
// every path. Every wait has a deadline.
namespace field {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using test_support::SpawnedProgram;

constexpr char kPipelineRun[] = BRIVANO_PIPELINE_RUN_PATH;
constexpr char kDemoPackage[] = BRIVANO_DEMO_PACKAGE_PATH;
constexpr char kPackageName[] = "__Package_BrivanoPhotoEditor.exe";
constexpr char kProductName[] = "BrivanoPhotoEditor.exe";
constexpr std::int64_t kMiB = 1 << 20;

// Writes a demo package; `bytes` 0 for the demo's own size (large enough for two parts).
inline bool writePackage(const std::string& path, std::int64_t bytes = 0) {
    std::vector<std::string> arguments = {"--write=" + path};
    if (bytes > 0) {
        arguments.push_back("--size=" + std::to_string(bytes));
    }
    const test_support::ChildRun written = test_support::runProgram(kDemoPackage, arguments);
    EXPECT_EQ(written.exitCode(), 0) << written.output;
    return written.exitCode() == 0;
}

// How a job ended.
struct JobEnd {
    bool ended = false;  // false: still running at the deadline, then killed
    int exitCode = -1;   // -1 unless it exited
    std::vector<nlohmann::json> events;
    std::string output;  // every line it printed, for failure messages
    Clock::duration elapsed{};

    std::vector<std::string> names() const {
        std::vector<std::string> names;
        for (const nlohmann::json& event : events) {
            names.push_back(event.value("name", ""));
        }
        return names;
    }
    bool saw(const std::string& name) const {
        const std::vector<std::string> all = names();
        return std::find(all.begin(), all.end(), name) != all.end();
    }
    std::string last() const { return events.empty() ? "" : events.back().value("name", ""); }
};

// A running pipeline-run. Proxy variables that libcurl reads are cleared unless the job sets
// them, so that a proxy of the machine's never carries a test's traffic.
class PipelineJob {
public:
    struct Options {
        fs::path installDir;
        std::string downloadUrl;
        int downloadType = 1;
        SpawnedProgram::EnvironmentChanges environment;
        // A command line that runs the program given as its last arguments (unshare ...).
        std::vector<std::string> wrapper;
    };

    explicit PipelineJob(const Options& options)
        : started_(Clock::now()), program_(commandLine(options), {environment(options), {}}) {
        EXPECT_TRUE(program_.started());
    }

    // Reads events until one named `name` with a value of at least `minValue` arrives; nothing
    // when the job ends or the deadline passes first.
    std::optional<nlohmann::json> waitForEvent(const std::string& name, double minValue,
                                               Clock::time_point deadline) {
        while (const std::optional<nlohmann::json> event = nextEvent(deadline)) {
            if (event->value("name", "") == name && event->value("value", 0.0) >= minValue) {
                return event;
            }
        }
        return std::nullopt;
    }

    // Reads to the end of the job; at the deadline the job is killed and counts as not ended.
    JobEnd finish(Clock::time_point deadline) {
        while (nextEvent(deadline)) {
        }
        end_.ended = program_.waitEnded(deadline).has_value();
        const int status = program_.stop(SIGKILL, std::chrono::milliseconds(0));
        end_.exitCode = end_.ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        end_.elapsed = Clock::now() - started_;
        return end_;
    }

    // A crash, a power cut, a killed task: no clean-up of any kind.
    void kill() { program_.stop(SIGKILL, std::chrono::milliseconds(0)); }

private:
    static std::vector<std::string> commandLine(const Options& options) {
        std::vector<std::string> line = options.wrapper;
        line.insert(line.end(), {kPipelineRun, "--dir=" + options.installDir.string(),
                                 "-downloadurl=" + options.downloadUrl,
                                 "-downloadtype=" + std::to_string(options.downloadType)});
        return line;
    }

    static SpawnedProgram::EnvironmentChanges environment(const Options& options) {
        SpawnedProgram::EnvironmentChanges changes;
        for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy",
                                 "ALL_PROXY", "no_proxy", "NO_PROXY"}) {
            changes.emplace_back(name, std::nullopt);
        }
        changes.insert(changes.end(), options.environment.begin(), options.environment.end());
        return changes;
    }

    std::optional<nlohmann::json> nextEvent(Clock::time_point deadline) {
        const std::optional<std::string> line = program_.readLine(deadline);
        if (!line) {
            return std::nullopt;
        }
        end_.output += *line + "\n";
        nlohmann::json event = nlohmann::json::parse(*line, nullptr, false);
        EXPECT_FALSE(event.is_discarded()) << *line;
        end_.events.push_back(event);
        return event;
    }

    Clock::time_point started_;
    SpawnedProgram program_;
    JobEnd end_;
};

// A scratch home, a demo package and an install folder for each test.
class FieldTest : public testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(temp().path() / "tmp");
        fs::create_directories(temp().path() / "packages");
        ASSERT_TRUE(writePackage(packagePath()));
        packageBytes_ = static_cast<std::int64_t>(fs::file_size(packagePath()));
    }

    const test_support::TempFolder& temp() const { return home_.temp(); }
    std::string packagePath() const { return temp().file("packages/" + std::string(kPackageName)); }
    fs::path installDir() const { return temp().path() / "opt" / "BrivanoPhotoEditor"; }

    PipelineJob::Options job(const std::string& url, int downloadType) const {
        return {installDir(), url, downloadType, {}, {}};
    }

    // The product is in place and the package, its part files and records are gone.
    void expectInstalled(const JobEnd& end) const {
        EXPECT_EQ(end.exitCode, 0) << end.output;
        EXPECT_EQ(end.last(), "INSTALL_SUCCESS") << end.output;
        EXPECT_TRUE(fs::exists(installDir() / kProductName));
        expectNoPackageLeft();
    }
    void expectFailed(const JobEnd& end) const {
        EXPECT_TRUE(end.ended) << "still running after " << seconds(end.elapsed) << " s\n"
                               << end.output;
        EXPECT_EQ(end.exitCode, 1) << end.output;
        EXPECT_EQ(end.last(), "DL_CODE_FAIL") << end.output;
        EXPECT_FALSE(end.saw("IST_CODE_START")) << end.output;
        EXPECT_FALSE(fs::exists(installDir() / kPackageName));
    }
    void expectNoPackageLeft() const {
        if (!fs::exists(installDir())) {
            return;
        }
        for (const auto& entry : fs::directory_iterator(installDir())) {
            EXPECT_FALSE(entry.path().filename().string().starts_with("__Package_"))
                << entry.path();
        }
    }

    static double seconds(Clock::duration elapsed) {
        return std::chrono::duration<double>(elapsed).count();
    }

    test_support::ScratchHome home_;
    std::int64_t packageBytes_ = 0;
};

// A field test run for one row of its table.
template <typename Row>
class FieldRowTest : public FieldTest {
public:
    explicit FieldRowTest(const Row& row) : row_(row) {}

protected:
    const Row& row_;
};

// One test per row of a table, named "<suite>.<row name>", so that each is its own ctest test
// under its own name. The fixture takes its row in its constructor and runs it in TestBody.
// Made at start-up, as a namespace-scope object.
template <typename Fixture>
struct RegisteredRows {
    template <typename Row, std::size_t N>
    RegisteredRows(const char* suite, const Row (&rows)[N], const char* file, int line) {
        for (const Row& row : rows) {
            // googletest owns and deletes the fixtures its factory makes.
            testing::RegisterTest(suite, row.name, nullptr, nullptr, file, line,
                                  [&row]() -> Fixture* { return new Fixture(row); });
        }
    }
};

}  // namespace field
