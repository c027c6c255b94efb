#include "download/curl_client.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "download/resume_record.h"
#include "platform/file_handles.h"
#include "platform/path.h"
#include "platform/redirect_policy.h"
#include "platform/text_encoding.h"
#include "usage/app_usage.h"
#include "utils/log.h"
#include "utils/text.h"

namespace {

constexpr long kConnectTimeoutSec = 60;
constexpr long kKeepAliveIdleSec = 10;
constexpr long kKeepAliveIntervalSec = 10;
constexpr std::int64_t kProgressIntervalSec = 1;
constexpr curl_off_t kBytesPerMiB = 1048576;
constexpr double kBytesPerKiB = 1024.0;
constexpr double kMinResumeBytes = 1e-10;
constexpr std::size_t kMaxTextChars = 200;
constexpr long kFirstGoodStatus = 200;
constexpr long kLastGoodStatus = 400;
// Below this rate for the stall limit a transfer counts as stalled: a package of megabytes does
// not arrive at less than a kibibyte a second.
constexpr long kStallBytesPerSec = 1024;
// The part file is written in blocks of this size, so that the disk sees a system call per
// mebibyte rather than one per network read.
constexpr std::size_t kWriteBlockBytes = 1048576;
// libcurl's largest receive buffer: fewer, larger reads and write calls on a fast link.
constexpr long kReceiveBufferBytes = 524288;

// Part files are created like any file of the program: the umask decides their mode.
constexpr mode_t kNewFileMode = 0666;

constexpr wchar_t kFileUrlPrefix[] = L"file:///";
constexpr wchar_t kPartSuffix[] = L".part";

// The site is the caller's, so the line number names the statement that logs. Every function but
// CurlClient::GetRealUrl_Str ends the line.
void logResult(Utils::LogSite site, std::int32_t code, const wchar_t* lineEnd = L"\r\n") {
    Utils::Log(site, (std::wstring(L"error:%d:%s") + lineEnd).c_str(), code, curlErrorText(code));
}

// -1 when the file cannot be queried. stat is 64-bit here, so packages of 2 GiB and more resume
// at the right offset.
std::int64_t fileSize(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        return -1;
    }
    return static_cast<std::int64_t>(status.st_size);
}

// Appends the transfer's bytes to the part file a block at a time and hashes each block on a
// thread of its own once it is on disk, so that hashing overlaps the network instead of
// following it. The MD5 only ever covers bytes that reached the file, in file order.
class PartWriter {
public:
    PartWriter(int fd, Utils::Md5Stream& md5)
        : fd_(fd),
          md5_(md5),
          blocks_{std::vector<char>(kWriteBlockBytes), std::vector<char>(kWriteBlockBytes)},
          hasher_([this] { hashBlocks(); }) {}
    // Hashes what was handed over, then stops the hashing thread.
    ~PartWriter() {
        {
            const std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        hasher_.join();
    }
    PartWriter(const PartWriter&) = delete;
    PartWriter& operator=(const PartWriter&) = delete;

    // False once a write to the file failed; nothing is written after that.
    bool append(const char* data, std::size_t length) {
        while (length > 0 && !failed_) {
            std::vector<char>& block = blocks_[filling_];
            const std::size_t taken = std::min(length, block.size() - used_);
            std::copy_n(data, taken, block.data() + used_);
            used_ += taken;
            data += taken;
            length -= taken;
            if (used_ == block.size()) {
                writeBlock();
            }
        }
        return !failed_;
    }

    // Writes what is buffered and waits until every byte written is hashed; false when a write
    // failed.
    bool finish() {
        if (used_ > 0 && !failed_) {
            writeBlock();
        }
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return !handedBytes_; });
        return !failed_;
    }

