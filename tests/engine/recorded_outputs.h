#pragma once
// Fingerprints of the engine's results per scenario, for blocks of 1, 7, 64 and 512 samples.

#include <cstddef>
#include <cstdint>

namespace enginetest {

inline constexpr int kRecordedBlockSizes = 4;

struct RecordedOutput {
    const char* name;
    std::uint64_t fingerprint[kRecordedBlockSizes];
};

const RecordedOutput* recordedOutputs();
// What mathSignature() gave where the fingerprints were recorded.
std::uint64_t recordedMathSignature();
std::size_t recordedOutputCount();

}  // namespace enginetest
