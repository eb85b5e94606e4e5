#pragma once

#include "common/painter/actions/multi_action.h"

// The changes of several parameters made by one edit, one parameter-change child each.
class ActionChangeParameters : public MultiAction
{
public:
    ActionChangeParameters()
        : MultiAction(ActionType::ACTION_CHANGE_PARAMETERS)
    {}

    // Passed on to every parameter-change child, first to last.
    virtual void SaveStateBefore();
    virtual void SaveStateAfter();
};
