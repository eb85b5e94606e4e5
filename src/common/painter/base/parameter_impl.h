#pragma once

#include "common/painter/base/coord2d.h"
#include "common/painter/base/parameter.h"

#include <ostream>
#include <string>
#include <type_traits>

template <typename T, typename Premultiplied> struct ColorA;
using ParameterColorValue = ColorA<unsigned char, std::integral_constant<bool, false>>;

// Value helpers shared by all parameter classes, one overload per value type. Texts use the
// classic C locale whatever the process locale is.
//
// Equality as notification and comparison see it: floats (also inside coordinates) count a
// not-a-number on either side as equal, so a NaN never announces itself over and over.
bool parameter_values_equal(int a, int b);
bool parameter_values_equal(float a, float b);
bool parameter_values_equal(bool a, bool b);
bool parameter_values_equal(std::string const& a, std::string const& b);
bool parameter_values_equal(ParameterColorValue const& a, ParameterColorValue const& b);
bool parameter_values_equal(Coord2d<int> const& a, Coord2d<int> const& b);
bool parameter_values_equal(Coord2d<float> const& a, Coord2d<float> const& b);

// Writes a value the way the text form and the diagnostic print show it: numbers as the stream
// writes them (floats as double), bools as 1 or 0, colours as "(rrr,ggg,bbb,aaa)" with each
// channel right-aligned in three places, coordinates as "[x, y]".
void parameter_write_value(std::ostream& os, int v);
void parameter_write_value(std::ostream& os, float v);
void parameter_write_value(std::ostream& os, bool v);
void parameter_write_value(std::ostream& os, std::string const& v);
void parameter_write_value(std::ostream& os, ParameterColorValue const& v);
void parameter_write_value(std::ostream& os, Coord2d<int> const& v);
void parameter_write_value(std::ostream& os, Coord2d<float> const& v);

// The text form: the written value with default stream settings (floats with six significant
// digits). Instantiated for the seven value types above.
template <typename T> std::string parameter_value_to_string(T const& v);

// Reads a value from text. Leading blanks are skipped and text after the value is ignored; false
// (and v unspecified) when no value of the type can be read. Bools accept only the numbers 0 and
// 1; colours skip to "(" and to each "," and refuse channels outside 0..255; coordinates are two
// plain numbers.
bool parameter_value_from_string(std::string const& text, int& v);
bool parameter_value_from_string(std::string const& text, float& v);
bool parameter_value_from_string(std::string const& text, bool& v);
bool parameter_value_from_string(std::string const& text, std::string& v);
bool parameter_value_from_string(std::string const& text, ParameterColorValue& v);
bool parameter_value_from_string(std::string const& text, Coord2d<int>& v);
bool parameter_value_from_string(std::string const& text, Coord2d<float>& v);

// Throws the runtime_error of an operation that a class was meant to replace.
[[noreturn]] void parameter_throw_not_overridden(char const* operation);

// A parameter with a value of type T. Derived is the concrete class: the typed list hands it to
// its listeners, and it may restrict the values it accepts by hiding AcceptsValue.
//
// Notification: a stored value is announced only when it differs from the value of the last
// announcement, and only while the callbacks are not blocked; listeners of Parameter* hear of it
// before those of Derived*.
template <typename Derived, typename T, ParameterType::Enum Type> class Parameter_Impl : public Parameter
{
public:
    using ValueType = T;

    Parameter_Impl(int id, std::string const& name, T const& value);
    // The copy shares both lists' registrations with the source.
    Parameter_Impl(Parameter_Impl const& other) = default;

    T const& GetValue() const { return mValue; }
    T const& GetValueOnChange() const { return mValueOnChange; }
    // Stores and announces the value; false (nothing stored) when the class refuses it.
    bool SetValue(T const& value);

    // Listeners of this type of parameter register here.
    Callbacks<Derived*>& GetTypedCallbacks() { return mTypedCallbacks; }

    // Every value is storable unless the concrete class says otherwise.
    bool AcceptsValue(T const&) const { return true; }

    Parameter* Clone() const override;
    bool Changed() const override;
    bool UpdateTargetVar() override;
    void CopyValueFrom(Parameter const* other) override;
    void ClearCallbacks() override;
    void NotifyChanged() override;
    void ResetOnChange() override;
    void SetValueFrom(Parameter const* other) override;
    bool HasSameValueAs(Parameter const* other) const override;
    std::string ValueToString() const override;
    bool ValueFromString(std::string const& text) override;
    void SetCallbacksBlocked(bool blocked) override;
    std::ostream& Print(std::ostream& os) const override;

protected:
    bool Accepts(T const& value) const { return static_cast<Derived const*>(this)->AcceptsValue(value); }

    T mValue;
    T mValueOnChange;

private:
    Callbacks<Derived*> mTypedCallbacks;
};

