/*
 * Undo and Redo both call SetTiling on the target, so each call switches tiling the other way.
 */
#include "common/painter/actions/action_switch_tiling.h"

#include "common/painter/actions/undo_targets.h"

ActionSwitchTiling::ActionSwitchTiling(TilingUndoTarget* mainWindow)
    : Action(ActionType::ACTION_SWITCH_TILING)
    , mpMainWindow(mainWindow)
{}

ActionSwitchTiling::~ActionSwitchTiling() = default;

void ActionSwitchTiling::Undo()
{
    mpMainWindow->SetTiling();
}

void ActionSwitchTiling::Redo()
{
    mpMainWindow->SetTiling();
}
