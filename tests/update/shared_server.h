#pragma once
// One loopback server for the whole test program, started on first use and stopped after the
// last test.

#include "tests/update/loopback_server.h"

#include <chrono>
#include <functional>

namespace qztest {

LoopbackServer& sharedServer();
// Before the test program ends in a way that skips the environments' tear-down.
void stopSharedServer();

// Polls until done() holds or the time is up; returns done()'s last answer.
bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout);

} // namespace qztest
