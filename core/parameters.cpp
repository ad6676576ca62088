/*
 * Turns the rows of the parameter table into VST 3 parameter objects inside the controller's
 * container. registerParameters picks the add function for each row's kind, and each of these
 * creates one object and passes it to the container. Ranges convert through the curve functions of
 * their row, while switches and lists bring a plain value within limits before mapping it. Text
 * typed into a range or switch must read as a finite number or, for a switch, as one of its two
 * words.
 */
#include "core/parameters.h"

#include "sdk/vst3/string_convert.h"
#include "sdk/vst3/ustring.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace VarnossQZ {

using Steinberg::int32;
using Steinberg::Vst::TChar;
using Steinberg::Vst::ParamID;
using Steinberg::Vst::ParamValue;
using Steinberg::Vst::ParameterInfo;

namespace {

// Writes value only on success, so a caller's variable stays untouched when the text is refused.
bool readFiniteNumber(const TChar* string, double& value)
{
    if (string == nullptr)
        return false;
    double parsed = 0.0;
    if (!Steinberg::UString128(string).scanFloat(parsed) || !std::isfinite(parsed))
        return false;
    value = parsed;
    return true;
}

class MappedRangeParameter : public Steinberg::Vst::RangeParameter {
public:
    using CurveFn = double (*)(double);

    MappedRangeParameter(const TChar* title, ParamID id, const TChar* units, ParamValue minPlain,
                         ParamValue maxPlain, ParamValue defaultPlain, int32 precision, CurveFn toPlain,
                         CurveFn toNormalized, int32 flags)
        : RangeParameter(title, id, units, minPlain, maxPlain, defaultPlain, 0, flags,
                         Steinberg::Vst::kRootUnitId, nullptr),
          toPlainFn(toPlain), toNormalizedFn(toNormalized)
    {
        // A virtual call made while the base constructor runs cannot reach the overrides below, so
        // the default is set here through the curve. For a 10 ms attack time that is about 0.589,
        // where a linear map over 1..50 would give 0.184.
        info.defaultNormalizedValue = valueNormalized = toNormalizedFn(defaultPlain);
        setPrecision(precision);
    }

    ParamValue toPlain(ParamValue normalized) const override { return toPlainFn(normalized); }
    ParamValue toNormalized(ParamValue plain) const override { return toNormalizedFn(plain); }

    // A typed number outside the range is taken at the nearest limit; "nan" or "inf" is no value.
    bool fromString(const TChar* string, ParamValue& normalized) const override
    {
        double plain = 0.0;
        if (!readFiniteNumber(string, plain))
            return false;
        normalized = toNormalizedFn(plain);
        return true;
    }

private:
    CurveFn toPlainFn;
    CurveFn toNormalizedFn;
};

// The system treats a switch as on from 0.5 up; its text says the same.
class SwitchParameter : public Steinberg::Vst::Parameter {
public:
    SwitchParameter(const TChar* title, ParamID id, ParamValue defaultNormalized, int32 flags)
        : Parameter(title, id, nullptr, defaultNormalized, 1, flags, Steinberg::Vst::kRootUnitId, nullptr)
    {
    }

    void toString(ParamValue normalized, Steinberg::Vst::String128 string) const override
    {
        if (string != nullptr)
            Steinberg::UString(string, 128).assign(isSwitchOn(normalized) ? u"On" : u"Off");
    }

    // Reads back what toString shows, or a number taken within 0..1.
    bool fromString(const TChar* string, ParamValue& normalized) const override
    {
        if (string == nullptr)
            return false;
        // Holds the text up to its terminator, so the comparisons below are exact and
        // case-sensitive; "on" matches neither word and falls through to the number reading.
        const std::u16string text(string);
        if (text == u"On") {
            normalized = 1.0;
            return true;
        }
        if (text == u"Off") {
            normalized = 0.0;
            return true;
        }
        double number = 0.0;
        if (!readFiniteNumber(string, number))
            return false;
        // The number is clamped but not rounded: "7" gives 1, and "0.3" stays 0.3, which toString
        // shows as "Off".
        normalized = clampNormalized(number);
        return true;
    }

