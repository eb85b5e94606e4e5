/*
 * Forwards both save calls to each child that is a parameter-change action, first to last;
 * children of other kinds are skipped.
 */
#include "common/painter/actions/action_change_parameters.h"

#include "common/painter/actions/action_change_parameter_interface.h"

void ActionChangeParameters::SaveStateBefore()
{
    for (auto& child : mChildren)
        if (auto* c = dynamic_cast<ActionChangeParameterInterface*>(child.get()))
            c->SaveStateBefore();
}

void ActionChangeParameters::SaveStateAfter()
{
    for (auto& child : mChildren)
        if (auto* c = dynamic_cast<ActionChangeParameterInterface*>(child.get()))
            c->SaveStateAfter();
}