private:
    // Writes the block being filled, hands it to the hashing thread once the one before is hashed,
    // and goes on with the other block.
    void writeBlock() {
        if (platform::writeAll(fd_, blocks_[filling_].data(), used_) != used_) {
            failed_ = true;
            return;
        }
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [this] { return !handedBytes_; });
            handedBlock_ = filling_;
            handedBytes_ = used_;
        }
        changed_.notify_all();
        filling_ = 1 - filling_;
        used_ = 0;
    }

    void hashBlocks() {
        std::unique_lock lock(mutex_);
        for (;;) {
            changed_.wait(lock, [this] { return handedBytes_ || stopping_; });
            if (!handedBytes_) {
                return;
            }
            const std::vector<char>& block = blocks_[handedBlock_];
            const std::size_t length = handedBytes_;
            lock.unlock();
            md5_.update(block.data(), length);
            lock.lock();
            handedBytes_ = 0;
            changed_.notify_all();
        }
    }

    const int fd_;
    // The hashing thread's alone while it runs.
    Utils::Md5Stream& md5_;
    std::array<std::vector<char>, 2> blocks_;
    // The transfer's thread only.
    std::size_t filling_ = 0;
    std::size_t used_ = 0;
    bool failed_ = false;

    // The block handed to the hashing thread (none while handedBytes_ is 0), and the stop
    // request; both threads.
    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t handedBlock_ = 0;
    std::size_t handedBytes_ = 0;
    bool stopping_ = false;

    // Last, so that it starts after everything it uses exists.
    std::thread hasher_;
};

std::size_t writeBody(char* data, std::size_t size, std::size_t count, void* writer) {
    const std::size_t length = size * count;
    // Anything but the full count makes libcurl end the transfer with CURLE_WRITE_ERROR.
    return static_cast<PartWriter*>(writer)->append(data, length) ? length : 0;
}

// -1.0 when the length is unknown.
double contentLength(CURL* handle, CURLcode& result) {
    curl_off_t length = -1;
    result = curl_easy_getinfo(handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    return result == CURLE_OK ? static_cast<double>(length) : -1.0;
}

// A peer that accepted the connection but sends (almost) nothing ends the request instead of
// holding it forever; and a request that starts on https is never redirected off it.
int setGuardOptions(CURL* handle, const std::string& startUrl, std::chrono::seconds stallLimit) {
    int combined = curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, kStallBytesPerSec);
    combined |=
        curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, static_cast<long>(stallLimit.count()));
    combined |= curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR,
                                 platform::redirectProtocolsFor(startUrl));
    return combined;
}

CURLcode setProbeOptions(CURL* handle, const std::string& url, bool followRedirects,
                         std::chrono::seconds stallLimit) {
    int combined = curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    if (followRedirects) {
        combined |= curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    } else {
        combined |= curl_easy_setopt(handle, CURLOPT_HEADER, 1L);
    }
    combined |= curl_easy_setopt(handle, CURLOPT_NOBODY, 1L);
    combined |= curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &DiscardBody);
    combined |= curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSec);
    combined |= setGuardOptions(handle, url, stallLimit);
    return static_cast<CURLcode>(combined);
}

// libcurl ends a redirect to a protocol it may not follow as if the protocol were unknown; the
// line says what really happened and where the server wanted to go.
void logRefusedRedirect(Utils::LogSite site, CURL* handle, CURLcode result,
                        const std::string& startUrl) {
    long redirects = 0;
    if (result != CURLE_UNSUPPORTED_PROTOCOL ||
        curl_easy_getinfo(handle, CURLINFO_REDIRECT_COUNT, &redirects) != CURLE_OK ||
        redirects == 0) {
        return;
    }
    const std::wstring target = Utils::ToWide(GetRealUrl(handle), platform::kCodePageUtf8);
    if (std::string_view(platform::redirectProtocolsFor(startUrl)) == "https") {
        Utils::Log(site, L"redirect from https to a non-https URL refused: %s\r\n", target);
    } else {
        Utils::Log(site, L"redirect to a URL of another protocol refused: %s\r\n", target);
    }
}

}  // namespace

std::wstring curlErrorText(std::int32_t code) {
    return Utils::ToWide(curl_easy_strerror(static_cast<CURLcode>(code)), platform::kCodePageUtf8);
}

