// Replaces the program's global allocation functions so that tests can see whether code under
// test allocates.

#include "allocation_counter.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

// These four are constant-initialized, because static constructors elsewhere may allocate before
// this file's dynamic initialization would have run.
std::atomic<bool> armed{false};
std::atomic<int> allocations{0};
std::atomic<bool> failing{false};
std::atomic<int> allowedLeft{0};

// Tells whether the current allocation must fail. The budget is used up only while failing is set,
// as && skips the decrement otherwise. With 2 allowed, fetch_sub returns 2, 1, then 0: the third
// request is refused, and so are those after it.
bool refuse()
{
    return failing.load(std::memory_order_relaxed) && allowedLeft.fetch_sub(1, std::memory_order_relaxed) <= 0;
}

void* allocate(std::size_t size)
{
    // Counted before the refusal check, so an attempt that is made to fail counts too.
    if (armed.load(std::memory_order_relaxed))
        allocations.fetch_add(1, std::memory_order_relaxed);
    if (refuse())
        return nullptr;
    // malloc may answer null for size 0, which the callers would take for a failure; one byte
    // avoids that.
    return std::malloc(size ? size : 1);
}

void* allocateAligned(std::size_t size, std::size_t alignment)
{
    if (armed.load(std::memory_order_relaxed))
        allocations.fetch_add(1, std::memory_order_relaxed);
    if (refuse())
        return nullptr;
    if (size == 0)
        size = 1;
#if defined(_WIN32)
    return _aligned_malloc(size, alignment);
#else
    // Rounds up to a multiple of the alignment, as aligned_alloc may require: 20 bytes at
    // alignment 16 become 32.
    size = (size + alignment - 1) / alignment * alignment;
    return std::aligned_alloc(alignment, size);
#endif
}

// On Windows, memory from _aligned_malloc must go back through _aligned_free; elsewhere
// aligned_alloc pairs with free.
void releaseAligned(void* p)
{
#if defined(_WIN32)
    _aligned_free(p);
#else
    std::free(p);
#endif
}

} // namespace

namespace qztest {

void armAllocationCounter()
{
    // Zeroed before arming, so that no allocation counted after arming is wiped.
    allocations.store(0);
    armed.store(true);
}

int disarmAllocationCounter()
{
    armed.store(false);
    return allocations.load();
}

void failAllocationsAfter(int allowed)
{
    // The budget is in place before the flag, so a thread that sees the flag does not use an old
    // budget.
    allowedLeft.store(allowed);
    failing.store(true);
}

void stopFailingAllocations()
{
    failing.store(false);
}

} // namespace qztest

void* operator new(std::size_t size)
{
    if (void* p = allocate(size))
        return p;
    // A refused or failed request throws at once, without consulting a new-handler.
    throw std::bad_alloc();
}
void* operator new[](std::size_t size)
{
    // Forwards to the single-object form, which does the counting, so an array counts once.
    return operator new(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return allocate(size);
}
// Over-aligned types come here. Their memory has its own release function, so the aligned
// operators must be replaced together with the aligned deletes below.
void* operator new(std::size_t size, std::align_val_t alignment)
{
    if (void* p = allocateAligned(size, static_cast<std::size_t>(alignment)))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t alignment)
{
    return operator new(size, alignment);
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return allocateAligned(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return allocateAligned(size, static_cast<std::size_t>(alignment));
}

// The unaligned forms, sized and nothrow ones included, all return memory from malloc and so share
// free, which ignores null.
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete[](void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}
// From here on the forms take an alignment and match allocateAligned.
void operator delete(void* p, std::align_val_t) noexcept
{
    releaseAligned(p);
}
void operator delete[](void* p, std::align_val_t) noexcept
{
    releaseAligned(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept
{
    releaseAligned(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept
{
    releaseAligned(p);
}
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept
{
    releaseAligned(p);
}
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept
{
    releaseAligned(p);
}
