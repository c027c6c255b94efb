/*
 * These tests cover three checksum helpers. GetUrlMd5 takes the URL segment between its last two
 * slashes. GetFileMd5 gives the hex MD5 of a file's contents, or an empty string when the file
 * cannot be read. Md5Stream hashes a prefix read from a file followed by bytes handed over in
 * chunks, counting both. A prefix that cannot be read leaves the stream without a digest until
 * reset.
 */
#include "utils/checksum.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "support/temp_folder.h"

namespace {

TEST(GetUrlMd5, TakesTheNameOfTheFolderHoldingTheFile) {
    struct Case {
        const char* name;
        std::string url;
        std::string expected;
    };
    // The result is empty when there are fewer than two slashes or the segment between them is
    // empty; "a/b/" gives "b" because its last slash ends the string.
    const Case cases[] = {
        {"checksum folder", "http://127.0.0.1:18327/pkg/0123456789abcdef0123456789abcdef/setup.exe",
         "0123456789abcdef0123456789abcdef"},
        {"empty url", "", ""},
        {"no slash", "setup.exe", ""},
        {"single slash", "a/b", ""},
        {"leading slash only", "/setup.exe", ""},
        {"ends in a slash", "a/b/", "b"},
        {"two slashes in a row", "a//b", ""},
        {"slash at the start of two", "/x/y", "x"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Utils::GetUrlMd5(c.url), c.expected) << c.name;
    }
}

class GetFileMd5Test : public testing::Test {
protected:
    // An ASSERT in SetUp stops the test before any body runs against an unusable folder.
    void SetUp() override { ASSERT_FALSE(folder_.path().empty()) << "no temporary folder"; }

    // Bytes that differ from block to block, so a block read twice or skipped changes the digest.
    static std::string pattern(std::size_t size) {
        std::string bytes(size, '\0');
        for (std::size_t i = 0; i < size; ++i) {
            // For example, byte 0 is 3, byte 1 is 10 and byte 2 is 17.
            bytes[i] = static_cast<char>((i * 7 + 3) % 256);
        }
        return bytes;
    }

    test_support::TempFolder folder_;
};

TEST_F(GetFileMd5Test, MatchesKnownDigests) {
    struct Case {
        const char* name;
        std::string content;
        std::string expected;  // from md5sum
    };
    const Case cases[] = {
        {"empty", "", "d41d8cd98f00b204e9800998ecf8427e"},
        {"abc", "abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"exactly one block", pattern(1024), "a66351d9c8f941b70a02eaf9c41e69c3"},
        {"blocks and a tail", pattern(2500), "1974f999ecd3884a25480a1b54c24120"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Utils::GetFileMd5(folder_.write(c.name, c.content)), c.expected) << c.name;
    }
}

TEST_F(GetFileMd5Test, UnreadablePathsGiveEmpty) {
    EXPECT_EQ(Utils::GetFileMd5(folder_.file("missing")), "");
    // A directory opens for reading on Linux; only the read fails.
    EXPECT_EQ(Utils::GetFileMd5(folder_.path().string()), "");
    EXPECT_EQ(Utils::GetFileMd5(""), "");
}

TEST_F(GetFileMd5Test, StreamOverAFilePrefixAndThenTheRestMatchesTheWholeFile) {
    // 3145745 bytes, so the prefix read and the streamed chunks each cover several megabytes.
    const std::string content = pattern(3 * 1024 * 1024 + 17);
    const std::string whole = Utils::GetFileMd5(folder_.write("whole", content));
    struct Case {
        const char* name;
        std::size_t prefix;  // bytes hashed from the file before the rest is streamed
    };
    const Case cases[] = {
        {"nothing on disk", 0}, {"odd prefix", 1000003}, {"all on disk", content.size()}};
    for (const Case& c : cases) {
        // The file holds the prefix plus "tail", so updateFromFile must stop after exactly prefix
        // bytes rather than hash the whole file.
        const std::string partPath = folder_.write(c.name, content.substr(0, c.prefix) + "tail");
        Utils::Md5Stream stream;
        ASSERT_TRUE(stream.updateFromFile(partPath, static_cast<std::int64_t>(c.prefix))) << c.name;
        // Uneven chunks, as a transfer hands them over.
        for (std::size_t at = c.prefix; at < content.size(); at += 16381) {
            stream.update(content.data() + at, std::min<std::size_t>(16381, content.size() - at));
        }
        // bytes() counts the bytes read from the file together with the streamed ones.
        EXPECT_EQ(stream.bytes(), static_cast<std::int64_t>(content.size())) << c.name;
        EXPECT_EQ(stream.hexDigest(), whole) << c.name;
    }
}

TEST_F(GetFileMd5Test, StreamThatCouldNotReadItsPrefixNeverGivesADigest) {
    Utils::Md5Stream stream;
    // Asking for 4 bytes from a 3-byte file fails.
    EXPECT_FALSE(stream.updateFromFile(folder_.write("short", "abc"), 4));
    stream.update("d", 1);
    // Bytes added after the failed prefix do not revive the stream.
    EXPECT_EQ(stream.hexDigest(), "");
    // reset clears the failure, and the stream then hashes "abc" like GetFileMd5 does.
    stream.reset();
    stream.update("abc", 3);
    EXPECT_EQ(stream.hexDigest(), "900150983cd24fb0d6963f7d28e17f72");
}

}  // namespace
