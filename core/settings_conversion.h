#pragma once
// The way between the processor's 46 normalized slots and ShaperSettings, and back per id.

#include "core/param_ids.h"
#include "engine/shaper_settings.h"

#include <cstdint>
#include <span>

namespace VarnossQZ {

// The processor's store slot 0..45 of an automatable id; -1 for any other id.
int paramSlot(std::uint32_t id);

// Builds the engine's record from the store; allocates nothing (audio thread).
ShaperSettings settingsFromNormalized(std::span<const float, kAutomatableParamCount> store);

// The normalized value 0..1 of one parameter in `settings`; 0 for ids without a value.
double normalizedFromSettings(std::uint32_t id, const ShaperSettings& settings);

} // namespace VarnossQZ
