#pragma once

#include "common/painter/actions/action_change_parameter_interface.h"
#include "common/painter/base/parameter_bool.h"
#include "common/painter/base/parameter_color.h"
#include "common/painter/base/parameter_coord2.h"
#include "common/painter/base/parameter_enum.h"
#include "common/painter/base/parameter_float.h"
#include "common/painter/base/parameter_int.h"
#include "common/painter/base/parameter_string.h"
#include "common/painter/base/parameter_table_write.h"

#include <optional>
#include <type_traits>

// The change of one parameter of class P with values of type T. The parameter is not owned and
// must outlive the action. Integer and float actions may work on the slider side of the
// parameter's range map (mapped values) instead of on the plain values.
template <typename P, typename T> class ActionChangeParameter : public ActionChangeParameterInterface
{
public:
    static constexpr bool IS_NUMBER =
        std::is_same<P, ParameterInt>::value || std::is_same<P, ParameterFloat>::value;

    ActionChangeParameter(P* parameter, std::optional<T> valueBefore, bool useMappedValue)
        : mParameter(parameter)
        , mValueBefore(std::move(valueBefore))
        , mUseMappedValue(IS_NUMBER && useMappedValue)
    {}

    void Undo() override
    {
        if (mValueBefore)
            SetParameterValue(*mValueBefore);
    }
    void Redo() override
    {
        if (mValueAfter)
            SetParameterValue(*mValueAfter);
    }

    // Same kind and same parameter object; other must have an effect.
    bool CanMerge(Action const* other) override
    {
        auto const* o = dynamic_cast<ActionChangeParameter const*>(other);
        return o && o->HasEffect() && o->mParameter == mParameter;
    }
    // Keeps the own value before; takes the other's value after.
    void Merge(Action* other) override
    {
        if (auto const* o = dynamic_cast<ActionChangeParameter const*>(other))
            mValueAfter = o->mValueAfter;
    }
    bool HasEffect() const override
    {
        return mValueBefore && mValueAfter && !parameter_values_equal(*mValueBefore, *mValueAfter);
    }

    void SaveStateBefore() override
    {
        mValueBefore = GetParameterValue();
        mValueAfter.reset();
    }
    void SaveStateAfter() override { mValueAfter = GetParameterValue(); }

    P* GetParameter() const { return mParameter; }
    std::optional<T> const& GetValueBefore() const { return mValueBefore; }
    std::optional<T> const& GetValueAfter() const { return mValueAfter; }
    bool GetUseMappedValue() const { return mUseMappedValue; }

private:
    T GetParameterValue() const
    {
        if constexpr (IS_NUMBER) {
            if (mUseMappedValue)
                return mParameter->GetValueIn();
        }
        return mParameter->GetValue();
    }
    // Numbers go through the range map (mapped) or are limited to the range; other kinds are
    // stored as they are. Either way the parameter announces the change itself.
    // Written under the parameter's table lock, under which other threads read it.
    void SetParameterValue(T const& value)
    {
        write_under_table_lock(mParameter, [this, &value] {
            if constexpr (IS_NUMBER) {
                if (mUseMappedValue)
                    mParameter->SetValueIn(value);
                else
                    mParameter->SetValue(value);
            } else {
                mParameter->SetValue(value);
            }
        });
    }

    P* mParameter;
    std::optional<T> mValueBefore;
    std::optional<T> mValueAfter;
    bool mUseMappedValue;
};

using ActionChangeParameterInt = ActionChangeParameter<ParameterInt, int>;
using ActionChangeParameterFloat = ActionChangeParameter<ParameterFloat, float>;
using ActionChangeParameterBool = ActionChangeParameter<ParameterBool, bool>;
using ActionChangeParameterEnum = ActionChangeParameter<ParameterEnum, int>;
using ActionChangeParameterColor = ActionChangeParameter<ParameterColor, ColorA<unsigned char>>;
using ActionChangeParameterString = ActionChangeParameter<ParameterString, std::string>;
using ActionChangeParameterCoord2f = ActionChangeParameter<ParameterCoord2f, Coord2d<float>>;
using ActionChangeParameterCoord2i = ActionChangeParameter<ParameterCoord2i, Coord2d<int>>;

extern template class ActionChangeParameter<ParameterInt, int>;
extern template class ActionChangeParameter<ParameterFloat, float>;
extern template class ActionChangeParameter<ParameterBool, bool>;
extern template class ActionChangeParameter<ParameterEnum, int>;
extern template class ActionChangeParameter<ParameterColor, ColorA<unsigned char>>;
extern template class ActionChangeParameter<ParameterString, std::string>;
extern template class ActionChangeParameter<ParameterCoord2f, Coord2d<float>>;
extern template class ActionChangeParameter<ParameterCoord2i, Coord2d<int>>;
