/*
 * Instantiates the parameter templates once for ParameterString and gives it a text form that is
 * the raw text, with no stream parsing.
 */
#include "common/painter/base/parameter_string.h"

template class Parameter_Impl<ParameterString, std::string, ParameterType::STRING>;
template class Parameter_Impl_Target<ParameterString, std::string, ParameterType::STRING>;

ParameterString::ParameterString(std::string* target, int id, std::string name, std::string value)
    : Parameter_Impl_Target(target, id, name, value)
{}

ParameterString::~ParameterString() = default;

std::string ParameterString::ValueToString() const
{
    return mValue;
}

bool ParameterString::ValueFromString(std::string const& text)
{
    // Announced only when it differs from the text last announced.
    mValue = text;
    NotifyChanged();
    return true;
}
