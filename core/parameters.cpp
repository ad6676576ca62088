#include "core/parameters.h"

#include "sdk/vst3/string_convert.h"
#include "sdk/vst3/ustring.h"

namespace VarnossQZ {

using Steinberg::int32;
using Steinberg::Vst::TChar;
using Steinberg::Vst::ParamID;
using Steinberg::Vst::ParamValue;
using Steinberg::Vst::ParameterInfo;

namespace {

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
        info.defaultNormalizedValue = valueNormalized = toNormalizedFn(defaultPlain);
        setPrecision(precision);
    }

    ParamValue toPlain(ParamValue normalized) const override { return toPlainFn(normalized); }
    ParamValue toNormalized(ParamValue plain) const override { return toNormalizedFn(plain); }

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
};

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
    auto* list = new Steinberg::Vst::StringListParameter(wide(title).c_str(), id, nullptr,
                                                         ParameterInfo::kCanAutomate | ParameterInfo::kIsList,
                                                         Steinberg::Vst::kRootUnitId, nullptr);
    for (const std::string& entry : entries)
        list->appendString(wide(entry).c_str());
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
            addListParameter(container, p.title, p.id, p.entries, p.defaultNormalized);
            break;
        case ParamKind::Switch:
            addToggleParameter(container, p.title, p.id, p.defaultNormalized >= 0.5, p.flags);
            break;
        }
    }
}

} // namespace VarnossQZ
