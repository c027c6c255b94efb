/*
 * Keeps a two-line text record, "md5=<urlMd5>\n" then "length=<n>\n", beside a download's part
 * files. resumeRecordMatches reads the file, parses it and compares it with the current record,
 * and any read or parse failure counts as no match. writeResumeRecord writes a ".tmp" sibling,
 * closes it and renames it over the record, so the record path only ever holds a whole record.
 * removeResumeRecord deletes the record file.
 */
#include "download/resume_record.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <string_view>

#include "platform/file_handles.h"

namespace {

constexpr char kRecordSuffix[] = ".resume";
constexpr char kTempSuffix[] = ".tmp";
constexpr std::string_view kMd5Key = "md5=";
constexpr std::string_view kLengthKey = "length=";
// A record is two short lines; anything larger is not one of ours.
constexpr std::size_t kMaxRecordBytes = 4096;

std::string serialise(const ResumeRecord& record) {
    return std::string(kMd5Key) + record.urlMd5 + "\n" + std::string(kLengthKey) +
           std::to_string(record.length) + "\n";
}

bool readAll(const std::string& path, std::string& bytes) {
    const platform::UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file) {
        return false;
    }
    // One byte more than the limit, so a file of exactly 4096 bytes fits, while a larger one fills
    // the buffer to 4097 bytes and is rejected below.
    char buffer[kMaxRecordBytes + 1];
    std::size_t total = 0;
    while (total < sizeof buffer) {
        const ssize_t got = ::read(file.get(), buffer + total, sizeof buffer - total);
        // A read interrupted by a signal is tried again.
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return false;
        }
        if (got == 0) {
            break;
        }
        total += static_cast<std::size_t>(got);
    }
    if (total > kMaxRecordBytes) {
        return false;
    }
    bytes.assign(buffer, total);
    return true;
}

bool parse(std::string_view text, ResumeRecord& record) {
    const std::size_t lineEnd = text.find('\n');
    if (!text.starts_with(kMd5Key) || lineEnd == std::string_view::npos) {
        return false;
    }
    // Everything between "md5=" and the first newline is taken, so an empty value parses too.
    record.urlMd5 = std::string(text.substr(kMd5Key.size(), lineEnd - kMd5Key.size()));
    text.remove_prefix(lineEnd + 1);
    // The length line must be the last line and must end in a newline; "length=123\n" leaves "123"
    // to convert.
    if (!text.starts_with(kLengthKey) || !text.ends_with('\n')) {
        return false;
    }
    text.remove_prefix(kLengthKey.size());
    text.remove_suffix(1);
    const auto [end, error] =
        std::from_chars(text.data(), text.data() + text.size(), record.length);
    // The whole remainder must be the number: in "12x" the conversion stops before "x", so the
    // record is rejected.
    return error == std::errc() && end == text.data() + text.size();
}

}  // namespace

std::string resumeRecordPath(const std::string& nativeBasePath) {
    return nativeBasePath + kRecordSuffix;
}

bool resumeRecordMatches(const std::string& recordPath, const ResumeRecord& current) {
    std::string bytes;
    ResumeRecord stored;
    return readAll(recordPath, bytes) && parse(bytes, stored) && stored == current;
}

bool writeResumeRecord(const std::string& recordPath, const ResumeRecord& record) {
    const std::string tempPath = recordPath + kTempSuffix;
    platform::TempFileGuard guard(tempPath);
    platform::UniqueFd file(
        ::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!file) {
        return false;
    }
    const std::string bytes = serialise(record);
    // A short write from this single call, a failed close or a failed rename each return false
    // before the guard is committed.
    if (::write(file.get(), bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) ||
        !file.reset() || ::rename(tempPath.c_str(), recordPath.c_str()) != 0) {
        return false;
    }
    guard.commit();
    return true;
}

void removeResumeRecord(const std::string& recordPath) {
    std::remove(recordPath.c_str());
}
