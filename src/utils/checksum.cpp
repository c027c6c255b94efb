/*
 * Provides MD5 helpers built on OpenSSL's EVP digest interface. `GetUrlMd5` only slices a path
 * segment out of a URL; `GetFileMd5` and `Md5Stream` do real hashing. An `Md5Stream` is used in
 * this order: construct or `reset`, then any number of `update` or `updateFromFile` calls, then
 * one `hexDigest`. Any failure sets `failed_`, which stays set until the next `reset`, and a
 * failed stream yields an empty digest.
 */
#include "utils/checksum.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <vector>

#include "platform/file_handles.h"

namespace Utils {

namespace {

// Large reads: hashing a resumed part file of hundreds of megabytes should cost the disk's
// speed, not a system call per kilobyte.
constexpr std::size_t kReadBlockBytes = 1 << 20;

}  // namespace

// Takes the segment between the last two slashes. For "h/abc/f.zip" the slashes sit at 1 and 5, so
// the result is "abc"; a trailing slash, as in "a/b/", gives "b".
std::string GetUrlMd5(const std::string& url) {
    const std::size_t last = url.rfind('/');
    // A slash at index 0 has nothing before it, and `last - 1` would wrap around and let `rfind`
    // find that same slash.
    if (last == std::string::npos || last == 0) {
        return {};
    }
    const std::size_t previous = url.rfind('/', last - 1);
    if (previous == std::string::npos) {
        return {};
    }
    return url.substr(previous + 1, last - previous - 1);
}

std::string GetFileMd5(const std::string& path) {
    // Failure needs no separate check here, because `hexDigest` returns empty once `failed_` is
    // set.
    Md5Stream stream;
    if (!stream.updateFromFile(path)) {
        return {};
    }
    return stream.hexDigest();
}

void Md5Stream::ContextFree::operator()(evp_md_ctx_st* context) const {
    EVP_MD_CTX_free(context);
}

// If allocation returns null, `reset` records that in `failed_`, so every later call declines to
// touch the context.
Md5Stream::Md5Stream() : context_(EVP_MD_CTX_new()) {
    reset();
}

Md5Stream::~Md5Stream() = default;

void Md5Stream::reset() {
    bytes_ = 0;
    // Re-initialising the digest also clears an earlier failure, which is the only way to clear
    // it.
    failed_ = !context_ || EVP_DigestInit_ex(context_.get(), EVP_md5(), nullptr) != 1;
}

void Md5Stream::update(const void* data, std::size_t length) {
    // A zero-length update changes neither the digest nor `bytes_`.
    if (failed_ || length == 0) {
        return;
    }
    if (EVP_DigestUpdate(context_.get(), data, length) != 1) {
        failed_ = true;
        return;
    }
    // The byte count advances only after OpenSSL accepted the data.
    bytes_ += static_cast<std::int64_t>(length);
}

bool Md5Stream::updateFromFile(const std::string& path, std::int64_t length) {
    const platform::UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file) {
        failed_ = true;
        return false;
    }
    std::vector<unsigned char> block(kReadBlockBytes);
    std::int64_t left = length;
    // A negative length reads until end of file. Otherwise reading stops once `left` reaches zero;
    // for example, 2.5 MiB takes reads of 1, 1 and 0.5 MiB.
    while (length < 0 || left > 0) {
        const std::size_t want =
            length < 0 ? block.size()
                       : static_cast<std::size_t>(std::min<std::int64_t>(left, block.size()));
        const ssize_t got = ::read(file.get(), block.data(), want);
        // An interrupted read is simply retried.
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            // A directory reads as EISDIR; an unreadable file is never a verified one.
            failed_ = true;
            return false;
        }
        // End of file ends the loop early. The length check below decides whether that counts as
        // success.
        if (got == 0) {
            break;
        }
        update(block.data(), static_cast<std::size_t>(got));
        left -= got;
    }
    // Reaching end of file before the requested length fails the stream; asking for 100 bytes of a
    // 60-byte file leaves `left` at 40.
    if (length >= 0 && left > 0) {
        failed_ = true;
    }
    return !failed_;
}

std::string Md5Stream::hexDigest() {
    if (failed_) {
        return {};
    }
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int digestBytes = 0;
    // Marked failed before finalising, so a second call returns empty instead of finalising the
    // same context again.
    failed_ = true;
    if (EVP_DigestFinal_ex(context_.get(), digest.data(), &digestBytes) != 1) {
        return {};
    }
    static constexpr char kHexDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(digestBytes * 2);
    for (unsigned int i = 0; i < digestBytes; ++i) {
        // Writes the high nibble first, so byte 0xA3 becomes "a3".
        hex += kHexDigits[digest[i] >> 4];
        hex += kHexDigits[digest[i] & 0x0F];
    }
    return hex;
}

}  // namespace Utils
