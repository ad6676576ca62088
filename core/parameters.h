#pragma once
// Registration of the plug-in's parameter list into the edit controller's container, which
// owns every parameter object.

#include "core/param_table.h"
#include "sdk/vst3/parameters.h"

#include <string>

namespace VarnossQZ {

// A range parameter whose normalized <-> plain mapping runs through the given curve.
Steinberg::Vst::Parameter* addRangeParameter(Steinberg::Vst::ParameterContainer& container,
                                             const std::string& title, const std::string& units,
                                             Steinberg::Vst::ParamID id, double minPlain, double maxPlain,
                                             double defaultPlain, Steinberg::int32 precision,
                                             double (*toPlainFn)(double), double (*toNormalizedFn)(double),
                                             Steinberg::int32 flags);

// A list of choices (automatable list flags, no units), starting at `defaultNormalized`.
Steinberg::Vst::Parameter* addListParameter(Steinberg::Vst::ParameterContainer& container,
                                            const std::string& title, Steinberg::Vst::ParamID id,
                                            const std::vector<std::string>& entries, double defaultNormalized);

// An on/off switch (step count 1, no units). It shows "On" exactly when it counts as on.
Steinberg::Vst::Parameter* addToggleParameter(Steinberg::Vst::ParameterContainer& container,
                                              const std::string& title, Steinberg::Vst::ParamID id,
                                              bool defaultOn, Steinberg::int32 flags);

// All 49 parameters in the order the host enumerates them.
void registerParameters(Steinberg::Vst::ParameterContainer& container);

} // namespace VarnossQZ
