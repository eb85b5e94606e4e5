#pragma once

#include "common/painter/actions/action.h"

// The undo of a change of one parameter: it records the parameter's value before and after.
class ActionChangeParameterInterface : public Action
{
public:
    ActionChangeParameterInterface()
        : Action(ActionType::ACTION_CHANGE_PARAMETER)
    {}

    void OnApplied() const override {}
    ActionType::Enum GetType() const override { return ActionType::ACTION_CHANGE_PARAMETER; }
    int GetLayerId() const override { return -1; }

    // Takes the parameter's current value as the value before and forgets any value after.
    virtual void SaveStateBefore() = 0;
    // Takes the parameter's current value as the value after.
    virtual void SaveStateAfter() = 0;
};
