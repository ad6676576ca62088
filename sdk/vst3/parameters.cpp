/*
 * Converts parameter values between the normalized 0 to 1 form, the plain form and text, and
 * stores the parameters in a container. The stored value is the normalized one; toPlain and
 * toNormalized are virtual, and the ranged and list types build their text conversions on them.
 * The container keeps parameters in insertion order and a map from id to position, which must be
 * rebuilt whenever positions shift.
 */
#include "sdk/vst3/parameters.h"

#include "sdk/vst3/ustring.h"

#include <algorithm>
#include <cmath>

namespace Steinberg::Vst {

namespace {
void copyString(String128 dst, const TChar* src)
{
    UString(dst, 128).assign(src);
}

void clearString(String128 dst)
{
    std::fill(dst, dst + 128, TChar(0));
}

ParamValue clamp01(ParamValue v)
{
    // NaN has to be caught first: its comparisons are false, so std::clamp would hand it back
    // unchanged.
    if (std::isnan(v))
        return 0.;
    return std::clamp(v, 0., 1.);
}
} // namespace

Parameter::Parameter() = default;

Parameter::Parameter(const ParameterInfo& info) : info(info), valueNormalized(info.defaultNormalizedValue) {}

Parameter::Parameter(const TChar* title, ParamID tag, const TChar* units, ParamValue defaultValueNormalized,
                     int32 stepCount, int32 flags, UnitID unitID, const TChar* shortTitle)
{
    copyString(info.title, title);
    copyString(info.units, units);
    copyString(info.shortTitle, shortTitle);
    info.id = tag;
    info.stepCount = stepCount;
    info.defaultNormalizedValue = defaultValueNormalized;
    info.flags = flags;
    info.unitId = unitID;
    valueNormalized = defaultValueNormalized;
}

bool Parameter::setNormalized(ParamValue value)
{
    // Clamping comes before the comparison, so setting 1.5 on a parameter already at 1 returns
    // false and notifies nobody.
    value = clamp01(value);
    if (value == valueNormalized)
        return false;
    valueNormalized = value;
    changed();
    return true;
}

void Parameter::toString(ParamValue value, String128 string) const
{
    if (!string)
        return;
    UString text(string, 128);
    if (info.stepCount == 1) {
        // Exactly 0.5 reads as "Off".
        text.assign(value > 0.5 ? u"On" : u"Off");
        return;
    }
    if (!text.printFloat(value, precision))
        string[0] = 0;
}

bool Parameter::fromString(const TChar* string, ParamValue& value) const
{
    if (!string)
        return false;
    UString128 text(string);
    return text.scanFloat(value);
}

RangeParameter::RangeParameter() = default;

RangeParameter::RangeParameter(const ParameterInfo& paramInfo, ParamValue min, ParamValue max)
    : Parameter(paramInfo), minPlain(min), maxPlain(max)
{
}

RangeParameter::RangeParameter(const TChar* title, ParamID tag, const TChar* units, ParamValue minPlain,
                               ParamValue maxPlain, ParamValue defaultValuePlain, int32 stepCount, int32 flags,
                               UnitID unitID, const TChar* shortTitle)
    : Parameter(title, tag, units, 0., stepCount, flags, unitID, shortTitle), minPlain(minPlain), maxPlain(maxPlain)
{
    // The base is given 0 because the plain default can be normalized only once the range and
    // stepCount are set. With a continuous range of 20 to 220, a default of 70 gives 0.25.
    info.defaultNormalizedValue = valueNormalized = toNormalized(defaultValuePlain);
}

ParamValue RangeParameter::toPlain(ParamValue value) const
{
    if (info.stepCount > 1) {
        // Splits 0 to 1 into stepCount + 1 equal bins. With stepCount 4, 0.5 gives 2.5 and so step
        // 2; 1.0 gives 5, which the min below brings back to 4.
        auto steps = static_cast<int32>(clamp01(value) * (info.stepCount + 1));
        auto step = static_cast<ParamValue>(std::min(info.stepCount, steps));
        return step + minPlain;
    }
    return value * (maxPlain - minPlain) + minPlain;
}

ParamValue RangeParameter::toNormalized(ParamValue plainValue) const
{
    // Step 3 of 4 gives 0.75, which toPlain maps back to 3 (0.75 * 5 = 3.75, truncated). maxPlain
    // plays no part in the stepped case.
    if (info.stepCount > 1)
        return (plainValue - minPlain) / info.stepCount;
    // An empty range would divide by zero.
    if (maxPlain == minPlain)
        return 0.;
    return (plainValue - minPlain) / (maxPlain - minPlain);
}

void RangeParameter::toString(ParamValue value, String128 string) const
{
    if (!string)
        return;
    if (info.stepCount > 1) {
        if (!UString(string, 128).printInt(static_cast<int64>(toPlain(value))))
            string[0] = 0;
        return;
    }
    Parameter::toString(toPlain(value), string);
}

bool RangeParameter::fromString(const TChar* string, ParamValue& value) const
{
    if (!string)
        return false;
    UString128 text(string);
    if (info.stepCount > 1) {
        int64 plain;
        if (!text.scanInt(plain))
            return false;
        value = toNormalized(static_cast<ParamValue>(plain));
        return true;
    }
    double plain;
    if (!text.scanFloat(plain))
        return false;
    // std::clamp is undefined when the low bound exceeds the high one, so an inverted range skips
    // it.
    if (minPlain < maxPlain)
        plain = std::clamp(plain, minPlain, maxPlain);
    value = toNormalized(plain);
    return true;
}

StringListParameter::StringListParameter(const ParameterInfo& paramInfo) : Parameter(paramInfo) {}

// Starting stepCount at -1 lets appendString just add one: three strings bring it to 2, the last
// valid index.
StringListParameter::StringListParameter(const TChar* title, ParamID tag, const TChar* units, int32 flags,
                                         UnitID unitID, const TChar* shortTitle)
    : Parameter(title, tag, units, 0., -1, flags, unitID, shortTitle)
{
}

void StringListParameter::appendString(const TChar* string)
{
    strings.emplace_back(string ? string : u"");
    info.stepCount++;
}

// stepCount stays the same, so existing normalized values keep selecting the same index.
bool StringListParameter::replaceString(int32 index, const TChar* string)
{
    if (index < 0 || index >= getStringCount())
        return false;
    strings[static_cast<std::size_t>(index)] = string ? string : u"";
    return true;
}

void StringListParameter::clear()
{
    strings.clear();
    info.stepCount = -1;
}

ParamValue StringListParameter::toPlain(ParamValue value) const
{
    // Covers both an empty list (-1) and a single string (0), where there is nothing to choose
    // between.
    if (info.stepCount <= 0)
        return 0;
    return std::min(info.stepCount, static_cast<int32>(clamp01(value) * (info.stepCount + 1)));
}

ParamValue StringListParameter::toNormalized(ParamValue plainValue) const
{
    if (info.stepCount <= 0)
        return 0;
    // The second of three strings has index 1 and gives 0.5; toPlain turns that into 1.5 and
    // truncates to 1.
    return plainValue / static_cast<ParamValue>(info.stepCount);
}

void StringListParameter::toString(ParamValue value, String128 string) const
{
    if (!string)
        return;
    clearString(string);
    auto index = static_cast<int32>(toPlain(value));
    // toPlain returns 0 for an empty list as well, so this test prevents reading a string that
    // isn't there.
    if (index >= 0 && index < getStringCount())
        copyString(string, strings[static_cast<std::size_t>(index)].c_str());
}

bool StringListParameter::fromString(const TChar* string, ParamValue& value) const
{
    if (!string)
        return false;
    for (std::size_t i = 0; i < strings.size(); ++i) {
        // With duplicate strings the first match wins.
        if (strings[i] == string) {
            value = toNormalized(static_cast<ParamValue>(i));
            return true;
        }
    }
    return false;
}

Parameter* ParameterContainer::addParameter(Parameter* p)
{
    if (!p)
        return nullptr;
    params.push_back(owned(p));
    // Must follow the push, since the new parameter's position is the size minus one.
    index[p->getInfo().id] = params.size() - 1;
    return p;
}

Parameter* ParameterContainer::addParameter(const ParameterInfo& info)
{
    return addParameter(new Parameter(info));
}

Parameter* ParameterContainer::addParameter(const TChar* title, const TChar* units, int32 stepCount,
                                            ParamValue defaultValueNormalized, int32 flags, int32 tag, UnitID unitID,
                                            const TChar* shortTitle)
{
    if (!title)
        return nullptr;
    auto id = tag >= 0 ? static_cast<ParamID>(tag) : static_cast<ParamID>(getParameterCount());
    return addParameter(
        new Parameter(title, id, units, defaultValueNormalized, stepCount, flags, unitID, shortTitle));
}

// Looks up the id recorded when the index was last written. An id changed later through the
// non-const getInfo isn't found until the index is rebuilt.
Parameter* ParameterContainer::getParameter(ParamID tag) const
{
    auto it = index.find(tag);
    return it == index.end() ? nullptr : params[it->second].get();
}

Parameter* ParameterContainer::getParameterByIndex(int32 i) const
{
    if (i < 0 || i >= getParameterCount())
        return nullptr;
    return params[static_cast<std::size_t>(i)].get();
}

bool ParameterContainer::removeParameter(ParamID tag)
{
    auto before = params.size();
    params.erase(std::remove_if(params.begin(), params.end(),
                                [tag](const IPtr<Parameter>& p) { return p->getInfo().id == tag; }),
                 params.end());
    if (params.size() == before)
        return false;
    // Erasing moves later parameters forward: dropping position 1 of three leaves the old position
    // 2 at 1, so the stored positions would be wrong.
    rebuildIndex();
    return true;
}

void ParameterContainer::removeAll()
{
    params.clear();
    index.clear();
}

void ParameterContainer::rebuildIndex()
{
    index.clear();
    // Going in order lets the later of two equal ids overwrite the earlier, the same outcome as in
    // addParameter.
    for (std::size_t i = 0; i < params.size(); ++i)
        index[params[i]->getInfo().id] = i;
}

} // namespace Steinberg::Vst
