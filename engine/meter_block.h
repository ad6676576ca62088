#pragma once
// The meter record the processor sends to the controller while the editor is open, and
// the slice and point types it carries. The record is a fixed little-endian layout; on
// every target this code builds for, the struct below is that layout byte for byte, so it
// can be copied in and out with memcpy.

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace VarnossQZ {

// 1 ms of audio for the waveform history.
struct WaveformSlice {
    float inputDb = -200.0f;
    float outputDb = -200.0f;
    float gainMaxDb = 0.0f;
    float gainMinDb = 0.0f;
    std::uint8_t flags = 0;
};

// 0.5 ms of a captured hit: signed sample extremes and the gain of largest magnitude.
struct HitPoint {
    float inputMin = 0.0f;
    float inputMax = 0.0f;
    float outputMin = 0.0f;
    float outputMax = 0.0f;
    float gainDb = 0.0f;
    std::uint8_t flags = 0;
};

// Slice, point and per-sample flags.
enum MeterFlag : std::uint8_t {
    kMeterAttackActive = 1,
    kMeterSustainActive = 2,
    kMeterHit = 4,
    kMeterClipping = 8,
};

struct HitCaptureHeader {
    std::int32_t id = 0;  // 0: no capture
    std::int32_t total = 0;
    std::int32_t pre = 0;
    std::int32_t sent = 0;
    std::int32_t available = 0;
    float onsetDb = -200.0f;
    float thresholdDb = -80.0f;
};

inline constexpr int kMeterBlockVersion = 2;
inline constexpr int kMeterBlockSize = 2272;
inline constexpr int kMeterBlockSlices = 32;
inline constexpr int kMeterBlockPoints = 64;
inline constexpr int kMeterBands = 4;
inline constexpr int kSpectralBands = 32;
inline constexpr int kHitCapturePoints = 610;
inline constexpr int kHitCapturePre = 10;

// Flags of the record (offset 16).
enum MeterBlockFlag : std::uint32_t {
    kBlockMonitorListen = 1,
    kBlockMonitorDelta = 2,
    kBlockClipOn = 4,
    kBlockClipped = 8,
    kBlockBypass = 16,
    kBlockTransportPlayed = 32,
    kBlockMultiband = 64,
    kBlockSpectral = 256,
};

struct MeterBlock {
    std::int32_t version;
    std::int32_t sliceCount;
    float secondsPerSlice;
    float sampleRate;
    std::uint32_t flags;
    std::int32_t latencySamples;
    float inputPeakDb[2];
    float outputPeakDb[2];
    float gainMaxDb;
    float gainMinDb;
    float clipMaxDb;
    float detectorPeakDb;
    std::int32_t hitCount;

    float sliceInputDb[kMeterBlockSlices];
    float sliceOutputDb[kMeterBlockSlices];
    float sliceGainMaxDb[kMeterBlockSlices];
    float sliceGainMinDb[kMeterBlockSlices];
    std::uint8_t sliceFlags[kMeterBlockSlices];

    std::int32_t hitId;
    std::int32_t hitTotal;
    std::int32_t hitPre;
    std::int32_t hitFirstIndex;
    std::int32_t pointCount;
    float msPerPoint;
    float onsetDb;
    float thresholdDb;
    float pointInputMin[kMeterBlockPoints];
    float pointInputMax[kMeterBlockPoints];
    float pointOutputMin[kMeterBlockPoints];
    float pointOutputMax[kMeterBlockPoints];
    float pointGainDb[kMeterBlockPoints];
    std::uint8_t pointFlags[kMeterBlockPoints];

    std::int32_t bandCount;
    float bandBoostDb[kMeterBands];
    float bandCutDb[kMeterBands];
    float spectralTransientDb[kSpectralBands];
    float spectralTonalDb[kSpectralBands];
};

static_assert(sizeof(float) == 4);
static_assert(sizeof(MeterBlock) == kMeterBlockSize);
static_assert(alignof(MeterBlock) == 4);
static_assert(offsetof(MeterBlock, version) == 0);
static_assert(offsetof(MeterBlock, sliceCount) == 4);
static_assert(offsetof(MeterBlock, secondsPerSlice) == 8);
static_assert(offsetof(MeterBlock, sampleRate) == 12);
static_assert(offsetof(MeterBlock, flags) == 16);
static_assert(offsetof(MeterBlock, latencySamples) == 20);
static_assert(offsetof(MeterBlock, inputPeakDb) == 24);
static_assert(offsetof(MeterBlock, outputPeakDb) == 32);
static_assert(offsetof(MeterBlock, gainMaxDb) == 40);
static_assert(offsetof(MeterBlock, gainMinDb) == 44);
static_assert(offsetof(MeterBlock, clipMaxDb) == 48);
static_assert(offsetof(MeterBlock, detectorPeakDb) == 52);
static_assert(offsetof(MeterBlock, hitCount) == 56);
static_assert(offsetof(MeterBlock, sliceInputDb) == 60);
static_assert(offsetof(MeterBlock, sliceOutputDb) == 188);
static_assert(offsetof(MeterBlock, sliceGainMaxDb) == 316);
static_assert(offsetof(MeterBlock, sliceGainMinDb) == 444);
static_assert(offsetof(MeterBlock, sliceFlags) == 572);
static_assert(offsetof(MeterBlock, hitId) == 604);
static_assert(offsetof(MeterBlock, hitTotal) == 608);
static_assert(offsetof(MeterBlock, hitPre) == 612);
static_assert(offsetof(MeterBlock, hitFirstIndex) == 616);
static_assert(offsetof(MeterBlock, pointCount) == 620);
static_assert(offsetof(MeterBlock, msPerPoint) == 624);
static_assert(offsetof(MeterBlock, onsetDb) == 628);
static_assert(offsetof(MeterBlock, thresholdDb) == 632);
static_assert(offsetof(MeterBlock, pointInputMin) == 636);
static_assert(offsetof(MeterBlock, pointInputMax) == 892);
static_assert(offsetof(MeterBlock, pointOutputMin) == 1148);
static_assert(offsetof(MeterBlock, pointOutputMax) == 1404);
static_assert(offsetof(MeterBlock, pointGainDb) == 1660);
static_assert(offsetof(MeterBlock, pointFlags) == 1916);
static_assert(offsetof(MeterBlock, bandCount) == 1980);
static_assert(offsetof(MeterBlock, bandBoostDb) == 1984);
static_assert(offsetof(MeterBlock, bandCutDb) == 2000);
static_assert(offsetof(MeterBlock, spectralTransientDb) == 2016);
static_assert(offsetof(MeterBlock, spectralTonalDb) == 2144);

// What the processor adds to a record from its own state.
struct MeterBlockContext {
    double sampleRate = 48000.0;
    bool clipOn = false;
    bool bypass = false;
    bool transportPlayed = false;
};

// What one filled record took from the engine, for the bookkeeping after the send.
struct MeterBlockContents {
    int slices = 0;
    int points = 0;
};

// Level in dB of a linear peak, with a floor for silence.
inline double linearToDb(double x) {
    return x > 1e-10 ? 20.0 * std::log10(x) : -200.0;
}

}  // namespace VarnossQZ
