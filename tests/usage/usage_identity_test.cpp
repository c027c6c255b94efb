/*
 * Tests UsageIdentity, which keeps a distinct id, login state and collector URL in an INI file and
 * supplies locale, OS and user-agent text. The fixture points HOME and XDG_DATA_HOME into a temp
 * folder. Each start runs chooseFiles, load and reconcile in that order. chooseFiles picks and
 * creates the folder and configuration file, load reads the stored values, and reconcile settles
 * them against the current collector URL and writes them back. A Set.ini beside the executable can
 * redirect the configuration file, which one test checks by running a copy of this program.
 */
#include "usage_tracker/usage_identity.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/utsname.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/program_run.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"

namespace pelta::usage {
namespace {

using test_support::ScopedEnv;
using test_support::TempFolder;

constexpr char kAppName[] = "TestApp";
constexpr char kProbeVariable[] = "BRIVANO_IDENTITY_PROBE";
constexpr char kCollectorUrl[] = "http://127.0.0.1:8123/sa?project=default";
// A GUID in upper case, with version digit 4 and a variant digit of 8, 9, A or B.
const std::regex kGuidPattern(
    "[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");

// True only for a path that exists and is a directory.
bool isFolder(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The keys of a section as they stand in the file, in order, with their values.
std::vector<std::pair<std::string, std::string>> sectionEntries(const std::string& text,
                                                                const std::string& section) {
    std::vector<std::pair<std::string, std::string>> entries;
    std::istringstream in(text);
    std::string line;
    bool inside = false;
    while (std::getline(in, line)) {
        // Strips a trailing CR so files with Windows line ends parse the same way.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        // Any line starting with '[' opens a section and ends the one being read.
        if (!line.empty() && line.front() == '[') {
            inside = line == "[" + section + "]";
        } else if (const std::size_t equals = line.find('=');
                   inside && equals != std::string::npos) {
            // Splits at the first '=', so a value may itself contain '='. Lines without '=' are
            // skipped.
            entries.emplace_back(line.substr(0, equals), line.substr(equals + 1));
        }
    }
    return entries;
}

// A machine whose per-user data folder and executable folder are inside a temp folder.
class UsageIdentityTest : public ::testing::Test {
protected:
    std::string dataHome() const { return temp_.file("home/data"); }
    // The default local folder is <XDG_DATA_HOME>/KOLocal/<app name>.
    std::string localFolder() const { return dataHome() + "/KOLocal/" + kAppName; }
    std::string configurationFile() const {
        return localFolder() + "/" + kAppName + "_KOSConfigure.ini";
    }
    std::string executableFolder() const { return temp_.file("exe"); }

    // One start of the tracker as far as its identity goes.
    std::unique_ptr<UsageIdentity> start(const std::string& serverUrl) const {
        // The log path is left empty so chooseFiles picks one, and it is then ignored.
        auto identity = std::make_unique<UsageIdentity>();
        std::string logPath;
        identity->chooseFiles(kAppName, logPath, executableFolder());
        identity->load();
        identity->reconcile(serverUrl);
        return identity;
    }

    void writeConfiguration(const std::string& text) const {
        // Creates the local folder first, since no run may have made it yet.
        std::filesystem::create_directories(localFolder());
        std::ofstream(configurationFile(), std::ios::binary) << text;
    }
    std::string readFile(const std::string& path) const {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    TempFolder temp_;
    // Declared after temp_, so the temp paths exist when the variables are set. Every per-user
    // folder then lands inside the temp folder.
    ScopedEnv env_{{"HOME", temp_.file("home")}, {"XDG_DATA_HOME", dataHome()}};
};

// chooseFiles alone creates the local folder and fills an empty log path with a file inside it.
TEST_F(UsageIdentityTest, FirstRunCreatesFoldersAndStoresFreshGuidInKeyOrder) {
    std::filesystem::create_directories(executableFolder());
    UsageIdentity identity;
    std::string logPath;
    identity.chooseFiles(kAppName, logPath, executableFolder());
    EXPECT_EQ(identity.localFolder(), localFolder());
    EXPECT_TRUE(isFolder(localFolder()));
    EXPECT_EQ(identity.configurationFile(), configurationFile());
    EXPECT_EQ(logPath, localFolder() + "/" + kAppName + "_KOSLog.txt");

    identity.load();
    identity.reconcile(kCollectorUrl);
    EXPECT_TRUE(std::regex_match(identity.distinctId(), kGuidPattern)) << identity.distinctId();
    EXPECT_EQ(identity.primaryDistinctId(), identity.distinctId());
    EXPECT_FALSE(identity.loggedIn());
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"DistinctId", identity.distinctId()},
        {"PrimaryDistinctId", identity.distinctId()},
        {"UserId", ""},
        {"UserVipLevel", "0"},
        {"URL", kCollectorUrl},
        {"isLogined", "NG"}};
    // Base keys are written in this order: the new GUID as both ids, an empty user, level 0, the
    // current URL and "NG" for logged out.
    EXPECT_EQ(sectionEntries(readFile(configurationFile()), "Base"), expected);

    // The next run against the same collector keeps that identity.
    EXPECT_EQ(start(kCollectorUrl)->distinctId(), identity.distinctId());
}

// A stored URL that differs from the current one logs the user out, clears the user id and falls
// back to the primary id, keeping the level. The same URL keeps everything. A missing or empty
// primary id takes the distinct id, and only "OK" counts as logged in. A level that is not a
// number reads as 0, and a file that yields no distinct id gets a fresh GUID.
TEST_F(UsageIdentityTest, LoadAndReconcileStoredIdentities) {
    // 22 characters of prefix plus 178 make 200.
    const std::string longUrl = "http://127.0.0.1:8123/" + std::string(178, 'u');
    ASSERT_EQ(longUrl.size(), 200u);
    struct Case {
        const char* name;
        std::string configuration;
        std::string serverUrl;
        // nullopt: a fresh GUID.
        std::optional<std::string> distinctId;
        std::optional<std::string> primaryDistinctId;
        std::string userId;
        bool loggedIn;
        int vipLevel;
    };
    const std::string url = kCollectorUrl;
    // The damaged file is given with an explicit length of 16, so its NUL byte and everything
    // after it are kept.
    const std::vector<Case> cases = {
        {"another URL logs the user out and falls back to the primary id",
         "[Base]\nDistinctId=USER-D\nPrimaryDistinctId=PRIMARY\nUserId=alice\nUserVipLevel=3\n"
         "URL=http://127.0.0.1:9/other\nisLogined=OK\n",
         url, "PRIMARY", "PRIMARY", "", false, 3},
        {"the same URL keeps the logged-in user",
         "[Base]\nDistinctId=USER-D\nPrimaryDistinctId=PRIMARY\nUserId=alice\nUserVipLevel=3\n"
         "URL=" +
             url + "\nisLogined=OK\n",
         url, "USER-D", "PRIMARY", "alice", true, 3},
        {"a missing primary id takes the distinct id",
         "[Base]\nDistinctId=ONLY-D\nURL=" + url + "\nisLogined=NG\n", url, "ONLY-D", "ONLY-D", "",
         false, 0},
        {"a missing primary id is the fallback on another URL",
         "[Base]\nDistinctId=ONLY-D\nUserId=bob\nURL=http://127.0.0.1:9/\nisLogined=OK\n", url,
         "ONLY-D", "ONLY-D", "", false, 0},
        {"a stored URL of 200 characters is read whole",
         "[Base]\nDistinctId=USER-D\nPrimaryDistinctId=PRIMARY\nUserId=alice\nURL=" + longUrl +
             "\nisLogined=OK\n",
         longUrl, "USER-D", "PRIMARY", "alice", true, 0},
        {"hand-edited values count as missing",
         "[Base]\nDistinctId=USER-D\nPrimaryDistinctId=\nUserVipLevel=high\nURL=" + url +
             "\nisLogined=yes\n",
         url, "USER-D", "USER-D", "", false, 0},
        {"a damaged file gives a fresh identity",
         std::string("\xFF\xFE[\0\x01"
                     "Base\n=\n[[=]\xC3\n",
                     16),
         url, std::nullopt, std::nullopt, "", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeConfiguration(c.configuration);
        const std::unique_ptr<UsageIdentity> started = start(c.serverUrl);
        const UsageIdentity& identity = *started;
        if (c.distinctId) {
            EXPECT_EQ(identity.distinctId(), *c.distinctId);
            EXPECT_EQ(identity.primaryDistinctId(), *c.primaryDistinctId);
        } else {
            EXPECT_TRUE(std::regex_match(identity.distinctId(), kGuidPattern));
            EXPECT_EQ(identity.primaryDistinctId(), identity.distinctId());
        }
        EXPECT_EQ(identity.userId(), c.userId);
        EXPECT_EQ(identity.loggedIn(), c.loggedIn);
        EXPECT_EQ(identity.vipLevel(), c.vipLevel);

        // What was reconciled is what the next run finds.
        const std::unique_ptr<UsageIdentity> next = start(c.serverUrl);
        EXPECT_EQ(next->distinctId(), identity.distinctId());
        EXPECT_EQ(next->userId(), identity.userId());
        EXPECT_EQ(next->loggedIn(), identity.loggedIn());
    }
}

// KOUsageAnalyticsIni under [Install] in a Set.ini beside the executable names the configuration
// file. Its folder becomes the local folder and is created, and a log path that was given stays
// unchanged. The Set.ini name matches in any letter case, and backslashes count as separators. A
// value without a separator is ignored, and the default paths are used.
TEST_F(UsageIdentityTest, SetIniBesideExecutableChoosesConfigurationFile) {
    const std::string product = temp_.file("product");
    std::string windowsSpelling = product + "/analytics/deep/Shared.ini";
    // Only the part after the temp prefix gets backslashes, so the expected path keeps forward
    // slashes up to the product folder.
    std::replace(windowsSpelling.begin() + static_cast<std::ptrdiff_t>(product.size()),
                 windowsSpelling.end(), '/', '\\');
    struct Case {
        const char* name;
        const char* setIniName;  // nullptr: no Set.ini
        std::string value;
        std::string configurationFile;
        std::string localFolder;
    };
    const std::vector<Case> cases = {
        {"a Windows-written value, found whatever the file name's case", "SET.INI", windowsSpelling,
         product + "/analytics/deep/Shared.ini", product + "/analytics/deep"},
        {"a value without a separator names no file", "Set.ini", "Shared.ini", configurationFile(),
         localFolder()},
        {"no Set.ini", nullptr, "", configurationFile(), localFolder()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with an empty executable folder, so no earlier Set.ini is left behind.
        std::filesystem::remove_all(executableFolder());
        std::filesystem::create_directories(executableFolder());
        if (c.setIniName != nullptr) {
            std::ofstream(executableFolder() + "/" + c.setIniName)
                << "[Install]\nKOUsageAnalyticsIni=" << c.value << "\n";
        }
        UsageIdentity identity;
        std::string logPath = "/given/log.txt";
        identity.chooseFiles(kAppName, logPath, executableFolder());
        EXPECT_EQ(identity.configurationFile(), c.configurationFile);
        EXPECT_EQ(identity.localFolder(), c.localFolder);
        EXPECT_TRUE(isFolder(c.localFolder));
        EXPECT_EQ(logPath, "/given/log.txt");
    }

    // The running test program has no Set.ini beside it.
    UsageIdentity identity;
    std::string logPath;
    // Without an executable folder argument, chooseFiles looks beside the running program.
    identity.chooseFiles(kAppName, logPath);
    EXPECT_EQ(identity.configurationFile(), configurationFile());
}

// A copy of this program with a Set.ini beside it finds that file by its own location.
TEST_F(UsageIdentityTest, CopiedProgramReadsSetIniBesideItself) {
    std::filesystem::create_directories(executableFolder());
    const std::string copy = executableFolder() + "/identity_probe";
    // /proc/self/exe is this test program, so the copy runs the same tests from the executable
    // folder.
    std::filesystem::copy_file("/proc/self/exe", copy);
    const std::string shared = temp_.file("product/Shared.ini");
    std::ofstream(executableFolder() + "/Set.ini")
        << "[Install]\nKOUsageAnalyticsIni=" << shared << "\n";
    // The child inherits this variable along with the fixture's HOME and XDG_DATA_HOME, so its
    // folders also go into the temp folder.
    const ScopedEnv probe{{kProbeVariable, "1"}};
    const test_support::ChildRun run =
        test_support::runProgram(copy, {"--gtest_filter=UsageIdentityChild.*"});
    EXPECT_EQ(run.exitCode(), 0) << run.output;
    EXPECT_NE(run.output.find("configuration file: " + shared + "\n"), std::string::npos)
        << run.output;
}

TEST(UsageIdentityChild, PrintsItsConfigurationFile) {
    // Elsewhere it would make folders in the real data home.
    if (std::getenv(kProbeVariable) == nullptr) {
        GTEST_SKIP() << "runs under CopiedProgramReadsSetIniBesideItself";
    }
    UsageIdentity identity;
    std::string logPath;
    identity.chooseFiles(kAppName, logPath);
    std::printf("configuration file: %s\n", identity.configurationFile().c_str());
}

// writeInstallRecord adds an UninstallInfo section with the store, name and version, and leaves
// the six Base entries in place.
TEST_F(UsageIdentityTest, InstallRecordJoinsTheIdentityFile) {
    const std::unique_ptr<UsageIdentity> identity = start(kCollectorUrl);
    identity->writeInstallRecord("Store", kAppName, "1.2.3");
    const std::string text = readFile(configurationFile());
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"AppStore", "Store"}, {"AppName", kAppName}, {"AppVersion", "1.2.3"}};
    EXPECT_EQ(sectionEntries(text, "UninstallInfo"), expected);
    EXPECT_EQ(sectionEntries(text, "Base").size(), 6u);
}

// setLocale uses its text only when it holds an underscore, splitting at the first one: language
// before it, country after it. Otherwise the locale comes from LC_ALL, then LC_MESSAGES, then
// LANG, with an empty value counting as unset and the encoding after '.' and the modifier after
// '@' dropped. C, C.UTF-8, POSIX or a name with no country all give three empty strings. An LC_ALL
// of C does not fall through to LANG.
TEST(UsageIdentityLocale, FromSetTextElseProcessLocale) {
    struct Case {
        const char* name;
        const char* setText;
        std::optional<std::string> lcAll;
        std::optional<std::string> lcMessages;
        std::optional<std::string> lang;
        const char* locale;
        const char* language;
        const char* country;
    };
    const std::vector<Case> cases = {
        {"set text wins", "en_US", "zh_CN.UTF-8", std::nullopt, std::nullopt, "en_US", "en", "US"},
        {"set text split at its first underscore", "zh_Hant_TW", std::nullopt, std::nullopt,
         std::nullopt, "zh_Hant_TW", "zh", "Hant_TW"},
        {"set text without underscore", "en", std::nullopt, std::nullopt, "zh_CN.UTF-8", "zh_CN",
         "zh", "CN"},
        {"LC_ALL before LANG", "", "fr_FR", std::nullopt, "de_DE.UTF-8", "fr_FR", "fr", "FR"},
        {"empty LC_ALL counts as unset", "", "", "pt_BR.UTF-8", "de_DE", "pt_BR", "pt", "BR"},
        {"modifier dropped", "", std::nullopt, std::nullopt, "sr_RS@latin", "sr_RS", "sr", "RS"},
        {"C", "", "C", std::nullopt, "de_DE", "", "", ""},
        {"C.UTF-8", "", std::nullopt, std::nullopt, "C.UTF-8", "", "", ""},
        {"POSIX", "", std::nullopt, "POSIX", std::nullopt, "", "", ""},
        {"no country", "", std::nullopt, std::nullopt, "eo", "", "", ""},
        {"nothing set", "", std::nullopt, std::nullopt, std::nullopt, "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ScopedEnv env{{"LC_ALL", c.lcAll}, {"LC_MESSAGES", c.lcMessages}, {"LANG", c.lang}};
        UsageIdentity identity;
        identity.setLocale(c.setText);
        EXPECT_EQ(identity.locale(), c.locale);
        EXPECT_EQ(identity.language(), c.language);
        EXPECT_EQ(identity.country(), c.country);
    }
}

// osVersionFromFile joins NAME and VERSION_ID with a space, or gives NAME alone. Values may be
// unquoted or in single or double quotes with backslash escapes, and comment lines are skipped.
// Without NAME it uses "Linux", and a missing file gives an empty string.
TEST(UsageIdentitySystem, OsReleaseNameAndVersion) {
    const TempFolder temp;
    struct Case {
        const char* name;
        const char* text;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"Debian",
         "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian GNU/Linux\"\n"
         "VERSION_ID=\"12\"\nVERSION=\"12 (bookworm)\"\nID=debian\n",
         "Debian GNU/Linux 12"},
        {"no VERSION_ID", "NAME=\"Arch Linux\"\nBUILD_ID=rolling\n", "Arch Linux"},
        {"unquoted, single quotes and escapes",
         "# comment\nNAME='Fancy \\\"OS\\\"'\nVERSION_ID=39\n", "Fancy \"OS\" 39"},
        {"no NAME", "ID=x\nVERSION_ID=1.0\n", "Linux 1.0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(osVersionFromFile(temp.write("os-release", c.text)), c.expected);
    }
    EXPECT_EQ(osVersionFromFile(temp.file("missing")), "");
}

// The user agent fills a fixed template with osVersion() and uname's machine field.
TEST(UsageIdentitySystem, UserAgentNamesOsVersionAndMachine) {
    struct utsname names {};
    ASSERT_EQ(uname(&names), 0);
    EXPECT_EQ(osName(), "Linux");
    EXPECT_FALSE(osVersion().empty());
    EXPECT_EQ(userAgent(),
              "Mozilla/5.0(Linux " + osVersion() + "; " + std::string(names.machine) + ";)");
}

// Two ids made one after another must differ, and each must match the upper-case GUID pattern.
TEST(UsageIdentityIds, GuidTextIsUpperCaseAndFresh) {
    const std::string first = UsageIdentity::newDistinctId();
    const std::string second = UsageIdentity::newDistinctId();
    EXPECT_TRUE(std::regex_match(first, kGuidPattern)) << first;
    EXPECT_NE(first, second);
}

TEST(UsageIdentityIds, RandomFallbackFromDefaultSeededGenerator) {
    std::mt19937 generator;  // seed 5489
    // Worked out apart from this code: the generator's first eight outputs, each scaled to the
    // range by multiplying and keeping the high 32 bits.
    EXPECT_EQ(randomDistinctId(generator),
              "6848ddad11574f7a-73f0fd76-4fbb-9b9a-7c03dbee74e980011c4ad7f0");
    // Fallback ids are lower-case hex with the GUID's version 4 and variant digit, but their
    // groups have no fixed lengths.
    const std::regex pattern("[0-9a-f]+-[0-9a-f]+-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]+");
    for (int i = 0; i < 50; ++i) {
        const std::string id = randomDistinctId(generator);
        EXPECT_TRUE(std::regex_match(id, pattern)) << id;
    }
}

}  // namespace
}  // namespace pelta::usage
