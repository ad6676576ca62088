#pragma once
// Counts heap allocations and releases made through operator new and delete while armed.

namespace allocation {

void arm();
void disarm();
long allocations();
long releases();

// Arms for its lifetime.
struct Guard {
    Guard() { arm(); }
    ~Guard() { disarm(); }
};

}  // namespace allocation