std::string narrowUrl(const std::wstring& url) {
    const bool isFileUrl = url.starts_with(kFileUrlPrefix);
    return Utils::ToNarrow(url, isFileUrl ? platform::kCodePageAnsi : platform::kCodePageUtf8);
}

std::size_t DiscardBody(char*, std::size_t size, std::size_t count, void*) {
    return size * count;
}

std::string GetRealUrl(CURL* handle) {
    char* url = nullptr;
    if (curl_easy_getinfo(handle, CURLINFO_EFFECTIVE_URL, &url) != CURLE_OK || url == nullptr) {
        return {};
    }
    return url;
}

CurlClient::CurlClient(std::wstring url, std::wstring savePath, void* owner, ProgressSink sink,
                       std::chrono::seconds stallLimit)
    : url_(std::move(url)),
      savePath_(std::move(savePath)),
      owner_(owner),
      progressSink_(sink),
      stallLimit_(stallLimit) {}

std::wstring CurlClient::GetPartPath(bool withSuffix) const {
    return withSuffix ? savePath_ + kPartSuffix : savePath_;
}

void CurlClient::Cancel() {
    cancel_.store(true);
}

void CurlClient::DiscardPartFile() {
    const std::string partPath = platform::nativePath(GetPartPath(true));
    std::remove(partPath.c_str());
    removeResumeRecord(resumeRecordPath(partPath));
    md5_.reset();
}

CurlEasyHandle CurlClient::Head(const std::string& url, std::chrono::seconds stallLimit) {
    CurlEasyHandle handle(curl_easy_init());
    if (!handle) {
        return handle;
    }
    CURLcode result = setProbeOptions(handle.get(), url, true, stallLimit);
    if (result == CURLE_OK) {
        result = curl_easy_perform(handle.get());
        if (result != CURLE_OK) {
            logRefusedRedirect({L"CurlClient::Head"}, handle.get(), result, url);
            logResult({L"CurlClient::Head"}, result);
        }
    }
    logResult({L"CurlClient::Head"}, result);
    return handle;
}

double CurlClient::GetDownloadFileLength(CURL* handle) {
    CURLcode result = CURLE_OK;
    const double length = contentLength(handle, result);
    logResult({L"CurlClient::GetDownloadFileLength"}, result);
    return length;
}

std::string CurlClient::GetRealUrl_Str(const std::string& url, std::chrono::seconds stallLimit) {
    std::string realUrl;
    CurlEasyHandle handle(curl_easy_init());
    if (handle && setProbeOptions(handle.get(), url, true, stallLimit) == CURLE_OK) {
        const CURLcode result = curl_easy_perform(handle.get());
        if (result != CURLE_OK) {
            logRefusedRedirect({L"CurlClient::GetRealUrl_Str"}, handle.get(), result, url);
            logResult({L"CurlClient::GetRealUrl_Str"}, result, L"");
        } else {
            realUrl = GetRealUrl(handle.get());
        }
    }
    return realUrl.empty() ? url : realUrl;
}

double CurlClient::GetDownloadFileLength_Str(const std::string& url,
                                             std::chrono::seconds stallLimit) {
    double length = -1.0;
    CurlEasyHandle handle(curl_easy_init());
    if (!handle || setProbeOptions(handle.get(), url, false, stallLimit) != CURLE_OK) {
        return length;
    }
    curl_easy_perform(handle.get());
    CURLcode result = CURLE_OK;
    length = contentLength(handle.get(), result);
    long status = 0;
    result = curl_easy_getinfo(handle.get(), CURLINFO_RESPONSE_CODE, &status);
    // 400 itself passes: only a status above it, or none at all, is worth a report.
    if (result != CURLE_OK || status < kFirstGoodStatus || status > kLastGoodStatus) {
        std::wstring reason = L"1.获取文件大小的状态码为=" +
                              std::to_wstring(static_cast<std::int32_t>(status)) + L"；";
        reason.resize(std::min(reason.size(), kMaxTextChars));
        AppUsageTrackTask(L"下载失败原因", reason, 0.0f, AppUsageExtras{{L"AB", L"IN"}});
    }
    logResult({L"CurlClient::GetDownloadFileLength_Str"}, result);
    return length;
}

