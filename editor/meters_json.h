#pragma once
// The page's view of one meter snapshot: levels, the waveform slices, the band and spectral
// levels and the last captured hit.

#include "core/meter_snapshot.h"

#include <nlohmann/json.hpp>

namespace VarnossQZ {

nlohmann::json metersObject(const MeterSnapshot& snapshot);

} // namespace VarnossQZ
