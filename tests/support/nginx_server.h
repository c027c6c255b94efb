#pragma once

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/server_program.h"
#include "support/spawned_program.h"
#include "support/temp_folder.h"
#include "support/tls_files.h"

namespace test_support {

// One request as nginx logged it when it ended.
struct NginxRequest {
    std::string scheme;  // "http" or "https"
    std::string method;
    std::string uri;
    int status = 0;
    std::int64_t bytesSent = 0;  // headers and body, as far as they went out
};

// A real nginx on loopback laid out like the maker's download server: the package at
// "/<lower-case md5>/<name>" and a 302 from "/software/327" to it. Its configuration, logs and
// pid live in a temporary folder of its own; it runs in the foreground as one process (no
// workers, so it runs as whoever starts it) and is stopped on destruction.
class NginxServer {
public:
    struct Options {
        std::string packagePath;  // the file to serve
        std::string packageName = "__Package_BrivanoPhotoEditor.exe";
        // nginx's limit_rate per connection ("2m" is 2 MiB/s); empty for none.
        std::string limitRate;
        // With these, an https listener as well: the same layout, plus "/downgrade/327", which
        // answers 302 with the package's plain-http URL.
        const TlsFiles* tls = nullptr;
    };

    explicit NginxServer(Options options) : options_(std::move(options)) {}
    ~NginxServer() { stop(); }
    NginxServer(const NginxServer&) = delete;
    NginxServer& operator=(const NginxServer&) = delete;

    // Lays out the folder, starts nginx and waits until it answers; false when it did not
    // (errorLog() says why). A port taken between choosing and binding it is chosen again.
    bool start() {
        if (!layOut()) {
            return false;
        }
        return program_.start(
            options_.tls ? 2 : 1,
            [this](const std::vector<int>& ports) {
                port_ = ports[0];
                tlsPort_ = options_.tls ? ports[1] : -1;
                std::ofstream(folder_.file("nginx.conf")) << configuration();
                return std::vector<std::string>{findProgram("nginx"),
                                                "-p",
                                                folder_.file(""),
                                                "-c",
                                                folder_.file("nginx.conf"),
                                                "-e",
                                                folder_.file("error.log"),
                                                "-g",
                                                "daemon off;"};
            },
            folder_.file("nginx.out"), kStartLimit);
    }

    // Fast shutdown: open transfers are cut, as when a server goes away.
    void stop() { program_.stop(SIGTERM, kStopLimit); }

    int port() const { return port_; }
    int tlsPort() const { return tlsPort_; }
    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    std::string tlsUrl(const std::string& path) const {
        return "https://127.0.0.1:" + std::to_string(tlsPort_) + path;
    }
    // "/<md5>/<name>"
    std::string packagePath() const { return "/" + md5_ + "/" + options_.packageName; }
    const std::string& packageMd5() const { return md5_; }

    // The requests logged so far, in the order they ended.
    std::vector<NginxRequest> requests() const {
        std::vector<NginxRequest> requests;
        std::istringstream log(folder_.read("access.log"));
        for (std::string line; std::getline(log, line);) {
            NginxRequest request;
            std::istringstream fields(line);
            if (fields >> request.scheme >> request.method >> request.uri >> request.status >>
                request.bytesSent) {
                requests.push_back(request);
            }
        }
        return requests;
    }
    std::string errorLog() const { return folder_.read("error.log") + folder_.read("nginx.out"); }

private:
    static constexpr std::chrono::milliseconds kStartLimit{10000};
    static constexpr std::chrono::milliseconds kStopLimit{5000};
    static constexpr std::chrono::milliseconds kMd5Limit{60000};

    bool layOut() {
        const ProgramRun sum = runWithin({findProgram("md5sum"), options_.packagePath}, kMd5Limit);
        md5_ = sum.output.substr(0, sum.output.find(' '));
        if (!sum.succeeded() || md5_.size() != 32) {
            return false;
        }
        std::error_code error;
        std::filesystem::create_directories(folder_.path() / "www" / md5_, error);
        std::filesystem::create_directories(folder_.path() / "temp", error);
        std::filesystem::create_symlink(std::filesystem::absolute(options_.packagePath),
                                        folder_.path() / "www" / md5_ / options_.packageName,
                                        error);
        return !error;
    }

    std::string configuration() const {
        const std::string dir = folder_.file("");
        std::ostringstream conf;
        conf << "master_process off;\n"
             << "pid " << dir << "nginx.pid;\n"
             << "error_log " << dir << "error.log info;\n"
             << "events { worker_connections 512; }\n"
             << "http {\n"
             << "  log_format field '$scheme $request_method $uri $status $bytes_sent';\n"
             << "  access_log " << dir << "access.log field;\n";
        for (const char* kind : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"}) {
            conf << "  " << kind << "_temp_path " << dir << "temp/" << kind << ";\n";
        }
        // Relative redirects, so that a client behind a proxy of ours follows them through it.
        conf << "  default_type application/octet-stream;\n"
             << "  sendfile on;\n"
             << "  absolute_redirect off;\n"
             << "  root " << dir << "www;\n";
        if (!options_.limitRate.empty()) {
            conf << "  limit_rate " << options_.limitRate << ";\n";
        }
        conf << "  server {\n"
             << "    listen 127.0.0.1:" << port_ << ";\n"
             << "    location = /software/327 { return 302 " << packagePath() << "; }\n"
             << "  }\n";
        if (options_.tls) {
            conf << "  server {\n"
                 << "    listen 127.0.0.1:" << tlsPort_ << " ssl;\n"
                 << "    ssl_certificate " << options_.tls->serverCert() << ";\n"
                 << "    ssl_certificate_key " << options_.tls->serverKey() << ";\n"
                 << "    location = /software/327 { return 302 " << packagePath() << "; }\n"
                 << "    location = /downgrade/327 { return 302 " << url(packagePath()) << "; }\n"
                 << "  }\n";
        }
        conf << "}\n";
        return conf.str();
    }

    Options options_;
    TempFolder folder_;
    std::string md5_;
    int port_ = -1;
    int tlsPort_ = -1;
    ServerProgram program_;
};

}  // namespace test_support
