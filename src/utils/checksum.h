#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

struct evp_md_ctx_st;

namespace Utils {

// The name of the folder that holds the file a URL points at: the download server names that
// folder by the file's lower-case MD5. Empty when the URL has fewer than two slashes.
std::string GetUrlMd5(const std::string& url);

// MD5 of a file as 32 lower-case hex digits; empty when the file cannot be opened or read.
// The path is in the ANSI charset.
std::string GetFileMd5(const std::string& path);

// An MD5 computed while the bytes go by, so that a downloaded package never has to be read a
// second time to be checked. Not thread-safe: one writer at a time.
class Md5Stream {
public:
    Md5Stream();
    ~Md5Stream();
    Md5Stream(const Md5Stream&) = delete;
    Md5Stream& operator=(const Md5Stream&) = delete;

    // Starts over at zero bytes.
    void reset();
    void update(const void* data, std::size_t length);
    // Hashes the first `length` bytes of the file (the whole file when negative); false, with the
    // stream left unusable, when they cannot all be read.
    bool updateFromFile(const std::string& path, std::int64_t length = -1);
    // Bytes hashed since the last reset.
    std::int64_t bytes() const { return bytes_; }
    // 32 lower-case hex digits of what was hashed; empty when hashing failed at any point. Ends
    // the stream: reset before hashing again.
    std::string hexDigest();

private:
    struct ContextFree {
        void operator()(evp_md_ctx_st* context) const;
    };
    std::unique_ptr<evp_md_ctx_st, ContextFree> context_;
    std::int64_t bytes_ = 0;
    bool failed_ = false;
};

}  // namespace Utils
