/*
 * Drives httpGet against the shared loopback HTTPS server and checks the status, ok flag and body
 * it hands back. A test stores a raw response under a target, requests that target, and in some
 * cases reads the server's request count afterwards. The site is chosen through process-wide
 * environment variables, so the fixture points back at the trusted one before each of its tests.
 * Counts add up over the server's life, so a counted target belongs to one test.
 */
#include "tests/update/shared_server.h"
#include "update/http_get.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

using namespace VarnossQZ;
using qztest::httpResponse;
using qztest::sharedServer;

namespace {

class HttpGetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here makes googletest skip the test body.
        ASSERT_TRUE(sharedServer().running());
        sharedServer().pointUpdateCheckAt("trusted");
    }
};

// Points every proxy variable a client may read at a port where nothing listens, and puts back
// what was there: build machines often route outside traffic through one.
class DeadProxyInEnvironment {
public:
    DeadProxyInEnvironment()
    {
        for (const char* name : {"https_proxy", "HTTPS_PROXY", "http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"}) {
            const char* old = std::getenv(name);
            // Copied before the overwrite, since getenv's pointer need not outlive it; an unset
            // variable is recorded as empty.
            saved.push_back({name, old != nullptr ? old : ""});
            qztest::setTestEnvironment(name, "http://127.0.0.1:1");
        }
        for (const char* name : {"no_proxy", "NO_PROXY"}) {
            const char* old = std::getenv(name);
            saved.push_back({name, old != nullptr ? old : ""});
            qztest::setTestEnvironment(name, "");
        }
    }
    ~DeadProxyInEnvironment()
    {
        for (const auto& [name, value] : saved)
            qztest::setTestEnvironment(name.c_str(), value);
    }

private:
    std::vector<std::pair<std::string, std::string>> saved;
};

} // namespace

TEST_F(HttpGetTest, TheLoopbackServerIsReachedPastAProxyInTheEnvironment)
{
    sharedServer().setResponse("/get/proxied", httpResponse(200, "direct"));
    const DeadProxyInEnvironment proxy;
    const HttpResult r = httpGet("/get/proxied");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "direct");
}

TEST_F(HttpGetTest, StatusAndBodyAsReceived)
{
    const struct {
        const char* target;
        int status;
        const char* body;
    } cases[] = {
        {"/get/ok", 200, R"({"version":"1.2"})"},
        {"/get/empty", 204, ""},
        {"/get/missing", 404, "not here"},
        {"/get/broken", 500, "oops"},
    };
    for (const auto& c : cases)
        sharedServer().setResponse(c.target, httpResponse(c.status, c.body));
    for (const auto& c : cases) {
        const HttpResult r = httpGet(c.target);
        EXPECT_EQ(r.status, c.status) << c.target;
        // Integer division keeps the hundreds: 204 / 100 is 2, so ok; 404 / 100 is 4, so not.
        EXPECT_EQ(r.ok, c.status / 100 == 2) << c.target;
        EXPECT_EQ(r.body, c.body) << c.target;
    }
}

TEST_F(HttpGetTest, BodiesUpToTheLimitOnly)
{
    sharedServer().setResponse("/get/limit", httpResponse(200, std::string(65536, 'a')));
    sharedServer().setResponse("/get/over", httpResponse(200, std::string(65537, 'b')));
    const HttpResult atLimit = httpGet("/get/limit");
    EXPECT_EQ(atLimit.status, 200);
    EXPECT_EQ(atLimit.body.size(), 65536u);
    // One byte past 65536 drops the whole answer, status included, rather than cutting the body
    // short.
    const HttpResult over = httpGet("/get/over");
    EXPECT_FALSE(over.ok);
    EXPECT_EQ(over.status, 0);
    EXPECT_EQ(over.body, "");
}

TEST_F(HttpGetTest, ServersThatCannotProveTheyAreTheHostGetNothing)
{
    sharedServer().setResponse("/get/trust", httpResponse(200, "hello"));
    EXPECT_EQ(httpGet("/get/trust").status, 200);
    // The first has the right address but a foreign authority, the second the known authority but
    // the name other.invalid.
    for (const char* site : {"untrusted", "wrongname"}) {
        sharedServer().pointUpdateCheckAt(site);
        const HttpResult r = httpGet("/get/trust");
        EXPECT_EQ(r.status, 0) << site;
        EXPECT_EQ(r.body, "") << site;
    }
    // The sites write to one log, so a count of 1 is the trusted request alone; the refused sites
    // saw no request.
    EXPECT_EQ(sharedServer().requestCount("/get/trust"), 1);
}

TEST_F(HttpGetTest, RedirectsAreFollowedOverHttpsOnly)
{
    const std::string origin = "127.0.0.1:" + std::to_string(sharedServer().port("trusted"));
    sharedServer().setResponse("/get/moved", httpResponse(302, "", "Location: https://" + origin + "/get/target\r\n"));
    sharedServer().setResponse("/get/downgrade",
                               httpResponse(302, "", "Location: http://" + origin + "/get/plain\r\n"));
    sharedServer().setResponse("/get/target", httpResponse(200, "arrived"));
    const HttpResult moved = httpGet("/get/moved");
    EXPECT_EQ(moved.status, 200);
    EXPECT_EQ(moved.body, "arrived");
    const HttpResult downgrade = httpGet("/get/downgrade");
    EXPECT_FALSE(downgrade.ok);
    // Leaves open whether the refused redirect shows as 302 or as 0.
    EXPECT_NE(downgrade.status, 200);
    EXPECT_EQ(sharedServer().requestCount("/get/plain"), 0);
}

// Needs no server, hence no fixture: the request goes to port 1.
TEST(HttpGet, NothingListeningGivesStatusZero)
{
    qztest::setTestEnvironment("VARNOSSQZ_UPDATE_TEST_PORT", "1");
    const HttpResult r = httpGet("/api/version?product=varnossqz");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.body, "");
}
