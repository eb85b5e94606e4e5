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
    EditorPath* mpPath;
    int mIndex;
    int mLayerId;
};