void CurlClient::preparePartFile(const std::string& partPath) {
    const std::string recordPath = resumeRecordPath(partPath);
    const ResumeRecord current{Utils::GetUrlMd5(realUrl_), static_cast<std::int64_t>(fileLength_)};
    if (resumeRecordMatches(recordPath, current) && fileSize(partPath) <= current.length) {
        return;
    }
    // Bytes on disk that no record ties to this package are never continued. The old record
    // goes first, so that no record ever names bytes of another package, even when writing the
    // new one fails.
    std::remove(partPath.c_str());
    removeResumeRecord(recordPath);
    writeResumeRecord(recordPath, current);
}

void CurlClient::syncHash(const std::string& partPath, std::int64_t size) {
    if (md5_.bytes() == size) {
        return;
    }
    md5_.reset();
    if (size > 0) {
        md5_.updateFromFile(partPath, size);
    }
}

std::int32_t CurlClient::Start() {
    Utils::Log({L"CurlClient::Start"}, L"start download\r\n");
    const std::string partPath = platform::nativePath(GetPartPath(true));
    const std::string savePath = platform::nativePath(GetPartPath(false));
    const std::string url = narrowUrl(url_);
    fileMd5_.clear();

    std::int32_t result = CURLE_OK;
    if (realUrl_.empty() || fileLength_ < kMinDownloadBytes) {
        if (const CurlEasyHandle probe = Head(url, stallLimit_)) {
            realUrl_ = GetRealUrl(probe.get());
            fileLength_ = GetDownloadFileLength(probe.get());
        }
    }
    if (realUrl_.empty() || fileLength_ < kMinDownloadBytes) {
        realUrl_ = GetRealUrl_Str(url, stallLimit_);
        if (!realUrl_.empty()) {
            fileLength_ = GetDownloadFileLength_Str(realUrl_, stallLimit_);
        }
        if (fileLength_ < kMinDownloadBytes) {
            result = kCurlClientTooSmall;
        }
    }
    if (result == CURLE_OK) {
        preparePartFile(partPath);
        result = transferToPartFile(url, partPath);
    }
    logResult({L"CurlClient::Start"}, result);

    if (result == CURLE_RANGE_ERROR) {
        // The server ignored the range and would send the whole file again: libcurl refused to
        // append it to what we have, so start the part file over and let the next attempt
        // fetch everything.
        const FileHandle emptied(std::fopen(partPath.c_str(), "wb"));
    }
    if (result == CURLE_OK) {
        std::remove(savePath.c_str());
        // A success must mean the package is at its path; a failed rename is a failure of its own.
        if (std::rename(partPath.c_str(), savePath.c_str()) != 0) {
            result = kCurlClientRenameFailed;
            logResult({L"CurlClient::Start"}, result);
        } else {
            removeResumeRecord(resumeRecordPath(partPath));
            fileMd5_ = md5_.hexDigest();
            md5_.reset();
        }
    }
    Utils::Log({L"CurlClient::Start"}, L"end download\r\n");
    return result;
}

