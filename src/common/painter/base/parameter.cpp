/*
 * Supplies what every parameter shares: printing with a type name, the process-wide change
 * counter, notification, and a comparison of input values dispatched on the type tag. Operations
 * that need the value throw here and come from the derived classes. HasSameInputValueAs downcasts
 * both sides to the class that the tag names before comparing.
 */
#include "common/painter/base/parameter.h"

#include "common/painter/base/named_mutex.h"
#include "common/painter/base/parameter_bool.h"
#include "common/painter/base/parameter_color.h"
#include "common/painter/base/parameter_coord2.h"
#include "common/painter/base/parameter_enum.h"
#include "common/painter/base/parameter_float.h"
#include "common/painter/base/parameter_int.h"
#include "common/painter/base/parameter_string.h"

#include <atomic>
#include <ostream>

namespace
{
// A tag outside the enumerators, which the int-based enum can hold, falls through to the unknown
// marker.
char const* type_name(ParameterType::Enum type)
{
    switch (type) {
    case ParameterType::INT:
        return "INT";
    case ParameterType::FLOAT:
        return "FLOAT";
    case ParameterType::BOOL:
        return "BOOL";
    case ParameterType::ENUM:
        return "ENUM";
    case ParameterType::STRING:
        return "STRING";
    case ParameterType::COLOR:
        return "COLOR";
    case ParameterType::COORD2I:
        return "COORD2I";
    case ParameterType::COORD2F:
        return "COORD2F";
    }
    return "!!!UNKNOWN_TYPE!!!";
}

bool is_known_type(ParameterType::Enum type)
{
    // Relies on the tags being contiguous from 0 to 7, so a type added after COORD2F also has to
    // move this bound.
    return int(type) >= ParameterType::INT && int(type) <= ParameterType::COORD2F;
}

// Both parameters as class P, or false when either is not one.
template <typename P, typename Compare>
bool compare_as(Parameter const* a, Parameter const* b, Compare compare)
{
    // dynamic_cast yields null for an object that is not a P, so a tag that disagrees with the
    // real class answers false instead of misreading the object.
    P const* pa = dynamic_cast<P const*>(a);
    P const* pb = dynamic_cast<P const*>(b);
    return pa && pb && compare(*pa, *pb);
}

template <typename P> bool same_values(Parameter const* a, Parameter const* b)
{
    // Used for the kinds without an input scale: their held values are compared.
    return compare_as<P>(
        a, b, [](P const& x, P const& y) { return parameter_values_equal(x.GetValue(), y.GetValue()); });
}
} // namespace

Parameter::Parameter(ParameterType::Enum type, int id, std::string const& name)
    : mId(id)
    , mType(type)
    , mName(name)
{}

Parameter::~Parameter() = default;

bool Parameter::Changed() const
{
    parameter_throw_not_overridden("Parameter::Changed()");
}

bool Parameter::UpdateTargetVar()
{
    parameter_throw_not_overridden("Parameter::UpdateTargetVar()");
}

void Parameter::CopyValueFrom(Parameter const*)
{
    parameter_throw_not_overridden("Parameter::CopyValueFrom()");
}

void Parameter::ClearCallbacks()
{
    mCallbacks.Clear();
}

namespace
{
// One counter for the whole process, shared by every parameter.
std::atomic<uint64_t> gParameterChanges{0};
} // namespace

uint64_t Parameter::GetChangeCount()
{
    // Relaxed order: the count itself is atomic but orders no other memory, so it tells a reader
    // that some value changed, not which one.
    return gParameterChanges.load(std::memory_order_relaxed);
}

void Parameter::CountChange()
{
    gParameterChanges.fetch_add(1, std::memory_order_relaxed);
}

void Parameter::NotifyChanged()
{
    // Counted before the listeners run, so a listener on the same thread that reads GetChangeCount
    // already sees this change.
    CountChange();
    mCallbacks.Process("", this);
}

void Parameter::ResetOnChange()
{
    parameter_throw_not_overridden("Parameter::ResetOnChange()");
}

void Parameter::SetValueFrom(Parameter const*)
{
    parameter_throw_not_overridden("Parameter::SetValueFrom()");
}

bool Parameter::HasSameValueAs(Parameter const*) const
{
    parameter_throw_not_overridden("Parameter::HasSameValueAs()");
}

bool Parameter::HasSameInputValueAs(Parameter const* other) const
{
    // Tags must match first: an INT and a FLOAT answer false even when they hold equal numbers.
    if (other->GetType() != mType)
        return false;
    switch (mType) {
    case ParameterType::INT:
        return compare_as<ParameterInt>(this, other, [](ParameterInt const& a, ParameterInt const& b) {
            // Ints compare exactly; floats go through parameter_values_equal, where a NaN on
            // either side counts as equal.
            return a.GetValueIn() == b.GetValueIn();
        });
    case ParameterType::FLOAT:
        return compare_as<ParameterFloat>(this, other, [](ParameterFloat const& a, ParameterFloat const& b) {
            return parameter_values_equal(a.GetValueIn(), b.GetValueIn());
        });
    case ParameterType::BOOL:
        return same_values<ParameterBool>(this, other);
    case ParameterType::ENUM:
        return same_values<ParameterEnum>(this, other);
    case ParameterType::STRING:
        return same_values<ParameterString>(this, other);
    case ParameterType::COLOR:
        return same_values<ParameterColor>(this, other);
    case ParameterType::COORD2I:
        return same_values<ParameterCoord2i>(this, other);
    case ParameterType::COORD2F:
        return same_values<ParameterCoord2f>(this, other);
    }
    // Reached only for a tag outside the eight.
    return false;
}

std::string Parameter::ValueToString() const
{
    parameter_throw_not_overridden("Parameter::ValueToString()");
}

bool Parameter::ValueFromString(std::string const&)
{
    parameter_throw_not_overridden("Parameter::ValueFromString()");
}

void Parameter::SetCallbacksBlocked(bool blocked)
{
    mCallbacks.SetBlocked(blocked);
}

std::ostream& Parameter::Print(std::ostream& os) const
{
    // For example: id:3 name:size type:FLOAT.
    return os << "id:" << mId << " name:" << mName << " type:" << type_name(mType);
}

std::ostream& operator<<(std::ostream& os, Parameter const& parameter)
{
    // Unknown tags print nothing, not even the base fields.
    if (is_known_type(parameter.GetType()))
        parameter.Print(os);
    return os;
}

QMutex* Parameter::GetTableMutex() const
{
    // A copied parameter starts with null here, because TableLink's copy leaves the link empty.
    return mTable.mutex ? mTable.mutex->GetMutex() : nullptr;
}
