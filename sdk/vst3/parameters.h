#pragma once
// Parameters of an edit controller: plain, ranged and string-list, and their container.
//
// A parameter tells its dependents (kChanged) whenever its normalized value changes.

#include "sdk/vst3/fobject.h"
#include "sdk/vst3/ieditcontroller.h"
#include "sdk/vst3/iunits.h"

#include <map>
#include <string>
#include <vector>

namespace Steinberg::Vst {

class Parameter : public FObject {
public:
    Parameter();
    // The value starts at the info's default.
    explicit Parameter(const ParameterInfo& info);
    Parameter(const TChar* title, ParamID tag, const TChar* units = nullptr, ParamValue defaultValueNormalized = 0.,
              int32 stepCount = 0, int32 flags = ParameterInfo::kCanAutomate, UnitID unitID = kRootUnitId,
              const TChar* shortTitle = nullptr);
    ~Parameter() override = default;

    const ParameterInfo& getInfo() const { return info; }
    ParameterInfo& getInfo() { return info; }
    void setUnitID(UnitID id) { info.unitId = id; }
    UnitID getUnitID() const { return info.unitId; }

    ParamValue getNormalized() const { return valueNormalized; }
    // Clamps to 0..1; true (and dependents told) only when the value changes.
    virtual bool setNormalized(ParamValue value);

    // "On"/"Off" for a toggle, otherwise the number with the precision's digits.
    virtual void toString(ParamValue valueNormalized, String128 string) const;
    // False when the text is not a number.
    virtual bool fromString(const TChar* string, ParamValue& valueNormalized) const;
    virtual ParamValue toPlain(ParamValue valueNormalized) const { return valueNormalized; }
    virtual ParamValue toNormalized(ParamValue plainValue) const { return plainValue; }

    int32 getPrecision() const { return precision; }
    void setPrecision(int32 value) { precision = value; }

    static FClassID getFClassID() { return "Parameter"; }
    FClassID isA() const override { return Parameter::getFClassID(); }
    bool isA(FClassID s) const override { return isTypeOf(s, false); }
    bool isTypeOf(FClassID s, bool askBaseClass = true) const override
    {
        return classIDsEqual(s, Parameter::getFClassID()) || (askBaseClass && FObject::isTypeOf(s, true));
    }

protected:
    ParameterInfo info;
    ParamValue valueNormalized = 0.;
    int32 precision = 4;
};

// A parameter with a plain range; with stepCount > 1 its plain values are whole steps.
class RangeParameter : public Parameter {
public:
    RangeParameter();
    RangeParameter(const ParameterInfo& paramInfo, ParamValue min, ParamValue max);
    RangeParameter(const TChar* title, ParamID tag, const TChar* units = nullptr, ParamValue minPlain = 0.,
                   ParamValue maxPlain = 1., ParamValue defaultValuePlain = 0., int32 stepCount = 0,
                   int32 flags = ParameterInfo::kCanAutomate, UnitID unitID = kRootUnitId,
                   const TChar* shortTitle = nullptr);

    ParamValue getMin() const { return minPlain; }
    void setMin(ParamValue value) { minPlain = value; }
    ParamValue getMax() const { return maxPlain; }
    void setMax(ParamValue value) { maxPlain = value; }

    // Whole steps as integers, otherwise the plain value (units are never appended).
    void toString(ParamValue valueNormalized, String128 string) const override;
    // Continuous text is clamped to the range.
    bool fromString(const TChar* string, ParamValue& valueNormalized) const override;
    ParamValue toPlain(ParamValue valueNormalized) const override;
    ParamValue toNormalized(ParamValue plainValue) const override;

    static FClassID getFClassID() { return "RangeParameter"; }
    FClassID isA() const override { return RangeParameter::getFClassID(); }
    bool isTypeOf(FClassID s, bool askBaseClass = true) const override
    {
        return classIDsEqual(s, RangeParameter::getFClassID()) || (askBaseClass && Parameter::isTypeOf(s, true));
    }

protected:
    ParamValue minPlain = 0.;
    ParamValue maxPlain = 1.;
};

// A list of choices; N strings give stepCount N - 1 (an empty list has -1).
class StringListParameter : public Parameter {
public:
    StringListParameter(const ParameterInfo& paramInfo);
    StringListParameter(const TChar* title, ParamID tag, const TChar* units = nullptr,
                        int32 flags = ParameterInfo::kCanAutomate | ParameterInfo::kIsList,
                        UnitID unitID = kRootUnitId, const TChar* shortTitle = nullptr);

    void appendString(const TChar* string);
    // False when the index is out of range.
    bool replaceString(int32 index, const TChar* string);
    void clear();
    int32 getStringCount() const { return static_cast<int32>(strings.size()); }

    // The choice's text; empty for an empty list.
    void toString(ParamValue valueNormalized, String128 string) const override;
    // Only an exact match of one of the strings.
    bool fromString(const TChar* string, ParamValue& valueNormalized) const override;
    ParamValue toPlain(ParamValue valueNormalized) const override;
    ParamValue toNormalized(ParamValue plainValue) const override;

    static FClassID getFClassID() { return "StringListParameter"; }
    FClassID isA() const override { return StringListParameter::getFClassID(); }
    bool isTypeOf(FClassID s, bool askBaseClass = true) const override
    {
        return classIDsEqual(s, StringListParameter::getFClassID()) ||
               (askBaseClass && Parameter::isTypeOf(s, true));
    }

protected:
    std::vector<std::u16string> strings;
};

// Owns the parameters; finds them by id and by index.
class ParameterContainer {
public:
    ParameterContainer() = default;
    ~ParameterContainer() = default;
    ParameterContainer(const ParameterContainer&) = delete;
    ParameterContainer& operator=(const ParameterContainer&) = delete;

    void init(int32 initialSize = 10) { params.reserve(static_cast<std::size_t>(initialSize)); }

    // Takes ownership (the caller's reference) and returns the same pointer; null is ignored.
    // A second parameter with an existing id becomes the one found by that id.
    Parameter* addParameter(Parameter* p);
    Parameter* addParameter(const ParameterInfo& info);
    // Null when the title is null. A negative tag takes the current count as id.
    Parameter* addParameter(const TChar* title, const TChar* units = nullptr, int32 stepCount = 0,
                            ParamValue defaultValueNormalized = 0., int32 flags = ParameterInfo::kCanAutomate,
                            int32 tag = -1, UnitID unitID = kRootUnitId, const TChar* shortTitle = nullptr);

    Parameter* getParameter(ParamID tag) const;
    Parameter* getParameterByIndex(int32 index) const;
    int32 getParameterCount() const { return static_cast<int32>(params.size()); }
    // Removes every parameter with that id; false when there was none.
    bool removeParameter(ParamID tag);
    void removeAll();

private:
    void rebuildIndex();

    std::vector<IPtr<Parameter>> params;
    std::map<ParamID, std::size_t> index;
};

} // namespace Steinberg::Vst
