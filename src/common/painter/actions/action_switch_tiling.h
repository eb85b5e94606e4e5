#pragma once

#include "common/painter/actions/action.h"
#include "common/painter/actions/undo_targets.h"

// A switch of seamless tiling. Undo and Redo both switch again through the main window, whose
// switch records nothing while the undo stack runs.
class ActionSwitchTiling : public Action
{
public:
    explicit ActionSwitchTiling(TilingUndoTarget* mainWindow);
    ~ActionSwitchTiling() override;

    void Undo() override;
    void Redo() override;
    void OnApplied() const override {}
    ActionType::Enum GetType() const override { return mType; }
    int GetLayerId() const override { return -1; }

private:
    TilingUndoTarget* mpMainWindow;
};
