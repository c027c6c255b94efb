// download_bench
// The package download against the tools people would otherwise use, on loopback, with a real
// nginx serving the package the way the download server lays it out. Each figure is the best of
// three runs; ratios are baseline / ours, so above 1 means ours is faster.
//   1. 200 MiB, no rate limit: pipeline-run with download types 1 and 3 against
//      `curl -o FILE URL && md5sum FILE`.
//   2. 100 MiB, nginx limit_rate 25m per connection: type 3 against `aria2c -x2 -s2` and against
//      curl, each followed by md5sum.
// pipeline-run is timed twice: to its DL_CODE_SUCCESS line (the package downloaded and checked,
// what the baselines do) and to its end (the whole job: the package run and the records). The
// demo package paces its progress lines for people watching the demo (about a quarter of a
// second per install); that pace is the package's, not the installer's, so it is switched off
// here.
// Needs nginx, curl and aria2c (scripts/install-deps installs them). Run by bench/download-bench.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/nginx_server.h"
#include "support/scratch_home.h"
#include "support/spawned_program.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using test_support::findProgram;
using test_support::runWithin;

constexpr char kPipelineRun[] = BRIVANO_PIPELINE_RUN_PATH;
constexpr char kDemoPackage[] = BRIVANO_DEMO_PACKAGE_PATH;
constexpr char kPackageName[] = "__Package_BrivanoPhotoEditor.exe";
constexpr std::int64_t kMiB = 1 << 20;
constexpr int kRounds = 3;
constexpr std::chrono::minutes kStepLimit{5};

// One timed step: the commands in order, all of which must succeed.
using Commands = std::vector<std::vector<std::string>>;

struct Timing {
    double total = 0.0;     // seconds until the last command ended
    double download = 0.0;  // seconds until a DL_CODE_SUCCESS line, else the total
};

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::optional<Timing> timeCommands(const Commands& commands) {
    const auto started = Clock::now();
    std::optional<double> downloaded;
    for (const std::vector<std::string>& command : commands) {
        const auto deadline = Clock::now() + kStepLimit;
        test_support::SpawnedProgram program(command);
        std::string output;
        while (const std::optional<std::string> line = program.readLine(deadline)) {
            if (!downloaded && line->find("\"DL_CODE_SUCCESS\"") != std::string::npos) {
                downloaded = secondsSince(started);
            }
            output += *line + "\n";
        }
        const std::optional<int> status = program.waitEnded(deadline);
        if (!status || !WIFEXITED(*status) || WEXITSTATUS(*status) != 0) {
            std::fprintf(stderr, "download_bench: %s failed:\n%s\n", command[0].c_str(),
                         output.c_str());
            return std::nullopt;
        }
    }
    const double total = secondsSince(started);
    return Timing{total, downloaded.value_or(total)};
}

// The best of kRounds, for each figure; `prepare` runs untimed before each round (clearing the
// last one's files).
std::optional<Timing> bestOf(const std::function<Commands()>& prepare) {
    std::optional<Timing> best;
    for (int round = 0; round < kRounds; ++round) {
        const std::optional<Timing> timing = timeCommands(prepare());
        if (!timing) {
            return std::nullopt;
        }
        best = best ? Timing{std::min(best->total, timing->total),
                             std::min(best->download, timing->download)}
                    : *timing;
    }
    return best;
}

class Bench {
public:
    bool writePackage(const std::string& name, std::int64_t bytes) {
        fs::create_directories(home_.temp().path() / "tmp");
        return runWithin({kDemoPackage, "--write=" + home_.temp().file(name),
                          "--size=" + std::to_string(bytes)},
                         kStepLimit)
            .succeeded();
    }

    std::string packagePath(const std::string& name) const { return home_.temp().file(name); }

