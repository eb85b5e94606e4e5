#pragma once

#include "common/painter/base/parameter_impl.h"
#include "common/painter/base/range_map.h"

#include <memory>
#include <ostream>
#include <type_traits>

// A parameter bound to a variable of its owner. The variable takes the value only when the owner
// calls UpdateTargetVar in its own pass, so a change made in another thread reaches the owner's
// code at a point the owner chooses. The variable is not owned and must outlive the parameter.
template <typename Derived, typename T, ParameterType::Enum Type>
class Parameter_Impl_Target : public Parameter_Impl<Derived, T, Type>
{
public:
    // Writes the initial value into the variable.
    Parameter_Impl_Target(T* target, int id, std::string const& name, T const& value);
    // A copy starts afresh: no registrations, the source's value as the value last announced, the
    // same variable, which is not written.
    Parameter_Impl_Target(Parameter_Impl_Target const& other);

    T* GetTargetVar() const { return mpTargetVar; }

    bool Changed() const override;
    bool UpdateTargetVar() override;
    void ResetOnChange() override;
    std::ostream& Print(std::ostream& os) const override;

protected:
    T* mpTargetVar;
};

// Rounding helpers of the numeric parameters: halves go away from zero, results that do not fit
// an int saturate (and a not-a-number gives 0) instead of being undefined.
float parameter_round_to_step(float input, float step);
int parameter_round_to_int(float x);
int parameter_truncate_to_int(float x);

// An int or float parameter with a range map between its value and the input position that
// sliders and spin boxes show. Values are clamped to the value range; input positions are
// reported rounded to the map's step.
template <typename Derived, typename T, ParameterType::Enum Type>
class Parameter_Impl_Target_Number : public Parameter_Impl_Target<Derived, T, Type>
{
    static_assert(std::is_same<T, int>::value || std::is_same<T, float>::value,
                  "numeric parameters are int or float");

public:
    // Takes the map over; the initial value is not clamped.
    Parameter_Impl_Target_Number(T* target, int id, std::string const& name, T const& value,
                                 std::unique_ptr<RangeMap> map);
    // The copy gets a map of the same kind and ends, with step 1.
    Parameter_Impl_Target_Number(Parameter_Impl_Target_Number const& other);

    // The widget binding and the owner adjust the ends and the step in place.
    RangeMap* GetRangeMap() const { return mpRangeMap.get(); }

    void CopyValueFrom(Parameter const* other) override;
    // Takes the other's ends and step when any end differs, then its value, clamped.
    void SetValueFrom(Parameter const* other) override;
    // Values read from text are clamped to the value range like every other value.
    bool ValueFromString(std::string const& text) override;
    std::ostream& Print(std::ostream& os) const override;

    // The input position rounded to the step.
    virtual T GetValueIn() const;
    virtual T GetValueInRaw() const;
    virtual void SetValueIn(T const& input);
    // Stores the value clamped to the value range and announces it.
    virtual void SetValue(T const& value);

protected:
    std::unique_ptr<RangeMap> mpRangeMap;
};

template <typename Derived, typename T, ParameterType::Enum Type>
Parameter_Impl_Target<Derived, T, Type>::Parameter_Impl_Target(T* target, int id, std::string const& name,
                                                               T const& value)
    : Parameter_Impl<Derived, T, Type>(id, name, value)
    , mpTargetVar(target)
{
    *mpTargetVar = value;
}

template <typename Derived, typename T, ParameterType::Enum Type>
Parameter_Impl_Target<Derived, T, Type>::Parameter_Impl_Target(Parameter_Impl_Target const& other)
    : Parameter_Impl<Derived, T, Type>(other.GetId(), other.GetName(), other.mValue)
    , mpTargetVar(other.mpTargetVar)
{}

template <typename Derived, typename T, ParameterType::Enum Type>
bool Parameter_Impl_Target<Derived, T, Type>::Changed() const
{
    return !parameter_values_equal(this->mValue, *mpTargetVar);
}

template <typename Derived, typename T, ParameterType::Enum Type>
bool Parameter_Impl_Target<Derived, T, Type>::UpdateTargetVar()
{
    if (!this->Changed())
        return false;
    *mpTargetVar = this->mValue;
    return true;
}

template <typename Derived, typename T, ParameterType::Enum Type>
void Parameter_Impl_Target<Derived, T, Type>::ResetOnChange()
{
    this->mValueOnChange = *mpTargetVar;
}

template <typename Derived, typename T, ParameterType::Enum Type>
std::ostream& Parameter_Impl_Target<Derived, T, Type>::Print(std::ostream& os) const
{
    Parameter_Impl<Derived, T, Type>::Print(os) << " target_var:";
    parameter_write_value(os, *mpTargetVar);
    return os;
}

