#pragma once

#include <cstdint>
#include <string>

// What the part files of a download belong to, kept in a small file beside them so that a later
// run (after a crash, a kill or a closed window) may resume them. The package server names the
// package's folder by its MD5, so the folder name and the announced length together tell whether
// bytes on disk are the start of the package the server offers now.
struct ResumeRecord {
    std::string urlMd5;  // the folder name of the effective URL
    std::int64_t length = -1;

    bool operator==(const ResumeRecord&) const = default;
};

// "<native base path>.resume".
std::string resumeRecordPath(const std::string& nativeBasePath);

// True when the record at `recordPath` names exactly `current`: the part files beside it are
// that package's bytes and may be resumed. False when it is missing, damaged or names another
// package; the caller then deletes the part files and starts from zero.
bool resumeRecordMatches(const std::string& recordPath, const ResumeRecord& current);

// Replaces the record atomically; false when it could not be written (resuming later is then
// impossible, the download itself goes on).
bool writeResumeRecord(const std::string& recordPath, const ResumeRecord& record);

// Part files that can no longer be resumed take their record with them.
void removeResumeRecord(const std::string& recordPath);
