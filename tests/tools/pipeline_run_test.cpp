/*
 * Runs the pipeline-run program end to end against a loopback package server that serves the demo
 * package, reading the program's standard output as one JSON event per line. runPipeline starts a
 * child and parses each line into a PipelineOutput, whose milestones drop the progress events so
 * that sequences can be compared regardless of timing. The PipelineRun fixture writes the package,
 * starts the server and registers the file in SetUp, and works in a scratch home so the install
 * records read later are the ones these runs wrote. The tests cover every download type with the
 * previous install removed first, a failing download, and the settings printout together with
 * argument checks.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "demo_server/package_server.h"
#include "support/program_run.h"
#include "support/scratch_home.h"
#include "support/temp_folder.h"
#include "utils/install_records.h"

namespace {

namespace fs = std::filesystem;
using test_support::ChildRun;
using test_support::runProgram;

constexpr char kPipelineRun[] = BRIVANO_PIPELINE_RUN_PATH;
constexpr char kDemoPackage[] = BRIVANO_DEMO_PACKAGE_PATH;
constexpr char kPackageName[] = "__Package_BrivanoPhotoEditor.exe";

struct PipelineOutput {
    // Stays -1 unless it is filled from the child's exit code.
    int exitCode = -1;
    std::vector<nlohmann::ordered_json> events;
    std::string output;

    // The event names without the progress events, whose number varies with timing.
    std::vector<std::string> milestones() const {
        std::vector<std::string> names;
        for (const nlohmann::ordered_json& event : events) {
            const std::string name = event.at("name");
            if (name.find("PROGRESS") == std::string::npos) {
                names.push_back(name);
            }
        }
        return names;
    }
    // Returns the first event with that name, as a pointer into events; it is valid only while
    // this output lives and events is unchanged.
    const nlohmann::ordered_json* find(const std::string& name) const {
        for (const nlohmann::ordered_json& event : events) {
            if (event.at("name") == name) {
                return &event;
            }
        }
        return nullptr;
    }
};

// program can name a copy of pipeline-run, so that the copy finds an INI file beside it.
PipelineOutput runPipeline(const std::vector<std::string>& arguments,
                           const std::string& program = kPipelineRun) {
    const ChildRun child = runProgram(program, arguments);
    PipelineOutput run{child.exitCode(), {}, child.output};
    std::istringstream lines(child.output);
    for (std::string line; std::getline(lines, line);) {
        // With exceptions off, a line that is not JSON becomes a discarded value. The EXPECT
        // reports that line and parsing goes on with the next one.
        run.events.push_back(nlohmann::ordered_json::parse(line, nullptr, false));
        EXPECT_FALSE(run.events.back().is_discarded()) << line;
    }
    return run;
}

// The demo package on a loopback package server, and a scratch home, registry store and
// temporary folder for the runs, so that each test starts on a machine with nothing installed.
class PipelineRun : public testing::Test {
protected:
    void SetUp() override {
        // Only the package served from root must exist before the server registers it from disk.
        fs::create_directories(temp_.path() / "root");
        fs::create_directories(temp_.path() / "tmp");
        const ChildRun written = runProgram(
            kDemoPackage, {"--write=" + temp_.file("root/" + std::string(kPackageName))});
        ASSERT_EQ(written.exitCode(), 0) << written.output;
        ASSERT_TRUE(server_.start());
        const std::string path =
            server_.addDiskFile(kPackageName, temp_.file("root/" + std::string(kPackageName)));
        // An empty path means the server did not take the file.
        ASSERT_FALSE(path.empty());
        server_.setPackage(path);
    }

    std::string downloadUrl() const { return "-downloadurl=" + server_.url("/software/327"); }
    // Folders under temp/opt that do not exist yet; the installer creates them.
    fs::path folder(const std::string& name) const { return temp_.path() / "opt" / name; }

    PipelineOutput install(const fs::path& folder, int downloadType) {
        return runPipeline({"--dir=" + folder.string(), downloadUrl(),
                            "-downloadtype=" + std::to_string(downloadType)});
    }

    // temp_ refers to the home's temp folder, so home_ must stay declared first to be constructed
    // before temp_ is bound.
    test_support::ScratchHome home_;
    const test_support::TempFolder& temp_ = home_.temp();
    demo_server::PackageServer server_;
};

// The milestone order for an install onto a machine that has no previous installation recorded.
const std::vector<std::string> kInstallMilestones = {
    "DL_CODE_START",     "DL_CODE_SUCCESS",    "IST_CODE_START",         "IST_CODE_INST_PATH",
    "IST_CODE_EXE_PATH", "IST_CODE_UNINST_EP", "IST_CODE_STARTUP_STYLE", "INSTALL_SUCCESS"};

// Each run finds the installation of the run before it in the records and uninstalls it first.
TEST_F(PipelineRun, InstallsTheDemoProductWithEachDownloadType) {
    fs::path previous;
    for (const int downloadType : {1, 2, 3}) {
        SCOPED_TRACE(downloadType);
        const fs::path target = folder("Brivano Photo " + std::to_string(downloadType));
        // GET requests are counted per run, because the server keeps the requests of earlier
        // iterations.
        const std::size_t getsBefore = server_.requests("GET").size();
        const PipelineOutput run = install(target, downloadType);
        EXPECT_EQ(run.exitCode, 0) << run.output;
        std::vector<std::string> expected = kInstallMilestones;
        if (!previous.empty()) {
            // From the second run on, the uninstall of the previous folder comes first and its
            // success precedes every download event.
            expected.insert(expected.begin(), "UNIST_CODE_SUCCESS");
            EXPECT_EQ(run.events.front().at("name"), "UNIST_CODE_PROGRESS");
            // The old product is gone; the installer's own set.ini stays.
            EXPECT_FALSE(fs::exists(previous / "BrivanoPhotoEditor.exe"));
            EXPECT_TRUE(fs::exists(previous / "set.ini"));
        } else {
            // ordered_json keeps key order, so the first event's whole serialization (code, name,
            // value, text) is compared.
            EXPECT_EQ(run.events.front().dump(),
                      R"({"code":1001,"name":"DL_CODE_START","value":1.0,"text":""})");
        }
        EXPECT_EQ(run.milestones(), expected) << run.output;
        ASSERT_NE(run.find("IST_CODE_INST_PATH"), nullptr);
        EXPECT_EQ(run.find("IST_CODE_INST_PATH")->at("text"), target.string());
        EXPECT_EQ(run.find("IST_CODE_STARTUP_STYLE")->at("value"), 2.0);

        const ChildRun product = runProgram((target / "BrivanoPhotoEditor.exe").string());
        EXPECT_EQ(product.exitCode(), 0);
        EXPECT_NE(product.output.find("Brivano"), std::string::npos) << product.output;
        EXPECT_TRUE(fs::exists(target / "uninst.ep"));
        EXPECT_TRUE(fs::exists(target / "set.ini"));
        // The downloaded package must not be left in the install folder.
        EXPECT_FALSE(fs::exists(target / kPackageName));
        if (downloadType == 3) {
            // The package is large enough for two parts.
            EXPECT_EQ(server_.requests("GET").size() - getsBefore, 2u);
        }
        previous = target;
    }
    Utils::InstallRecordPaths records;
    Utils::ReadInstallRecords(records);
    // After three runs, the records name the last folder and its uninst.ep.
    EXPECT_EQ(records.recordedInstallPath, test_support::widePathOf(previous));
    EXPECT_EQ(records.recordedUninstallPath, test_support::widePathOf(previous / "uninst.ep"));

    // An explicit empty uninstaller skips the step.
    const PipelineOutput again =
        runPipeline({"--dir=" + previous.string(), "--uninstaller=", downloadUrl()});
    EXPECT_EQ(again.exitCode, 0) << again.output;
    EXPECT_EQ(again.milestones(), kInstallMilestones);
}

TEST_F(PipelineRun, EndsWithOneAfterAFailure) {
    // With this cue set on the server, the download must fail.
    server_.setCues({demo_server::wrongBytes().requests(0, -1)});
    const PipelineOutput run = install(folder("Brivano"), 1);
    EXPECT_EQ(run.exitCode, 1);
    ASSERT_FALSE(run.events.empty());
    EXPECT_EQ(run.events.back().at("name"), "DL_CODE_FAIL");
    // A failed download leaves no package in the target folder.
    EXPECT_FALSE(fs::exists(folder("Brivano") / kPackageName));
}

// Settings come in three layers, as the installer's: defaults, the INI file beside the program,
// then the options; the program's own options are checked before anything runs.
TEST_F(PipelineRun, PrintsTheEffectiveSettingsAndRefusesBadUsage) {
    const fs::path bin = temp_.path() / "bin";
    fs::create_directories(bin);
    // The copy is made so that PeltaInstallerConfig.ini can sit beside the running program.
    fs::copy_file(kPipelineRun, bin / "pipeline-run");
    std::ofstream(bin / "PeltaInstallerConfig.ini")
        << "[Install]\nDownloadType=3\nInstCmd=-from-ini\nAbValue=IN\n";
    const PipelineOutput settings = runPipeline(
        {"--print-settings", "-downloadtype=2", "-downloadscale=abc", "-dlappversion=2.0"},
        (bin / "pipeline-run").string());
    EXPECT_EQ(settings.exitCode, 0);
    ASSERT_EQ(settings.events.size(), 1u) << settings.output;
    const nlohmann::ordered_json& json = settings.events.front();
    // The option's 2 overrides the INI's DownloadType=3.
    EXPECT_EQ(json.at("DownloadType"), 2);
    // InstCmd comes from the INI because no option sets it.
    EXPECT_EQ(json.at("InstCmd"), "-from-ini");
    // IsCheckNet is set neither by the INI nor by an option, so this is its default.
    EXPECT_EQ(json.at("IsCheckNet"), true);
    EXPECT_EQ(json.at("DlAppVersion"), "2.0");
    // An unparsable scale is printed as "nan".
    EXPECT_EQ(json.at("DownloadScale"), "nan");
    EXPECT_EQ(json.at("AppId"), "BrivanoPhotoEditor");
    // Exactly 13 keys, so that no setting is added or dropped unnoticed.
    EXPECT_EQ(json.size(), 13u);

    const std::vector<std::vector<std::string>> badUsage = {
        {}, {"--dir="}, {"--dir=/tmp/x", "--dsc=yes"}, {"--dir=/tmp/x", "--unknown"}};
    for (const auto& arguments : badUsage) {
        EXPECT_EQ(runProgram(kPipelineRun, arguments).exitCode(), 2);
    }
}

}  // namespace