// Members are defined out of line so that the concrete classes can instantiate them once.

template <typename Derived, typename T, ParameterType::Enum Type>
Parameter_Impl<Derived, T, Type>::Parameter_Impl(int id, std::string const& name, T const& value)
    : Parameter(Type, id, name)
    , mValue(value)
    , mValueOnChange(value)
{}

template <typename Derived, typename T, ParameterType::Enum Type>
bool Parameter_Impl<Derived, T, Type>::SetValue(T const& value)
{
    if (!Accepts(value))
        return false;
    mValue = value;
    NotifyChanged();
    return true;
}

template <typename Derived, typename T, ParameterType::Enum Type>
Parameter* Parameter_Impl<Derived, T, Type>::Clone() const
{
    return new Derived(static_cast<Derived const&>(*this));
}

template <typename Derived, typename T, ParameterType::Enum Type>
bool Parameter_Impl<Derived, T, Type>::Changed() const
{
    parameter_throw_not_overridden("Parameter_Impl::Changed()");
}

template <typename Derived, typename T, ParameterType::Enum Type>
bool Parameter_Impl<Derived, T, Type>::UpdateTargetVar()
{
    parameter_throw_not_overridden("Parameter_Impl::UpdateTargetVar()");
}

template <typename Derived, typename T, ParameterType::Enum Type>
void Parameter_Impl<Derived, T, Type>::ResetOnChange()
{
    parameter_throw_not_overridden("Parameter_Impl::ResetOnChange()");
}

// A parameter of another kind is a broken precondition; it is ignored rather than misread.
template <typename Derived, typename T, ParameterType::Enum Type>
void Parameter_Impl<Derived, T, Type>::CopyValueFrom(Parameter const* other)
{
    Parameter_Impl::SetValueFrom(other);
}

template <typename Derived, typename T, ParameterType::Enum Type>
void Parameter_Impl<Derived, T, Type>::SetValueFrom(Parameter const* other)
{
    Derived const* source = dynamic_cast<Derived const*>(other);
    if (!source || !Accepts(source->mValue))
        return;
    mValue = source->mValue;
    NotifyChanged();
}

template <typename Derived, typename T, ParameterType::Enum Type>
bool Parameter_Impl<Derived, T, Type>::HasSameValueAs(Parameter const* other) const
{
    Derived const* source = dynamic_cast<Derived const*>(other);
    return source && parameter_values_equal(mValue, source->mValue);
}

template <typename Derived, typename T, ParameterType::Enum Type>
void Parameter_Impl<Derived, T, Type>::ClearCallbacks()
{
    Parameter::ClearCallbacks();
    mTypedCallbacks.Clear();
}

template <typename Derived, typename T, ParameterType::Enum Type>
void Parameter_Impl<Derived, T, Type>::NotifyChanged()
{
    // While blocked the last announced value stays, so the change is not lost for a later one.
    if (GetCallbacks().IsBlocked())
        return;
    if (parameter_values_equal(mValue, mValueOnChange))
        return;
    mValueOnChange = mValue;
    CountChange();
    GetCallbacks().Process("", this);
    mTypedCallbacks.Process("", static_cast<Derived*>(this));
}

template <typename Derived, typename T, ParameterType::Enum Type>
void Parameter_Impl<Derived, T, Type>::SetCallbacksBlocked(bool blocked)
{
    Parameter::SetCallbacksBlocked(blocked);
    mTypedCallbacks.SetBlocked(blocked);
}

template <typename Derived, typename T, ParameterType::Enum Type>
std::string Parameter_Impl<Derived, T, Type>::ValueToString() const
{
    return parameter_value_to_string(mValue);
}

template <typename Derived, typename T, ParameterType::Enum Type>
bool Parameter_Impl<Derived, T, Type>::ValueFromString(std::string const& text)
{
    T value{};
    if (!parameter_value_from_string(text, value) || !Accepts(value))
        return false;
    mValue = value;
    NotifyChanged();
    return true;
}

template <typename Derived, typename T, ParameterType::Enum Type>
std::ostream& Parameter_Impl<Derived, T, Type>::Print(std::ostream& os) const
{
    Parameter::Print(os) << " val:";
    parameter_write_value(os, mValue);
    return os;
}
