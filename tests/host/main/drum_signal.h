#pragma once
// The host's drum-like test signal: stereo kicks and snares in turn at 48 kHz.

#include <vector>

namespace qzhost {

inline constexpr double kDrumRate = 48000.0;
inline constexpr double kDrumHitSpacing = 0.25; // seconds
inline constexpr int kDrumHits = 8;
inline constexpr double kDrumFirstHit = 0.1;

// Left and right channels.
std::vector<std::vector<float>> drumSignal();

} // namespace qzhost
