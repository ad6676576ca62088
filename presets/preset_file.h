#pragma once
// The preset text format: a header comment, then one "id=value" line per automatable
// parameter except Bypass, with the normalized value. Numbers are written and read in the
// classic notation whatever the process locale.

#include "core/param_ids.h"
#include "presets/factory_presets.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace VarnossQZ {

inline constexpr std::string_view kPresetHeader = "# VarnossQZ preset";
inline constexpr std::string_view kPresetExtension = ".varnossqzpreset";

// Nine significant digits, like printf's %.9g in the "C" locale.
std::string formatPresetValue(double value);

// Appends the 45 value lines, each "id=value\n", in the canonical order without Bypass;
// valueOf gives the value of each id.
void writePresetValues(std::string& out, const std::function<double(ParamId)>& valueOf);

// Appends the 45 value lines of a factory preset.
void writeFactoryPresetValues(std::string& out, const FactoryPreset& preset);

// A whole preset file: the header line, then the value lines.
std::string presetFileText(const std::function<double(ParamId)>& valueOf);

struct PresetLine {
    std::uint32_t id;
    double value; // clamped to 0..1
};

// The value one line sets, or nothing for a comment, a line without "=", an id that is not an
// automatable parameter (or is Bypass) and a value that is not finite.
std::optional<PresetLine> parsePresetLine(std::string_view line);

// Every line of text that sets a value, in file order; lines end at a line feed.
std::vector<PresetLine> parsePresetText(std::string_view text);

// A number read the way strtod reads one in the "C" locale: leading white space skipped, the
// longest prefix that forms a number, 0 when there is none.
double readClassicDouble(std::string_view text);

} // namespace VarnossQZ