template <typename Derived, typename T, ParameterType::Enum Type>
Parameter_Impl_Target_Number<Derived, T, Type>::Parameter_Impl_Target_Number(T* target, int id,
                                                                             std::string const& name,
                                                                             T const& value,
                                                                             std::unique_ptr<RangeMap> map)
    : Parameter_Impl_Target<Derived, T, Type>(target, id, name, value)
    , mpRangeMap(std::move(map))
{}

template <typename Derived, typename T, ParameterType::Enum Type>
Parameter_Impl_Target_Number<Derived, T, Type>::Parameter_Impl_Target_Number(
    Parameter_Impl_Target_Number const& other)
    : Parameter_Impl_Target<Derived, T, Type>(other)
    , mpRangeMap(other.mpRangeMap->Clone())
{}

template <typename Derived, typename T, ParameterType::Enum Type>
void Parameter_Impl_Target_Number<Derived, T, Type>::CopyValueFrom(Parameter const* other)
{
    // Another kind of parameter is a broken precondition; it is ignored rather than misread.
    if (Derived const* source = dynamic_cast<Derived const*>(other))
        SetValue(source->mValue);
}

template <typename Derived, typename T, ParameterType::Enum Type>
void Parameter_Impl_Target_Number<Derived, T, Type>::SetValueFrom(Parameter const* other)
{
    Derived const* source = dynamic_cast<Derived const*>(other);
    if (!source)
        return;
    RangeMap& mine = *mpRangeMap;
    RangeMap const& theirs = *source->mpRangeMap;
    if (mine.mInMin != theirs.mInMin || mine.mInMax != theirs.mInMax || mine.mOutMin != theirs.mOutMin ||
        mine.mOutMax != theirs.mOutMax) {
        mine.mInMin = theirs.mInMin;
        mine.mInMax = theirs.mInMax;
        mine.mOutMin = theirs.mOutMin;
        mine.mOutMax = theirs.mOutMax;
        mine.mStep = theirs.mStep;
    }
    SetValue(source->mValue);
}

template <typename Derived, typename T, ParameterType::Enum Type>
bool Parameter_Impl_Target_Number<Derived, T, Type>::ValueFromString(std::string const& text)
{
    T value{};
    if (!parameter_value_from_string(text, value))
        return false;
    SetValue(value);
    return true;
}

template <typename Derived, typename T, ParameterType::Enum Type>
std::ostream& Parameter_Impl_Target_Number<Derived, T, Type>::Print(std::ostream& os) const
{
    Parameter_Impl_Target<Derived, T, Type>::Print(os) << " val_in:";
    parameter_write_value(os, GetValueIn());
    os << " val_out:";
    parameter_write_value(os, this->mValue);
    os << " RangeMap:" << *mpRangeMap << " target_var:";
    parameter_write_value(os, *this->mpTargetVar);
    os << " mValueOnChange:";
    parameter_write_value(os, this->mValueOnChange);
    return os;
}

template <typename Derived, typename T, ParameterType::Enum Type>
T Parameter_Impl_Target_Number<Derived, T, Type>::GetValueIn() const
{
    float const stepped =
        parameter_round_to_step(mpRangeMap->OutToIn(float(this->mValue)), mpRangeMap->mStep);
    if constexpr (std::is_same<T, int>::value)
        return parameter_round_to_int(stepped);
    else
        return stepped;
}

template <typename Derived, typename T, ParameterType::Enum Type>
T Parameter_Impl_Target_Number<Derived, T, Type>::GetValueInRaw() const
{
    float const input = mpRangeMap->OutToIn(float(this->mValue));
    if constexpr (std::is_same<T, int>::value)
        return parameter_truncate_to_int(input);
    else
        return input;
}

template <typename Derived, typename T, ParameterType::Enum Type>
void Parameter_Impl_Target_Number<Derived, T, Type>::SetValueIn(T const& input)
{
    // The map clamps to the value range; no step rounding on the way in.
    float const value = mpRangeMap->InToOut(float(input));
    if constexpr (std::is_same<T, int>::value)
        this->mValue = parameter_round_to_int(value);
    else
        this->mValue = value;
    this->NotifyChanged();
}

template <typename Derived, typename T, ParameterType::Enum Type>
void Parameter_Impl_Target_Number<Derived, T, Type>::SetValue(T const& value)
{
    if constexpr (std::is_same<T, int>::value) {
        // Compared in double, which holds every int and every float exactly: a float holds the
        // integers only up to 2^24, so clamping through one would change larger values. An end
        // that is taken is truncated toward zero.
        float const a = mpRangeMap->mOutMin;
        float const b = mpRangeMap->mOutMax;
        float const lower = a < b ? a : b;
        float const upper = a < b ? b : a;
        if (double(value) < double(lower))
            this->mValue = parameter_truncate_to_int(lower);
        else if (double(value) > double(upper))
            this->mValue = parameter_truncate_to_int(upper);
        else
            this->mValue = value;
    } else {
        this->mValue = RangeMap::Clamp(value, mpRangeMap->mOutMin, mpRangeMap->mOutMax);
    }
    this->NotifyChanged();
}