std::int32_t CurlClient::transferToPartFile(const std::string& url, const std::string& partPath) {
    const CurlEasyHandle transfer(curl_easy_init());
    if (!transfer) {
        return kCurlClientNoHandle;
    }
    platform::UniqueFd partFile(
        ::open(partPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, kNewFileMode));
    if (!partFile) {
        errorText_ = Utils::ToWide(std::generic_category().message(errno), platform::kCodePageAnsi)
                         .substr(0, kMaxTextChars);
        return kCurlClientPartFileFailed;
    }
    resumeOffset_ = fileSize(partPath);
    syncHash(partPath, resumeOffset_);
    // The whole package is there already (a run ended between its last byte and the rename): a
    // request for the bytes after its end would only be refused, run after run.
    if (static_cast<double>(resumeOffset_) == fileLength_) {
        return CURLE_OK;
    }
    PartWriter writer(partFile.get(), md5_);

    CURL* handle = transfer.get();
    // No Accept-Encoding: the body is written as received, so an encoding we advertised but never
    // decode would corrupt the package.
    const CurlHeaderList headers(curl_slist_append(nullptr, "Connection: keep-alive"));
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(handle, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(handle, CURLOPT_TCP_KEEPIDLE, kKeepAliveIdleSec);
    curl_easy_setopt(handle, CURLOPT_TCP_KEEPINTVL, kKeepAliveIntervalSec);
    curl_easy_setopt(handle, CURLOPT_TIMEOUT, 0L);
    curl_easy_setopt(handle, CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
    int combined = curl_easy_setopt(handle, CURLOPT_URL, realUrl_.c_str());
    combined |= curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    combined |= curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &writeBody);
    combined |= curl_easy_setopt(handle, CURLOPT_WRITEDATA, &writer);
    combined |= curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    combined |= curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &ProgressCallback);
    combined |= curl_easy_setopt(handle, CURLOPT_XFERINFODATA, this);
    combined |= curl_easy_setopt(handle, CURLOPT_FAILONERROR, 1L);
    combined |= curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSec);
    // The rule follows the configured URL: a download that began on https stays there even though
    // the transfer starts at the address the probes resolved.
    combined |= setGuardOptions(handle, url, stallLimit_);
    if (static_cast<double>(resumeOffset_) > kMinResumeBytes) {
        combined |= curl_easy_setopt(handle, CURLOPT_RESUME_FROM_LARGE,
                                     static_cast<curl_off_t>(resumeOffset_));
    }
    if (combined != CURLE_OK) {
        return combined;
    }
    transfer_ = handle;
    std::int32_t result = curl_easy_perform(handle);
    transfer_ = nullptr;
    logRefusedRedirect({L"CurlClient::Start"}, handle, static_cast<CURLcode>(result), url);
    // The last block reaches the disk only now, and the kernel may report a full disk as late as
    // the close: either is a failed write, never a package cut short in silence.
    const bool written = writer.finish();
    if (!partFile.reset() || !written) {
        if (result == CURLE_OK) {
            result = CURLE_WRITE_ERROR;
        }
    }
    return result;
}

int CurlClient::ProgressCallback(void* clientData, curl_off_t total, curl_off_t now, curl_off_t,
                                 curl_off_t) {
    auto* client = static_cast<CurlClient*>(clientData);
    if (client->cancel_.load()) {
        return 1;
    }
    const std::int64_t second = static_cast<std::int64_t>(std::time(nullptr));
    if (second - client->lastProgressSecond_ < kProgressIntervalSec) {
        return 0;
    }
    client->lastProgressSecond_ = second;

    curl_off_t speedBytes = 0;
    const double speed =
        curl_easy_getinfo(client->transfer_, CURLINFO_SPEED_DOWNLOAD_T, &speedBytes) == CURLE_OK
            ? static_cast<double>(speedBytes)
            : 0.0;
    double percent = 0.0;
    if (client->fileLength_ > kMinDownloadBytes) {
        percent = static_cast<double>(now + client->resumeOffset_) / client->fileLength_ * 100.0;
    } else {
        if (now <= 0 || total <= 0) {
            return 0;
        }
        percent = static_cast<double>(now) * 100.0 / static_cast<double>(total);
    }
    if (percent == 0.0) {
        return 0;
    }
    if (client->progressSink_ != nullptr) {
        client->progressSink_(client->owner_, speed, 0.0, percent);
    }
    if (total != 0) {
        Utils::Log({L"CurlClient::ProgressCallback"}, L" %dM %dM   progress:%f%%  speed:%f \n",
                   static_cast<std::int32_t>(now / kBytesPerMiB),
                   static_cast<std::int32_t>(total / kBytesPerMiB),
                   static_cast<double>(static_cast<float>(percent)),
                   static_cast<double>(static_cast<float>(speed / kBytesPerKiB)));
    }
    return 0;
}
