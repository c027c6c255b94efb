#pragma once

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/spawned_program.h"

namespace test_support {

// A certificate authority of the test's own and a server certificate it signed for 127.0.0.1,
// made fresh with the openssl program in `folder` (P-256 keys: quick to make, valid two days).
// No machine trusts the authority unless a test hands it a bundle that holds it.
class TlsFiles {
public:
    explicit TlsFiles(const std::filesystem::path& folder)
        : caCert_((folder / "test-ca.pem").string()),
          serverCert_((folder / "server.pem").string()),
          serverKey_((folder / "server.key").string()),
          caKey_((folder / "test-ca.key").string()) {
        const std::vector<std::string> keyOptions = {
            "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-days", "2"};
        std::vector<std::string> ca = {"req",     "-x509",
                                       "-keyout", caKey_,
                                       "-out",    caCert_,
                                       "-subj",   "/CN=Brivano field test CA",
                                       "-addext", "basicConstraints=critical,CA:TRUE",
                                       "-addext", "keyUsage=critical,keyCertSign,cRLSign"};
        std::vector<std::string> server = {"req",     "-x509",
                                           "-keyout", serverKey_,
                                           "-out",    serverCert_,
                                           "-subj",   "/CN=127.0.0.1",
                                           "-CA",     caCert_,
                                           "-CAkey",  caKey_,
                                           "-addext", "subjectAltName=IP:127.0.0.1",
                                           "-addext", "basicConstraints=critical,CA:FALSE",
                                           "-addext", "extendedKeyUsage=serverAuth"};
        ca.insert(ca.end(), keyOptions.begin(), keyOptions.end());
        server.insert(server.end(), keyOptions.begin(), keyOptions.end());
        const std::string openssl = findProgram("openssl");
        ca.insert(ca.begin(), openssl);
        server.insert(server.begin(), openssl);
        const ProgramRun madeCa = runWithin(ca, kOpensslLimit);
        const ProgramRun madeServer =
            madeCa.succeeded() ? runWithin(server, kOpensslLimit) : madeCa;
        ready_ = madeServer.succeeded();
        log_ = madeCa.output + madeServer.output;
    }

    bool ready() const { return ready_; }
    // What openssl said, for a failure message.
    const std::string& log() const { return log_; }
    const std::string& caCert() const { return caCert_; }
    const std::string& serverCert() const { return serverCert_; }
    const std::string& serverKey() const { return serverKey_; }

    // Writes the machine's certificate bundle followed by the test authority to `path`: a store
    // that trusts everything the machine trusts, and our server too.
    bool writeBundleWithSystemStore(const std::string& path,
                                    const std::string& systemBundle = kSystemBundle) const {
        std::ifstream system(systemBundle, std::ios::binary);
        std::ifstream ours(caCert_, std::ios::binary);
        std::ofstream bundle(path, std::ios::binary | std::ios::trunc);
        bundle << system.rdbuf() << "\n" << ours.rdbuf();
        return system && ours && bundle.good();
    }

    static constexpr char kSystemBundle[] = "/etc/ssl/certs/ca-certificates.crt";

private:
    static constexpr std::chrono::milliseconds kOpensslLimit{30000};

    std::string caCert_;
    std::string serverCert_;
    std::string serverKey_;
    std::string caKey_;
    bool ready_ = false;
    std::string log_;
};

}  // namespace test_support
