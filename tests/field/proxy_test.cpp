#include <chrono>
#include <string>
#include <vector>

#include "field/field_job.h"
#include "support/nginx_server.h"
#include "support/squid_proxy.h"

namespace field {
namespace {

using namespace std::chrono_literals;

struct ProxyCase {
    const char* name;
    int downloadType;
    std::size_t packageGets;  // GET requests for the package, one per part
};

const ProxyCase kProxyCases[] = {
    {"InstallsThroughProxyType1", 1, 1},
    {"InstallsThroughProxyType2", 2, 1},
    {"InstallsThroughProxyType3", 3, 2},
};

constexpr auto kJobLimit = 120s;

class FieldProxy : public FieldRowTest<ProxyCase> {
public:
    using FieldRowTest::FieldRowTest;
    void TestBody() override;
};

// Offices reach the download server through a forwarding proxy named in http_proxy; every
// download type goes through it, redirects and ranges included.
void FieldProxy::TestBody() {
    test_support::NginxServer server({packagePath(), kPackageName, "", nullptr});
    ASSERT_TRUE(server.start()) << server.errorLog();
    test_support::SquidProxy squid;
    ASSERT_TRUE(squid.start()) << squid.log();

    PipelineJob::Options options = job(server.url("/software/327"), row_.downloadType);
    options.environment = {{"http_proxy", squid.url()}};
    PipelineJob pipeline(options);
    expectInstalled(pipeline.finish(Clock::now() + kJobLimit));
    // squid writes its log out in full when it stops.
    squid.stop();

    const std::vector<std::string> gets = squid.forwarded("GET");
    EXPECT_EQ(std::count(gets.begin(), gets.end(), server.url(server.packagePath())),
              static_cast<std::ptrdiff_t>(row_.packageGets))
        << squid.log();
    std::size_t served = 0;
    for (const test_support::NginxRequest& request : server.requests()) {
        served += request.method == "GET" && request.uri == server.packagePath() ? 1 : 0;
    }
    EXPECT_EQ(served, row_.packageGets);
}

const RegisteredRows<FieldProxy> kRegistered("FieldProxy", kProxyCases, __FILE__, __LINE__);

}  // namespace
}  // namespace field
