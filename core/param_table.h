#pragma once
// The full parameter list as data: ids, titles, units, ranges, curves, defaults, display
// precision, step counts, flags and list entries, in registration order (the order in which
// the host enumerates them). Free of VST 3 types so every layer can read it.

#include "core/param_ids.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace VarnossQZ {

// Parameter flags as the host understands them.
inline constexpr std::int32_t kFlagCanAutomate = 1;
inline constexpr std::int32_t kFlagReadOnly = 2;
inline constexpr std::int32_t kFlagList = 8;
inline constexpr std::int32_t kFlagBypass = 0x10000;

enum class ParamKind { Range, List, Switch };

// The mapping between normalized (0..1) and plain values of a range parameter. Both ends
// clamp first: a normalized value to 0..1 (NaN as 0), a plain value to the limits (NaN as
// the lower limit).
struct ParamCurve {
    double (*toPlain)(double normalized);
    double (*toNormalized)(double plain);
};

namespace curves {
extern const ParamCurve percent;
extern const ParamCurve attackTime;
extern const ParamCurve sustainTime;
extern const ParamCurve threshold;
extern const ParamCurve lookahead;
extern const ParamCurve mix;
extern const ParamCurve gain;
extern const ParamCurve ceiling;
extern const ParamCurve frequency;
extern const ParamCurve q;
extern const ParamCurve clipReduction;
extern const ParamCurve sensitivity;
} // namespace curves

struct ParamSpec {
    ParamId id;
    std::string title;
    std::string units;      // empty for lists and switches
    ParamKind kind;
    double minPlain;        // range: plain limits; list: 0 .. entries - 1; switch: 0 .. 1
    double maxPlain;
    double defaultPlain;
    double defaultNormalized;
    std::int32_t precision; // range only
    std::int32_t stepCount; // 0 range, entries - 1 list, 1 switch
    std::int32_t flags;
    ParamCurve curve;       // range only; null functions otherwise
    std::vector<std::string> entries; // list only
};

// All 49 parameters in registration order.
std::span<const ParamSpec> parameterTable();

// The row of an id, or null.
const ParamSpec* findParamSpec(std::uint32_t id);

// Any of the 49 registered ids (the 46 automatable ones and the three read-only gains).
constexpr bool isRegisteredParamId(std::uint32_t id)
{
    return isKnownParamId(id) || isReadOnlyParamId(id);
}

} // namespace VarnossQZ
