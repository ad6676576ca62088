/*
 * Builds the test signal in one mono buffer, hit after hit, then copies it to a slightly quieter
 * right channel. The noise starts from a fixed seed, so each call returns the same samples and
 * renders can be compared.
 */
#include "drum_signal.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace qzhost {

namespace {

constexpr double kRate = kDrumRate;
constexpr double kPi = 3.14159265358979323846;
constexpr double kHitSpacing = kDrumHitSpacing;
constexpr int kHits = kDrumHits;
constexpr double kFirstHit = kDrumFirstHit;

} // namespace

// Kicks and snares in turn: a falling sine with a click, and a tone under a noise burst.
std::vector<std::vector<float>> drumSignal()
{
    using std::size_t;
    // 48000 * (0.1 + 8 * 0.25) gives 100800 frames, 2.1 seconds.
    const size_t frames = size_t(kRate * (kFirstHit + kHits * kHitSpacing));
    std::vector<float> mono(frames, 0.0f);
    uint32_t noise = 12345;
    auto white = [&] {
        // The generator relies on unsigned 32-bit wrap-around. Read as signed and divided by 2^31,
        // the state gives values from -1 to 1.
        noise = noise * 1664525u + 1013904223u;
        return float(int32_t(noise)) / 2147483648.0f;
    };
    for (int hit = 0; hit < kHits; ++hit) {
        const size_t onset = size_t(kRate * (kFirstHit + hit * kHitSpacing));
        const bool kick = hit % 2 == 0;
        double phase = 0;
        for (size_t i = 0; onset + i < frames && i < size_t(kRate * kHitSpacing); ++i) {
            const double t = double(i) / kRate;
            double s = 0;
            if (kick) {
                const double f = 50.0 + 100.0 * std::exp(-t / 0.03);
                // The pitch falls from 150 towards 50 Hz. Summing the phase step by step keeps the
                // sine continuous while the frequency changes.
                phase += 2.0 * kPi * f / kRate;
                s = 0.8 * std::sin(phase) * std::exp(-t / 0.15) + 0.3 * white() * std::exp(-t / 0.002);
            } else {
                phase += 2.0 * kPi * 190.0 / kRate;
                s = 0.35 * std::sin(phase) * std::exp(-t / 0.1) + 0.45 * white() * std::exp(-t / 0.06);
            }
            mono[onset + i] += float(0.3 * s); // peaks near -12 dBFS leave the clipper room
        }
    }
    std::vector<float> right = mono;
    for (float& s : right)
        s *= 0.9f;
    return {mono, right};
}

} // namespace qzhost
