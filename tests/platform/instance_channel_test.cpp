#include "platform/instance_channel.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "support/program_run.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"

namespace {

using test_support::runInChild;
using test_support::ScopedEnv;
using test_support::TempFolder;

constexpr wchar_t kName[] = L"TestChannel";
constexpr wchar_t kFallback[] = L"instance-channel-test";
constexpr char kSocketName[] = "TestChannel.sock";
constexpr uid_t kNobodyUid = 65534;
// A refusal is immediate; this only tells "at once" from "waited for something".
constexpr auto kPromptly = std::chrono::milliseconds(500);

bool send(std::string_view message) {
    return platform::sendToInstanceChannel(kName, kFallback, message);
}

// Sends straight to the socket file, bypassing the checks sendToInstanceChannel makes, as
// another user's program or a careless one could.
bool sendRaw(const std::string& path, const std::string& message) {
    const platform::UniqueFd fd(socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    return sendto(fd.get(), message.data(), message.size(), MSG_DONTWAIT,
                  reinterpret_cast<const sockaddr*>(&address),
                  sizeof(address)) == static_cast<ssize_t>(message.size());
}

// A socket file bound by a process that is gone: what a crashed holder leaves behind.
void leaveStaleSocket(const std::string& path) {
    const platform::UniqueFd fd(socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    ASSERT_EQ(bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
}

class InstanceChannelTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(folder_.path().empty()) << "no temporary folder";
        chmod(folder_.path().c_str(), 0700);
    }

    std::string socketPath() const { return folder_.file(kSocketName); }

    static std::unique_ptr<platform::InstanceChannel> listen() {
        return platform::InstanceChannel::listen(kName, kFallback);
    }

    TempFolder folder_;
    ScopedEnv env_{{"XDG_RUNTIME_DIR", folder_.path()}, {"TMPDIR", folder_.path()}};
};

TEST_F(InstanceChannelTest, DeliversAnotherProcessesMessagesInOrderUntilClosed) {
    EXPECT_FALSE(send("show")) << "nobody listens yet";

    auto channel = listen();
    ASSERT_TRUE(channel);
    EXPECT_TRUE(channel->receive().empty());
    const int sent =
        runInChild([](int) { return send("first") && send("second") ? 0 : 1; }).exitCode();
    EXPECT_EQ(sent, 0);
    EXPECT_EQ(channel->receive(), (std::vector<std::string>{"first", "second"}));
    EXPECT_TRUE(channel->receive().empty());

    channel.reset();
    EXPECT_FALSE(std::filesystem::exists(socketPath())) << "the socket file goes with it";
    EXPECT_FALSE(send("show"));
}

// A holder that crashed leaves its socket file; the next start must not wait on it, and the next
// holder takes its place.
TEST_F(InstanceChannelTest, StaleSocketRefusesAtOnceAndIsReplacedByTheNextHolder) {
    leaveStaleSocket(socketPath());
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(send("show"));
    EXPECT_LT(std::chrono::steady_clock::now() - start, kPromptly);

    const auto channel = listen();
    ASSERT_TRUE(channel);
    EXPECT_TRUE(send("show"));
    EXPECT_EQ(channel->receive(), std::vector<std::string>{"show"});
}

// A holder that hangs and never reads: its queue fills and the sender is refused, never blocked.
TEST_F(InstanceChannelTest, FullQueueRefusesInsteadOfBlocking) {
    const auto channel = listen();
    ASSERT_TRUE(channel);
    constexpr int kManyMoreThanAQueueHolds = 100000;
    int accepted = 0;
    while (accepted < kManyMoreThanAQueueHolds && send("show")) {
        ++accepted;
    }
    EXPECT_GT(accepted, 0);
    EXPECT_LT(accepted, kManyMoreThanAQueueHolds);
    EXPECT_EQ(channel->receive().size(), static_cast<std::size_t>(accepted));
    EXPECT_TRUE(send("show")) << "room again once read";
}

// Whatever is in the socket's place and is not a socket of ours stays untouched, and nothing is
// sent to it.
TEST_F(InstanceChannelTest, LeavesWhatIsNotOurSocketAlone) {
    const TempFolder elsewhere;
    const std::string elsewhereSocket = elsewhere.file("real.sock");
    leaveStaleSocket(elsewhereSocket);
    const struct {
        const char* name;
        bool needsRoot;
        void (*make)(const std::string& path, const std::string& elsewhereSocket);
    } cases[] = {
        {"a file", false,
         [](const std::string& path, const std::string&) {
             std::ofstream(path) << "not a socket";
         }},
        {"a link to a socket", false,
         [](const std::string& path, const std::string& target) {
             std::filesystem::create_symlink(target, path);
         }},
        {"another user's socket", true,
         [](const std::string& path, const std::string&) {
             leaveStaleSocket(path);
             ASSERT_EQ(chown(path.c_str(), kNobodyUid, kNobodyUid), 0);
         }},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        if (row.needsRoot && geteuid() != 0) {
            continue;
        }
        std::filesystem::remove(socketPath());
        row.make(socketPath(), elsewhereSocket);
        EXPECT_FALSE(listen());
        EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(socketPath())));
        EXPECT_FALSE(send("show"));
    }
}

TEST_F(InstanceChannelTest, DropsOverlongMessagesAndThoseOfOtherUsers) {
    const auto channel = listen();
    ASSERT_TRUE(channel);
    const std::string longest(platform::InstanceChannel::kMaxMessageBytes, 'x');
    EXPECT_FALSE(send(longest + "x")) << "not sent at all";
    EXPECT_TRUE(sendRaw(socketPath(), longest + "x"));
    EXPECT_TRUE(send(longest));
    if (geteuid() == 0) {
        // Let another user reach the socket, as a careless folder mode would.
        chmod(folder_.path().c_str(), 0711);
        chmod(socketPath().c_str(), 0777);
        const std::string path = socketPath();
        const int sent = runInChild([&path](int) {
                             return setgid(kNobodyUid) == 0 && setuid(kNobodyUid) == 0 &&
                                            sendRaw(path, "foreign")
                                        ? 0
                                        : 1;
                         }).exitCode();
        EXPECT_EQ(sent, 0);
        chmod(folder_.path().c_str(), 0700);
    }
    EXPECT_TRUE(send("show"));
    EXPECT_EQ(channel->receive(), (std::vector<std::string>{longest, "show"}));
}

}  // namespace