    // A fresh install folder each time; no earlier installation is uninstalled first.
    std::function<Commands()> pipeline(const std::string& url, int downloadType) {
        return [this, url, downloadType] {
            const fs::path folder = freshFolder("install");
            return Commands{{kPipelineRun, "--dir=" + folder.string(),
                             "--uninstaller=", "-downloadurl=" + url,
                             "-downloadtype=" + std::to_string(downloadType)}};
        };
    }
    std::function<Commands()> curl(const std::string& url) {
        return [this, url] {
            const std::string file = (freshFolder("curl") / kPackageName).string();
            return Commands{{findProgram("curl"), "-sSfL", "-o", file, url},
                            {findProgram("md5sum"), file}};
        };
    }
    std::function<Commands()> aria2(const std::string& url) {
        return [this, url] {
            const fs::path folder = freshFolder("aria2");
            return Commands{
                {findProgram("aria2c"), "--no-conf", "-q", "-x2", "-s2", "--allow-overwrite=true",
                 "-d", folder.string(), "-o", kPackageName, url},
                {findProgram("md5sum"), (folder / kPackageName).string()}};
        };
    }

private:
    fs::path freshFolder(const std::string& name) const {
        const fs::path folder = home_.temp().path() / "runs" / name;
        fs::remove_all(folder);
        fs::create_directories(folder);
        return folder;
    }

    test_support::ScratchHome home_;
};

bool startServer(test_support::NginxServer& server) {
    if (server.start()) {
        return true;
    }
    std::fprintf(stderr, "download_bench: nginx did not start:\n%s\n", server.errorLog().c_str());
    return false;
}

// A baseline's row, then ours with the ratios against it.
void printBaseline(const char* what, const Timing& timing) {
    std::printf("  %-30s %8.3f s\n", what, timing.total);
}
void printOurs(const char* what, const Timing& ours, const Timing& baseline, const char* goal) {
    std::printf("  %-30s %8.3f s %6.2fx   %8.3f s %6.2fx   %s\n", what, ours.download,
                baseline.total / ours.download, ours.total, baseline.total / ours.total, goal);
}

}  // namespace

int main() {
    setenv("BRIVANO_DEMO_STEP_PAUSE_MS", "0", 1);
    Bench bench;
    if (!bench.writePackage("large.exe", 200 * kMiB) ||
        !bench.writePackage("limited.exe", 100 * kMiB)) {
        std::fprintf(stderr, "download_bench: demo-package could not write the packages\n");
        return 1;
    }

    std::optional<Timing> curl, single, multi;
    {
        test_support::NginxServer server({bench.packagePath("large.exe"), kPackageName, "", {}});
        if (!startServer(server)) {
            return 1;
        }
        const std::string url = server.url("/software/327");
        curl = bestOf(bench.curl(url));
        single = bestOf(bench.pipeline(url, 1));
        multi = bestOf(bench.pipeline(url, 3));
    }
    std::optional<Timing> limitedMulti, limitedAria2, limitedCurl;
    {
        test_support::NginxServer server(
            {bench.packagePath("limited.exe"), kPackageName, "25m", {}});
        if (!startServer(server)) {
            return 1;
        }
        const std::string url = server.url("/software/327");
        limitedMulti = bestOf(bench.pipeline(url, 3));
        limitedAria2 = bestOf(bench.aria2(url));
        limitedCurl = bestOf(bench.curl(url));
    }
    if (!curl || !single || !multi || !limitedMulti || !limitedAria2 || !limitedCurl) {
        return 1;
    }

    std::printf("best of %d; ratio = baseline / ours, above 1: ours is faster\n", kRounds);
    std::printf("  %-30s %10s %7s   %10s %7s\n", "", "download", "ratio", "whole job", "ratio");
    std::printf("200 MiB, no rate limit\n");
    printBaseline("curl -o + md5sum", *curl);
    printOurs("pipeline-run -downloadtype=1", *single, *curl, "goal >= 1.3x");
    printOurs("pipeline-run -downloadtype=3", *multi, *curl, "goal >= 1.3x");
    std::printf("100 MiB, limit_rate 25m per connection\n");
    printBaseline("aria2c -x2 -s2 + md5sum", *limitedAria2);
    printBaseline("curl -o + md5sum", *limitedCurl);
    printOurs("pipeline-run -downloadtype=3", *limitedMulti, *limitedAria2,
              "vs aria2c, goal >= 1.0x");
    printOurs("", *limitedMulti, *limitedCurl, "vs curl, about 2x");
    return 0;
}
