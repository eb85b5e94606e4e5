#pragma once

#include "common/painter/base/parameter_impl_target.h"

#include <string>

// A text setting of an owner. Its text form is the text itself, whole and unquoted.
class ParameterString : public Parameter_Impl_Target<ParameterString, std::string, ParameterType::STRING>
{
public:
    ParameterString(std::string* target, int id, std::string name, std::string value);
    ParameterString(ParameterString const& other) = default;
    ~ParameterString() override;

    std::string ValueToString() const override;
    // Takes the whole text, blanks and all, also an empty one; always true.
    bool ValueFromString(std::string const& text) override;
};

extern template class Parameter_Impl<ParameterString, std::string, ParameterType::STRING>;
extern template class Parameter_Impl_Target<ParameterString, std::string, ParameterType::STRING>;
