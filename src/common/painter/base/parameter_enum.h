#pragma once

#include "common/painter/base/parameter_impl.h"

#include <ostream>
#include <string>
#include <typeinfo>
#include <utility>

// A choice among the enumerators of an owner's enumeration, held as an int so that tables,
// undo and text treat every enumeration alike. The valid values are the contiguous range
// first..last given at construction: a value outside it, from text, from another parameter or
// set directly, is refused and the value kept, since owners index tables with it.
// Only built as the base of a ParameterEnumTarget.
class ParameterEnum : public Parameter_Impl<ParameterEnum, int, ParameterType::ENUM>
{
public:
    // The initial value is stored as given.
    ParameterEnum(int id, std::string name, int value, int first, int last);
    ParameterEnum(ParameterEnum const& other) = default;
    ~ParameterEnum() override;

    // Whether value is one of the enumeration's values.
    bool AcceptsValue(int value) const { return value >= mFirst && value <= mLast; }

    Parameter* Clone() const override;
    bool Changed() const override;
    bool UpdateTargetVar() override;
    std::ostream& Print(std::ostream& os) const override;
    // Whether the bound variable is of the enumeration type e.
    virtual bool IsEnum(std::type_info const& e) const;

protected:
    // The print of a bound enum: the value, the variable's address and content, the last announced value.
    std::ostream& PrintBound(std::ostream& os, void const* target, int targetValue) const;

private:
    int mFirst;
    int mLast;
};

extern template class Parameter_Impl<ParameterEnum, int, ParameterType::ENUM>;

// An enum parameter bound to the owner's variable of type E. Its copies share the source's
// registrations, so a clone handed to another table keeps reaching the source's listeners.
template <typename E> class ParameterEnumTarget : public ParameterEnum
{
public:
    // Valid values are first..last; the initial value is written into the variable.
    ParameterEnumTarget(E* target, int id, std::string name, E value, E first, E last)
        : ParameterEnum(id, std::move(name), static_cast<int>(value), static_cast<int>(first),
                        static_cast<int>(last))
        , mpTargetVar(target)
    {
        *mpTargetVar = value;
    }
    ParameterEnumTarget(ParameterEnumTarget const& other) = default;

    E* GetTargetVar() const { return mpTargetVar; }

    Parameter* Clone() const override { return new ParameterEnumTarget(*this); }
    bool Changed() const override { return mValue != static_cast<int>(*mpTargetVar); }
    bool UpdateTargetVar() override
    {
        if (!Changed())
            return false;
        *mpTargetVar = static_cast<E>(mValue);
        return true;
    }
    void ResetOnChange() override { mValueOnChange = static_cast<int>(*mpTargetVar); }
    std::ostream& Print(std::ostream& os) const override
    {
        return PrintBound(os, mpTargetVar, static_cast<int>(*mpTargetVar));
    }
    bool IsEnum(std::type_info const& e) const override { return e == typeid(E); }

private:
    E* mpTargetVar;
};