    ParamValue toPlain(ParamValue normalized) const override { return clampNormalized(normalized); }
    ParamValue toNormalized(ParamValue plain) const override { return clampNormalized(plain); }
};

// A list whose plain value (the entry's index) is taken within the list before it maps.
class ListParameter : public Steinberg::Vst::StringListParameter {
public:
    using StringListParameter::StringListParameter;

    ParamValue toNormalized(ParamValue plain) const override
    {
        const int32 last = info.stepCount;
        // A list with fewer than two entries has no step to divide by, so its values map to 0.
        if (last <= 0)
            return 0.0;
        // Written as a negated comparison so that NaN, like a negative index, ends at 0.
        if (!(plain >= 0.0))
            return 0.0;
        // With three entries last is 2: index 1 gives 0.5, and index 7 is held at 2 and gives 1.
        return std::min(plain, static_cast<ParamValue>(last)) / static_cast<ParamValue>(last);
    }
};

// Callers take c_str() of the returned temporary, which lives only until the end of that full
// expression, so the pointer must not be kept beyond the call it is passed to.
std::u16string wide(const std::string& text)
{
    return Steinberg::Vst::StringConvert::convert(text);
}

} // namespace

Steinberg::Vst::Parameter* addRangeParameter(Steinberg::Vst::ParameterContainer& container,
                                             const std::string& title, const std::string& units, ParamID id,
                                             double minPlain, double maxPlain, double defaultPlain,
                                             int32 precision, double (*toPlainFn)(double),
                                             double (*toNormalizedFn)(double), int32 flags)
{
    return container.addParameter(new MappedRangeParameter(wide(title).c_str(), id, wide(units).c_str(), minPlain,
                                                           maxPlain, defaultPlain, precision, toPlainFn,
                                                           toNormalizedFn, flags));
}

Steinberg::Vst::Parameter* addListParameter(Steinberg::Vst::ParameterContainer& container,
                                            const std::string& title, ParamID id,
                                            const std::vector<std::string>& entries, double defaultNormalized)
{
    auto* list = new ListParameter(wide(title).c_str(), id, nullptr,
                                                         ParameterInfo::kCanAutomate | ParameterInfo::kIsList,
                                                         Steinberg::Vst::kRootUnitId, nullptr);
    // An entry's position is its plain value, so the append order must be that of the table row.
    for (const std::string& entry : entries)
        list->appendString(wide(entry).c_str());
    // The constructor takes no default, so it is set in two places: in the info as the parameter's
    // default, and then as its current value.
    list->getInfo().defaultNormalizedValue = defaultNormalized;
    list->setNormalized(defaultNormalized);
    return container.addParameter(list);
}

Steinberg::Vst::Parameter* addToggleParameter(Steinberg::Vst::ParameterContainer& container,
                                              const std::string& title, ParamID id, bool defaultOn, int32 flags)
{
    return container.addParameter(new SwitchParameter(wide(title).c_str(), id, defaultOn ? 1.0 : 0.0, flags));
}

void registerParameters(Steinberg::Vst::ParameterContainer& container)
{
    for (const ParamSpec& p : parameterTable()) {
        switch (p.kind) {
        case ParamKind::Range:
            addRangeParameter(container, p.title, p.units, p.id, p.minPlain, p.maxPlain, p.defaultPlain,
                              p.precision, p.curve.toPlain, p.curve.toNormalized, p.flags);
            break;
        case ParamKind::List:
            // The row's flags are not passed on; addListParameter fixes them itself to the same
            // pair that list() puts in the row. A flag added there would not reach the host.
            addListParameter(container, p.title, p.id, p.entries, p.defaultNormalized);
            break;
        case ParamKind::Switch:
            addToggleParameter(container, p.title, p.id, p.defaultNormalized >= 0.5, p.flags);
            break;
        }
    }
}

} // namespace VarnossQZ
