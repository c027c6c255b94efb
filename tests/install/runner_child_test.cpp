/*
 * Tests ChildProcess, which starts a program from a wide command line and hands its output to a
 * callback. The tests check three things: output arrives whole but in pieces no larger than
 * kReadBytes, command lines longer than kCommandLineUnits minus one are refused with
 * Utils::Exception, and an unstartable program throws. follow() collects every chunk and the
 * largest chunk size. It is called after Launch, and on a child that never started it yields
 * nothing.
 */
#include "install/runner_child.h"

#include <gtest/gtest.h>

#include <string>

#include "install/package_fixtures.h"
#include "utils/exception.h"

namespace {

using test_support::packageFixture;

// Wrapping the path in quotes keeps a path with blanks as one program token.
std::wstring quoted(const std::wstring& path) {
    return L"\"" + path + L"\"";
}

// Everything the child wrote, and the largest piece it came in.
struct Output {
    std::string bytes;
    std::size_t largestChunk = 0;
};

// follow returns only when FollowOutput returns, so the caller sees all of the child's output.
Output follow(ChildProcess& child) {
    Output output;
    child.FollowOutput([&](std::string_view chunk) {
        output.bytes += chunk;
        output.largestChunk = std::max(output.largestChunk, chunk.size());
    });
    return output;
}

TEST(ChildProcess, HandsOnAllOutputInReadSizedChunks) {
    ChildProcess child;
    child.Launch(quoted(packageFixture("chatty_after_state.sh")));
    const Output output = follow(child);
    // The 262144-byte run is long enough that at least one read fills the buffer, so the largest
    // chunk must equal kReadBytes exactly.
    EXPECT_EQ(output.bytes, "State=Success\n" + std::string(262144, 'x') + "\nState=Fail\n");
    EXPECT_EQ(output.largestChunk, ChildProcess::kReadBytes);
}

TEST(ChildProcess, RefusesACommandLineThatDoesNotFitTheBuffer) {
    const std::wstring program = quoted(packageFixture("silent.sh")) + L" ";
    // fits is kCommandLineUnits - 1 units long, the longest command line accepted; adding one more
    // 'a' reaches the full count and must be refused.
    const std::wstring fits =
        program + std::wstring(ChildProcess::kCommandLineUnits - 1 - program.size(), L'a');
    ChildProcess started;
    EXPECT_NO_THROW(started.Launch(fits));
    // Lets the started child run to its end before the next launch.
    follow(started);

    ChildProcess refused;
    try {
        refused.Launch(fits + L"a");
        ADD_FAILURE() << "a command line of 1024 units was started";
    } catch (const Utils::Exception& error) {
        EXPECT_STREQ(error.what(), "Unknown exception");  // thrown with an empty message
    }
    // Units, not characters: one character outside the basic plane takes two.
    EXPECT_THROW(refused.Launch(fits.substr(0, fits.size() - 1) + L"\U0001F600"), Utils::Exception);
}

TEST(ChildProcess, ThrowsForAProgramThatCannotBeStarted) {
    ChildProcess child;
    // The path does not exist, so Launch throws instead of starting anything.
    EXPECT_THROW(child.Launch(L"\"/nonexistent/package.exe\" /S"), Utils::Exception);
    // Nothing was started, so there is nothing to follow.
    EXPECT_TRUE(follow(child).bytes.empty());
}

}  // namespace
