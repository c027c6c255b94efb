#include <chrono>
#include <string>
#include <vector>

#include "field/field_job.h"
#include "support/nginx_server.h"
#include "support/tls_files.h"

namespace field {
namespace {

using namespace std::chrono_literals;

enum class Trust {
    TestCaInSystemStore,  // the machine's store, with the test authority added
    Untrusted,            // the machine's store as it is
};

struct HttpsCase {
    const char* name;
    int downloadType;
    const char* path;
    Trust trust;
    bool installs;
};

// "/downgrade/327" answers with the package's plain-http URL: a download that starts on https
// never leaves it, so that nobody on the path can hand over a package of their own.
const HttpsCase kHttpsCases[] = {
    {"InstallsWithTestCaInSystemStoreType1", 1, "/software/327", Trust::TestCaInSystemStore, true},
    {"InstallsWithTestCaInSystemStoreType2", 2, "/software/327", Trust::TestCaInSystemStore, true},
    {"InstallsWithTestCaInSystemStoreType3", 3, "/software/327", Trust::TestCaInSystemStore, true},
    {"FailsOnUntrustedCertificateType1", 1, "/software/327", Trust::Untrusted, false},
    {"FailsOnUntrustedCertificateType2", 2, "/software/327", Trust::Untrusted, false},
    {"FailsOnUntrustedCertificateType3", 3, "/software/327", Trust::Untrusted, false},
    {"RefusesRedirectToHttpType1", 1, "/downgrade/327", Trust::TestCaInSystemStore, false},
    {"RefusesRedirectToHttpType2", 2, "/downgrade/327", Trust::TestCaInSystemStore, false},
    {"RefusesRedirectToHttpType3", 3, "/downgrade/327", Trust::TestCaInSystemStore, false},
};

constexpr auto kJobLimit = 120s;
constexpr auto kProbeLimit = 30s;

class FieldHttps : public FieldRowTest<HttpsCase> {
public:
    using FieldRowTest::FieldRowTest;
    void TestBody() override;
};

// The system store is trusted as it is found: the test authority reaches it through a private
// mount namespace in which a bundle with it is bound over the store file, so the machine's own
// store is never touched.
void FieldHttps::TestBody() {
    const test_support::TlsFiles tls(temp().path());
    ASSERT_TRUE(tls.ready()) << tls.log();
    PipelineJob::Options options = job("", row_.downloadType);
    if (row_.trust == Trust::TestCaInSystemStore) {
        const std::string bundle = temp().file("bundle.pem");
        ASSERT_TRUE(tls.writeBundleWithSystemStore(bundle));
        options.wrapper = {test_support::findProgram("unshare"),
                           "-m",
                           "sh",
                           "-c",
                           "mount --bind \"$0\" " +
                               std::string(test_support::TlsFiles::kSystemBundle) +
                               " && exec \"$@\"",
                           bundle};
        std::vector<std::string> probe = options.wrapper;
        probe.push_back(test_support::findProgram("true"));
        if (!test_support::runWithin(probe, kProbeLimit).succeeded()) {
            GTEST_SKIP() << "no private mount namespace here (needs root)";
        }
    }
    test_support::NginxServer server({packagePath(), kPackageName, "", &tls});
    ASSERT_TRUE(server.start()) << server.errorLog();
    options.downloadUrl = server.tlsUrl(row_.path);

    PipelineJob pipeline(options);
    const JobEnd end = pipeline.finish(Clock::now() + kJobLimit);
    std::vector<std::string> packageRequests;
    for (const test_support::NginxRequest& request : server.requests()) {
        if (request.uri == server.packagePath()) {
            packageRequests.push_back(request.scheme + " " + request.method);
        }
    }
    if (row_.installs) {
        expectInstalled(end);
        EXPECT_NE(std::find(packageRequests.begin(), packageRequests.end(), "https GET"),
                  packageRequests.end());
    } else {
        expectFailed(end);
        // Not a single request for the package went out: not over http after the redirect,
        // not over https past a certificate nobody vouches for.
        EXPECT_EQ(packageRequests, std::vector<std::string>{});
    }
    if (std::string(row_.path) == "/downgrade/327") {
        // The refusal came after a good handshake: the redirect itself was served.
        bool redirected = false;
        for (const test_support::NginxRequest& request : server.requests()) {
            redirected = redirected || (request.uri == row_.path && request.status == 302);
        }
        EXPECT_TRUE(redirected);
    }
}

const RegisteredRows<FieldHttps> kRegistered("FieldHttps", kHttpsCases, __FILE__, __LINE__);

}  // namespace
}  // namespace field
