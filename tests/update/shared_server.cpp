/*
 * Keeps one loopback server for the test program, started by the first sharedServer() call and
 * ended by stopSharedServer() or after the last test; a call after a stop starts another, and
 * older references are dead.
 */
#include "tests/update/shared_server.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

namespace qztest {

namespace {

class ServerEnvironment : public ::testing::Environment {
public:
    void TearDown() override { server.reset(); }
    std::unique_ptr<LoopbackServer> server;
};

// googletest owns and deletes the object, so a plain pointer is enough.
ServerEnvironment* const environment =
    static_cast<ServerEnvironment*>(::testing::AddGlobalTestEnvironment(new ServerEnvironment));

} // namespace

LoopbackServer& sharedServer()
{
    if (!environment->server)
        environment->server = std::make_unique<LoopbackServer>();
    return *environment->server;
}

void stopSharedServer()
{
    environment->server.reset();
}

bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        // One last look, as the condition may have come true during the sleep.
        if (std::chrono::steady_clock::now() >= deadline)
            return done();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

} // namespace qztest
