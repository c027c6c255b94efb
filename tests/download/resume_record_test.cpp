/*
 * Checks the resume record kept beside a part file. The record's path is the part file's path with
 * ".resume" added. It matches only a current download with the same urlMd5 and the same length.
 * Removing it makes every later match fail, and any record not in the exact two-line form never
 * matches.
 */
#include "download/resume_record.h"

#include <gtest/gtest.h>

#include <string>

#include "support/temp_folder.h"

namespace {

TEST(ResumeRecord, PartFilesAreResumedOnlyForTheSamePackageAndLength) {
    test_support::TempFolder folder;
    const std::string path = resumeRecordPath(folder.file("__Package_BrivanoPhotoEditor.exe"));
    EXPECT_TRUE(path.ends_with("__Package_BrivanoPhotoEditor.exe.resume"));
    // The stored package: its url checksum and its byte length, each of which a later download
    // must repeat to resume.
    const ResumeRecord stored{"0123456789abcdef0123456789abcdef", 134217728};
    EXPECT_FALSE(resumeRecordMatches(path, stored)) << "no record yet";
    ASSERT_TRUE(writeResumeRecord(path, stored));

    struct Case {
        const char* name;
        ResumeRecord current;
        bool resumes;
    };
    // Each row changes at most one field of the stored record; an empty urlMd5 fails even when the
    // length agrees.
    const Case cases[] = {
        {"same package", stored, true},
        {"other package folder", {"fedcba9876543210fedcba9876543210", 134217728}, false},
        {"other length", {stored.urlMd5, 134217727}, false},
        {"no checksum folder, same length", {"", 134217728}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(resumeRecordMatches(path, c.current), c.resumes) << c.name;
    }

    removeResumeRecord(path);
    EXPECT_FALSE(resumeRecordMatches(path, stored)) << "record removed";
}

TEST(ResumeRecord, DamagedRecordsNeverMatch) {
    test_support::TempFolder folder;
    const ResumeRecord current{"0123456789abcdef0123456789abcdef", 1048576};
    // In order: empty, no length line, no final newline, characters after the number, fields
    // swapped, 5000 bytes of junk.
    const std::string cases[] = {
        "",
        "md5=0123456789abcdef0123456789abcdef\n",
        "md5=0123456789abcdef0123456789abcdef\nlength=1048576",
        "md5=0123456789abcdef0123456789abcdef\nlength=1048576x\n",
        "length=1048576\nmd5=0123456789abcdef0123456789abcdef\n",
        std::string(5000, 'x'),
    };
    for (const std::string& bytes : cases) {
        EXPECT_FALSE(resumeRecordMatches(folder.write("record", bytes), current)) << bytes;
    }
    // Only md5 first, then length, each line ending in a newline, matches.
    EXPECT_TRUE(resumeRecordMatches(
        folder.write("record", "md5=0123456789abcdef0123456789abcdef\nlength=1048576\n"), current));
}

}  // namespace
