#pragma once
// What the editor's meters and transient scope receive between two polls of the page.

#include "engine/meter_block.h"

#include <cstdint>
#include <vector>

namespace VarnossQZ {

// One captured transient, assembled from the pieces of several meter blocks.
struct HitWindow {
    uint32_t id = 0; // 0: no hit
    int32_t pre = 0; // points before the onset
    float pointMs = 0.5f;
    float onsetDb = -200.0f;
    float thrDb = -80.0f;
    std::vector<float> inMin;
    std::vector<float> inMax;
    std::vector<float> outMin;
    std::vector<float> outMax;
    std::vector<float> gain;
    std::vector<uint8_t> flags;
};

// The accumulation of every meter block received since the last take.
struct MeterSnapshot {
    static constexpr size_t kMaxSlices = 8192;

    bool fresh = false;
    float in[2] = {-200.0f, -200.0f};
    float out[2] = {-200.0f, -200.0f};
    float boost = 0.0f;
    float cut = 0.0f;
    float clip = 0.0f;
    float det = -200.0f;
    uint32_t flags = 0; // latest record's flags; the clipped bit stays until taken
    uint32_t lat = 0;
    uint32_t hits = 0;
    float sliceSec = 0.001f;
    float fs = 0.0f;
    std::vector<WaveformSlice> slices; // oldest first
    HitWindow hit;                     // last hit completed since the last take
    uint32_t bands = 0;
    float bandBoost[4] = {0, 0, 0, 0};
    float bandCut[4] = {0, 0, 0, 0};
    float specTransient[32];
    float specTonal[32];

    MeterSnapshot()
    {
        for (int j = 0; j < 32; ++j)
            specTransient[j] = specTonal[j] = -200.0f;
    }
    MeterSnapshot(MeterSnapshot&&) = default;
    MeterSnapshot& operator=(MeterSnapshot&&) = default;
};

} // namespace VarnossQZ
