#pragma once

#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "support/server_program.h"
#include "support/spawned_program.h"

namespace test_support {

// A real squid forwarding proxy on loopback, caching nothing, in a folder of its own that holds
// its configuration, logs and pid; stopped on destruction. It accepts clients from loopback only
// and listens nowhere else; its name server is loopback too, so tests give it IP URLs.
class SquidProxy {
public:
    SquidProxy() {
        // Started as root, squid works as the "proxy" account, which must reach and write its
        // folder: a folder of its own below /tmp, handed to that account.
        const passwd* account = geteuid() == 0 ? getpwnam("proxy") : nullptr;
        const char* base = getenv("TMPDIR");
        std::string pattern =
            account ? std::string("/tmp") : std::string(base && base[0] == '/' ? base : "/tmp");
        pattern += "/brivano-squid-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) {
            return;
        }
        folder_ = pattern;
        if (account && (chown(folder_.c_str(), account->pw_uid, account->pw_gid) != 0 ||
                        chmod(folder_.c_str(), 0755) != 0)) {
            folder_.clear();
        }
    }
    ~SquidProxy() {
        stop();
        if (!folder_.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(folder_, ignored);
        }
    }
    SquidProxy(const SquidProxy&) = delete;
    SquidProxy& operator=(const SquidProxy&) = delete;

    // Starts squid and waits until it accepts connections; false when it did not.
    bool start() {
        return !folder_.empty() &&
               program_.start(
                   1,
                   [this](const std::vector<int>& ports) {
                       port_ = ports[0];
                       std::ofstream(file("squid.conf")) << configuration();
                       return std::vector<std::string>{findProgram("squid"), "-N", "-f",
                                                       file("squid.conf")};
                   },
                   file("squid.out"), kStartLimit);
    }

    void stop() { program_.stop(SIGTERM, kStopLimit); }

    // The value for http_proxy.
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

    // The URLs of the requests squid forwarded for the method ("GET", "HEAD"), in the order they
    // ended.
    std::vector<std::string> forwarded(const std::string& method) const {
        std::vector<std::string> urls;
        std::istringstream log(read("access.log"));
        for (std::string line; std::getline(log, line);) {
            std::istringstream fields(line);
            std::string time, elapsed, client, result, bytes, logged, url;
            if (fields >> time >> elapsed >> client >> result >> bytes >> logged >> url &&
                logged == method) {
                urls.push_back(url);
            }
        }
        return urls;
    }
    std::string log() const { return read("cache.log") + read("squid.out"); }

private:
    static constexpr std::chrono::milliseconds kStartLimit{15000};
    // squid takes a few seconds to wind down even when told not to wait for clients.
    static constexpr std::chrono::milliseconds kStopLimit{10000};

    std::string file(const std::string& name) const { return folder_ + "/" + name; }
    std::string read(const std::string& name) const {
        std::ifstream in(file(name), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    std::string configuration() const {
        std::ostringstream conf;
        conf << "http_port 127.0.0.1:" << port_ << "\n"
             << "http_access allow localhost\n"
             << "http_access deny all\n"
             << "cache deny all\n"
             << "cache_mem 8 MB\n"
             << "dns_nameservers 127.0.0.1\n"
             << "visible_hostname localhost\n"
             << "pid_filename " << file("squid.pid") << "\n"
             << "cache_log " << file("cache.log") << "\n"
             << "access_log stdio:" << file("access.log") << "\n"
             << "cache_store_log none\n"
             << "coredump_dir " << folder_ << "\n"
             << "netdb_filename none\n"
             << "pinger_enable off\n"
             << "icp_port 0\n"
             << "htcp_port 0\n"
             << "snmp_port 0\n"
             << "shutdown_lifetime 0 seconds\n";
        return conf.str();
    }

    std::string folder_;
    int port_ = -1;
    ServerProgram program_;
};

}  // namespace test_support
