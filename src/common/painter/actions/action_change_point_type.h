#pragma once

#include "common/painter/actions/action_vector.h"

// A point's snap flag toggled; undo and redo both invert it.
class ActionChangePointType : public ActionVector
{
public:
    // The editor gives the painter whose layers the path belongs to.
    ActionChangePointType(Editor* editor, EditorPath* path, int index, int layerId);
    ActionType::Enum GetType() const override { return ActionType::ACTION_CHANGE_POINT_TYPE; }
    int GetLayerId() const override { return mLayerId; }
    int GetIndex() const { return mIndex; }

protected:
    void UndoVector() override { Toggle(); }
    void RedoVector() override { Toggle(); }

private:
    void Toggle();

    Editor* mpEditor;
    // Kept as handed over; undo and redo find the layer's path again by the layer id, the layer
    // may have been replaced since.
    [[maybe_unused]] EditorPath* mpPath;
    int mIndex;
    int mLayerId;
};
