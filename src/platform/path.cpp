/*
 * Works out paths as wide text with '/' as the separator. Joining, splitting and normalising look
 * at the text alone. The lookups that need the file system convert through nativePath and back
 * through widePath, so both directions share one encoding.
 */
#include "platform/path.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "platform/text_encoding.h"

namespace platform {

namespace {

constexpr std::string_view kDeletedSuffix = " (deleted)";
constexpr std::size_t kInitialLinkBytes = 256;

// Closes the directory on every return from findFileNoCase.
struct DirClose {
    void operator()(DIR* dir) const { closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirClose>;

}  // namespace

std::wstring toPlatformSeparators(std::wstring_view path) {
    std::wstring out(path);
    // Only backslashes change: C:\A\b.ini becomes C:/A/b.ini, with the drive letter kept.
    std::replace(out.begin(), out.end(), L'\\', kPathSeparator);
    return out;
}

std::wstring joinPath(std::wstring_view folder, std::wstring_view name) {
    if (folder.empty()) {
        return std::wstring(name);
    }
    // Trailing separators of the folder and leading ones of the name are dropped before one is put
    // back: "/a//" and "/b" give "/a/b". A folder of only separators, such as "/", keeps nothing,
    // so the result is "/b".
    const std::size_t folderEnd = folder.find_last_not_of(kPathSeparator);
    const std::size_t nameStart = std::min(name.find_first_not_of(kPathSeparator), name.size());
    std::wstring out(folder.substr(0, folderEnd == std::wstring_view::npos ? 0 : folderEnd + 1));
    out += kPathSeparator;
    out += name.substr(nameStart);
    return out;
}

std::wstring parentFolder(std::wstring_view path) {
    const std::size_t end = path.find_last_not_of(kPathSeparator);
    // Only separators, or nothing at all: "///" gives "/" and "" gives "".
    if (end == std::wstring_view::npos) {
        return path.empty() ? std::wstring() : std::wstring(1, kPathSeparator);
    }
    // Searching from the last non-separator ignores trailing ones: "/a/b/" gives "/a".
    const std::size_t separator = path.find_last_of(kPathSeparator, end);
    if (separator == std::wstring_view::npos) {
        return {};
    }
    // Separators before the last component are skipped too, so "/a//b" gives "/a"; when only
    // separators precede it, as in "/b", the parent is the root.
    const std::size_t parentEnd = path.find_last_not_of(kPathSeparator, separator);
    if (parentEnd == std::wstring_view::npos) {
        return std::wstring(1, kPathSeparator);
    }
    return std::wstring(path.substr(0, parentEnd + 1));
}

std::wstring fileNameOf(std::wstring_view path) {
    const std::size_t separator = path.find_last_of(kPathSeparator);
    return std::wstring(separator == std::wstring_view::npos ? path : path.substr(separator + 1));
}

bool isAbsolutePath(std::wstring_view path) {
    return !path.empty() && path.front() == kPathSeparator;
}

std::wstring normalFolder(std::wstring_view folder) {
    if (folder.empty()) {
        return {};
    }
    const bool absolute = isAbsolutePath(folder);
    std::vector<std::wstring_view> steps;
    std::size_t start = 0;
    // The <= makes the loop see the final step after the last separator; the empty steps left by
    // doubled or trailing separators are skipped.
    while (start <= folder.size()) {
        const std::size_t end = std::min(folder.find(kPathSeparator, start), folder.size());
        const std::wstring_view step = folder.substr(start, end - start);
        // A ".." cancels the step before it; with nothing to cancel, it is kept in a relative path
        // and dropped at the root: "a/../../b" gives "../b" and "/../b" gives "/b".
        if (step == L"..") {
            if (!steps.empty() && steps.back() != L"..") {
                steps.pop_back();
            } else if (!absolute) {
                steps.push_back(step);
            }
        } else if (!step.empty() && step != L".") {
            steps.push_back(step);
        }
        start = end + 1;
    }
    std::wstring out = absolute ? std::wstring(1, kPathSeparator) : std::wstring();
    for (std::size_t i = 0; i < steps.size(); ++i) {
        if (i != 0) {
            out += kPathSeparator;
        }
        out += steps[i];
    }
    return out.empty() ? std::wstring(L".") : out;
}

bool sameFolder(std::wstring_view a, std::wstring_view b) {
    return !a.empty() && !b.empty() && normalFolder(a) == normalFolder(b);
}

std::wstring nearestExistingFolder(std::wstring_view path) {
    if (!isAbsolutePath(path)) {
        return {};
    }
    std::wstring folder = normalFolder(path);
    struct stat info {};
    // Stops at the root at the latest, since a size of 1 is "/"; a path that exists but is a file
    // climbs on to its folder.
    while (folder.size() > 1 &&
           (stat(nativePath(folder).c_str(), &info) != 0 || !S_ISDIR(info.st_mode))) {
        folder = parentFolder(folder);
    }
    return folder;
}

std::string nativePath(std::wstring_view path) {
    return encodeText(path, kCodePageAnsi);
}

std::wstring widePath(std::string_view nativeBytes) {
    return decodeText(nativeBytes, kCodePageAnsi);
}

std::wstring modulePath() {
    // readlink does not say whether it truncated, so grow until the answer leaves room.
    std::string target(kInitialLinkBytes, '\0');
    while (true) {
        const ssize_t length = readlink("/proc/self/exe", target.data(), target.size());
        if (length < 0) {
            return {};
        }
        // A length equal to the buffer may be cut short, so the buffer doubles, 256 then 512 and
        // so on, until the answer fits with room left.
        if (static_cast<std::size_t>(length) < target.size()) {
            target.resize(static_cast<std::size_t>(length));
            break;
        }
        target.resize(target.size() * 2);
    }
    if (target.ends_with(kDeletedSuffix)) {
        target.resize(target.size() - kDeletedSuffix.size());
    }
    return widePath(target);
}

std::wstring findFileNoCase(std::wstring_view folder, std::wstring_view name) {
    const DirHandle dir(opendir(nativePath(folder).c_str()));
    // A folder that cannot be opened falls through to the exact-case path.
    if (dir) {
        while (const dirent* entry = readdir(dir.get())) {
            const std::wstring entryName = widePath(entry->d_name);
            if (equalsNoCase(entryName, name)) {
                return joinPath(folder, entryName);
            }
        }
    }
    return joinPath(folder, name);
}

bool fileExists(std::wstring_view path) {
    // Like the Windows attribute check it stands for: a folder exists as well.
    struct stat info {};
    // stat follows links, so a link whose target is gone counts as missing.
    return stat(nativePath(path).c_str(), &info) == 0;
}

}  // namespace platform
