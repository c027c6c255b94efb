#include "platform/url_download.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <memory>
#include <random>
#include <string_view>

#include "platform/debug_output.h"
#include "platform/file_handles.h"
#include "platform/path.h"
#include "platform/redirect_policy.h"

namespace platform {
namespace {

// The system download gives up on a peer that does not answer a connection after its own
// timeout; this is of the same order.
constexpr long kConnectTimeoutSec = 60;
// Below this rate for the stall limit an attempt counts as stalled: a download of megabytes does
// not arrive at less than a kibibyte a second.
constexpr long kStallBytesPerSec = 1024;
// Stalled attempts one call sits through before it gives up: each costs the stall limit, and
// the caller's own attempts multiply it, so a peer that stalls every connection must not keep a
// call going for as long as it trickles bytes before each stall.
constexpr int kMaxStallsPerCall = 2;
constexpr long kMaxRedirects = 20;
constexpr int kTempNameAttempts = 16;
constexpr long kStatusPartialContent = 206;
constexpr std::string_view kBytesUnit = "bytes ";

struct CurlDeleter {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
using CurlHandle = std::unique_ptr<CURL, CurlDeleter>;

// A new file with an unused name "<target>.<random>.tmp"; an invalid descriptor (and an empty
// name) when none could be created.
int createTempFile(const std::string& target, std::string& name) {
    std::random_device random;
    for (int attempt = 0; attempt < kTempNameAttempts; ++attempt) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, ".%08x.tmp", random());
        name = target + suffix;
        // 0666 so that the umask decides the mode, as for any file the program creates.
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            return fd;
        }
        if (errno != EEXIST) {
            break;
        }
    }
    name.clear();
    return -1;
}

// The temporary file beside the target: removed on destruction unless it was renamed into place.
class TempFile {
public:
    explicit TempFile(std::string target)
        : target_(std::move(target)), fd_(createTempFile(target_, name_)), guard_(name_) {}

    bool opened() const { return static_cast<bool>(fd_); }
    std::int64_t size() const { return size_; }

    bool write(const char* data, std::size_t length) {
        const std::size_t written = writeAll(fd_.get(), data, length);
        size_ += static_cast<std::int64_t>(written);
        return written == length;
    }

    // Drops what was written, for a download that has to start over.
    bool clear() {
        size_ = 0;
        return ::ftruncate(fd_.get(), 0) == 0 && ::lseek(fd_.get(), 0, SEEK_SET) == 0;
    }

    // Closes the file and moves it over the target.
    bool commit() {
        if (!fd_.reset() || ::rename(name_.c_str(), target_.c_str()) != 0) {
            return false;
        }
        guard_.commit();
        return true;
    }

private:
    std::string target_;
    std::string name_;
    UniqueFd fd_;
    TempFileGuard guard_;
    std::int64_t size_ = 0;
};

// One attempt of a download: where its bytes go and what it delivered.
struct Transfer {
    CURL* handle;
    TempFile* file;
    const UrlDownloadProgress* progress;
    std::int64_t offset = 0;     // bytes in the file when the attempt began
    std::int64_t delivered = 0;  // bytes this attempt wrote
    bool answerChecked = false;  // the first body bytes of a resumed attempt were checked
    bool rangeRefused = false;   // the answer to a resumed attempt does not continue the file
};

// "bytes <first>-..." starting exactly at `first`.
bool contentRangeStartsAt(CURL* handle, std::int64_t first) {
    curl_header* header = nullptr;
    if (curl_easy_header(handle, "Content-Range", 0, CURLH_HEADER, -1, &header) != CURLHE_OK) {
        return false;
    }
    std::string_view value = header->value;
    if (!value.starts_with(kBytesUnit)) {
        return false;
    }
    value.remove_prefix(kBytesUnit.size());
    std::int64_t answered = -1;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), answered);
    return error == std::errc() && end != value.data() + value.size() && *end == '-' &&
           answered == first;
}

