/*
 * Implements the part of the enum parameter that does not depend on the type: the ordered valid
 * range and the printing. Only the int-based Parameter_Impl base is instantiated here;
 * ParameterEnumTarget stays a header template.
 */
#include "common/painter/base/parameter_enum.h"

#include <algorithm>

template class Parameter_Impl<ParameterEnum, int, ParameterType::ENUM>;

// min and max accept the bounds in either order, so first 5 and last 2 give the range 2..5.
ParameterEnum::ParameterEnum(int id, std::string name, int value, int first, int last)
    : Parameter_Impl(id, name, value)
    , mFirst(std::min(first, last))
    , mLast(std::max(first, last))
{}

ParameterEnum::~ParameterEnum() = default;

// Everything that needs the owner's variable throws here, because only ParameterEnumTarget<E>
// holds that variable.
Parameter* ParameterEnum::Clone() const
{
    parameter_throw_not_overridden("ParameterEnum::Clone()");
}

bool ParameterEnum::Changed() const
{
    parameter_throw_not_overridden("ParameterEnum::Changed()");
}

bool ParameterEnum::UpdateTargetVar()
{
    parameter_throw_not_overridden("ParameterEnum::UpdateTargetVar()");
}

bool ParameterEnum::IsEnum(std::type_info const&) const
{
    parameter_throw_not_overridden("ParameterEnum::IsEnum(e)");
}

std::ostream& ParameterEnum::Print(std::ostream& os) const
{
    // The unbound print shows the value and the last announced value.
    return Parameter_Impl::Print(os) << " val:" << mValue << " mValueOnChange:" << mValueOnChange;
}

std::ostream& ParameterEnum::PrintBound(std::ostream& os, void const* target, int targetValue) const
{
    return Parameter_Impl::Print(os) << " val:" << mValue << " mpTargetVar:" << target
                                     << " *mpTargetVar:" << targetValue
                                     << " mValueOnChange:" << mValueOnChange;
}
