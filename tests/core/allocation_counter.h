#pragma once
// Counts heap allocations made while armed, on any thread of the test program.

namespace qztest {

void armAllocationCounter();
// Stops counting and returns the number of allocations since arming.
int disarmAllocationCounter();

// From now on every allocation after the first `allowed` fails (operator new throws
// std::bad_alloc), on any thread, until stopFailingAllocations.
void failAllocationsAfter(int allowed);
void stopFailingAllocations();

// Arms for the life of the scope.
class AllocationScope {
public:
    AllocationScope() { armAllocationCounter(); }
    ~AllocationScope()
    {
        if (!done)
            disarmAllocationCounter();
    }
    int finish()
    {
        done = true;
        return disarmAllocationCounter();
    }

private:
    bool done = false;
};

} // namespace qztest