// A resumed attempt must continue the file: over HTTP that is a 206 for exactly the bytes from
// the file's end on. libcurl refuses most other answers itself; this also catches a 206 with a
// range it does not read.
bool answerContinuesFile(CURL* handle, std::int64_t offset) {
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    // Not HTTP (a file: URL): the read continues at the offset by itself.
    if (status == 0) {
        return true;
    }
    return status == kStatusPartialContent && contentRangeStartsAt(handle, offset);
}

std::size_t writeBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    if (transfer->offset > 0 && !transfer->answerChecked) {
        transfer->answerChecked = true;
        transfer->rangeRefused = !answerContinuesFile(transfer->handle, transfer->offset);
    }
    // Anything but the full count makes libcurl stop with a write error.
    if (transfer->rangeRefused || !transfer->file->write(data, size * count)) {
        return 0;
    }
    transfer->delivered += static_cast<std::int64_t>(size * count);
    return size * count;
}

// Counts from the start of the file, across resumed attempts.
int reportProgress(void* user, curl_off_t total, curl_off_t done, curl_off_t, curl_off_t) {
    auto* transfer = static_cast<Transfer*>(user);
    if (!*transfer->progress) {
        return 0;
    }
    const auto offset = static_cast<std::uint64_t>(transfer->offset);
    const bool goOn =
        (*transfer->progress)(offset + static_cast<std::uint64_t>(done),
                              total > 0 ? offset + static_cast<std::uint64_t>(total) : 0);
    return goOn ? 0 : 1;
}

bool isUnreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

std::string percentEscape(std::string_view bytes, bool (*keep)(unsigned char)) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char byte : bytes) {
        const auto c = static_cast<unsigned char>(byte);
        if (keep(c)) {
            out += byte;
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        }
    }
    return out;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

std::string percentDecode(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const int high = text[i] == '%' && i + 2 < text.size() ? hexValue(text[i + 1]) : -1;
        const int low = high >= 0 ? hexValue(text[i + 2]) : -1;
        if (low >= 0) {
            out += static_cast<char>(high << 4 | low);
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) {
        return false;
    }
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        const char c = text[i] >= 'A' && text[i] <= 'Z' ? char(text[i] - 'A' + 'a') : text[i];
        if (c != prefix[i]) {
            return false;
        }
    }
    return true;
}

// The URL as libcurl takes it. A file: URL names a file of this system: its path (escapes decoded
// in the URL's code page) is turned into the native bytes of that file name and escaped again,
// because libcurl decodes the path once more and refuses blanks. Other URLs keep their escapes;
// only bytes libcurl would refuse (controls, blanks, bytes beyond ASCII) are escaped.
std::string curlUrl(const std::wstring& url, unsigned codePage) {
    const std::string bytes = encodeText(url, codePage);
    constexpr std::string_view kFileScheme = "file://";
    if (!startsWithNoCase(bytes, kFileScheme)) {
        return percentEscape(bytes, [](unsigned char c) { return c > 0x20 && c < 0x7F; });
    }
    std::string_view rest = std::string_view(bytes).substr(kFileScheme.size());
    constexpr std::string_view kLocalHost = "localhost";
    if (startsWithNoCase(rest, kLocalHost)) {
        rest.remove_prefix(kLocalHost.size());
    }
    const std::string native = nativePath(decodeText(percentDecode(rest), codePage));
    return std::string(kFileScheme) +
           percentEscape(native, [](unsigned char c) { return isUnreserved(c) || c == '/'; });
}

std::int32_t resultOf(CURLcode code) {
    switch (code) {
        case CURLE_OK:
            return kUrlDownloadOk;
        case CURLE_ABORTED_BY_CALLBACK:
            return kUrlDownloadAborted;
        case CURLE_WRITE_ERROR:
            return kUrlDownloadFileError;
        case CURLE_UNSUPPORTED_PROTOCOL:
        case CURLE_URL_MALFORMAT:
            return kUrlDownloadInvalidUrl;
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_CONNECT:
        case CURLE_FILE_COULDNT_READ_FILE:
            return kUrlDownloadNotFound;
        case CURLE_HTTP_RETURNED_ERROR:
            return kUrlDownloadHttpError;
        case CURLE_OPERATION_TIMEDOUT:
            return kUrlDownloadTimeout;
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
            return kUrlDownloadTlsError;
        case CURLE_TOO_MANY_REDIRECTS:
            return kUrlDownloadRedirectFailed;
        default:
            return kUrlDownloadBroken;
    }
}

