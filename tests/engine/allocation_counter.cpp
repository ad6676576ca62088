// Replaces the global allocation functions of the test program to count what happens while armed.

#include "allocation_counter.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace allocation {
namespace {
// Allocations can come from any thread, so the flag and the counters are atomic.
std::atomic<bool> armed{false};
std::atomic<long> newCount{0};
std::atomic<long> deleteCount{0};

void* allocate(std::size_t n) {
    if (armed.load(std::memory_order_relaxed)) newCount.fetch_add(1, std::memory_order_relaxed);
    // operator new must return a non-null pointer even for zero bytes, while malloc(0) may return
    // null, which the next line would take for a lack of memory.
    void* p = std::malloc(n == 0 ? 1 : n);
    if (!p) throw std::bad_alloc();
    return p;
}

void release(void* p) {
    // Deleting null is not counted. A block allocated before arm is counted when released, so the
    // two totals need not match.
    if (p && armed.load(std::memory_order_relaxed)) deleteCount.fetch_add(1, std::memory_order_relaxed);
    std::free(p);
}
}  // namespace

// The counters are cleared before the flag is set, and their totals stay readable after disarm.
void arm() {
    newCount = 0;
    deleteCount = 0;
    armed = true;
}
void disarm() { armed = false; }
long allocations() { return newCount.load(); }
long releases() { return deleteCount.load(); }

}  // namespace allocation

void* operator new(std::size_t n) { return allocation::allocate(n); }
void* operator new[](std::size_t n) { return allocation::allocate(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    // An exception leaving a noexcept function would end the program, so failure becomes null
    // here.
    try {
        return allocation::allocate(n);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
    try {
        return allocation::allocate(n);
    } catch (...) {
        return nullptr;
    }
}
void operator delete(void* p) noexcept { allocation::release(p); }
void operator delete[](void* p) noexcept { allocation::release(p); }
// free needs no size, so the sized forms ignore it.
void operator delete(void* p, std::size_t) noexcept { allocation::release(p); }
void operator delete[](void* p, std::size_t) noexcept { allocation::release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { allocation::release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { allocation::release(p); }