// A transfer the network cut short: what arrived before is good and the rest can be asked for.
bool cutShort(CURLcode code) {
    switch (code) {
        case CURLE_PARTIAL_FILE:
        case CURLE_OPERATION_TIMEDOUT:
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
        case CURLE_GOT_NOTHING:
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM:
            return true;
        default:
            return false;
    }
}

// libcurl ends a redirect to a protocol it may not follow as if the protocol were unknown.
void logRefusedRedirect(CURL* handle, CURLcode code, const std::string& startUrl) {
    long redirects = 0;
    char* target = nullptr;
    if (code != CURLE_UNSUPPORTED_PROTOCOL ||
        curl_easy_getinfo(handle, CURLINFO_REDIRECT_COUNT, &redirects) != CURLE_OK ||
        redirects == 0 || curl_easy_getinfo(handle, CURLINFO_EFFECTIVE_URL, &target) != CURLE_OK ||
        target == nullptr) {
        return;
    }
    const bool secure = std::string_view(redirectProtocolsFor(startUrl)) == "https";
    outputDebugString(wideFromUtf8(std::string("platform::downloadUrlToFile: ") +
                                   (secure ? "redirect from https to a non-https URL refused: "
                                           : "redirect to a URL of another protocol refused: ") +
                                   target + "\r\n"));
}

}  // namespace

std::int32_t downloadUrlToFile(const std::wstring& url, const std::wstring& path,
                               const UrlDownloadProgress& progress,
                               const UrlDownloadOptions& options) {
    if (path.empty()) {
        return kUrlDownloadInvalidPath;
    }
    TempFile file(nativePath(path));
    if (!file.opened()) {
        return kUrlDownloadFileError;
    }
    const CurlHandle curl(curl_easy_init());
    if (!curl) {
        return kUrlDownloadBroken;
    }
    const std::string target = curlUrl(url, options.urlCodePage);
    CURL* handle = curl.get();
    Transfer transfer{handle, &file, &progress};
    curl_easy_setopt(handle, CURLOPT_URL, target.c_str());
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https,file");
    // A redirect may not turn a web download into a read of a local file, nor an https download
    // into a plain one.
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, redirectProtocolsFor(target));
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(handle, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(handle, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSec);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, kStallBytesPerSec);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, static_cast<long>(options.stallLimit.count()));
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, writeBody);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, reportProgress);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &transfer);

    // An attempt cut short after it delivered bytes is continued from the end of the file, as
    // long as every attempt delivers something and the stalls stay within their budget. A server
    // that does not continue the file gets one fresh start and no further resume.
    bool mayResume = true;
    int stalls = 0;
    for (;;) {
        transfer.offset = file.size();
        transfer.delivered = 0;
        transfer.answerChecked = false;
        transfer.rangeRefused = false;
        curl_easy_setopt(handle, CURLOPT_RESUME_FROM_LARGE,
                         static_cast<curl_off_t>(transfer.offset));
        const CURLcode code = curl_easy_perform(handle);
        if (code == CURLE_OK) {
            break;
        }
        logRefusedRedirect(handle, code, target);
        if (code == CURLE_OPERATION_TIMEDOUT) {
            ++stalls;
        }
        const bool refused = transfer.rangeRefused || code == CURLE_RANGE_ERROR;
        if (refused && transfer.offset > 0 && mayResume) {
            if (!file.clear()) {
                return kUrlDownloadFileError;
            }
            mayResume = false;
            continue;
        }
        if (!mayResume || !cutShort(code) || transfer.delivered == 0 ||
            stalls >= kMaxStallsPerCall) {
            return resultOf(code);
        }
    }
    return file.commit() ? kUrlDownloadOk : kUrlDownloadFileError;
}

}  // namespace platform
