#pragma once

#include "common/painter/actions/action_vector.h"
#include "common/painter/strand/editor_path.h"

// A point added to an editable layer's path (the editor's mode 4).
class ActionAddPoint : public ActionVector
{
public:
    ActionAddPoint(Editor* editor, EditorPath* path, int layerId, EditorPathPoint point, int index);
    ActionType::Enum GetType() const override { return ActionType::ACTION_ADD_POINT; }
    int GetLayerId() const override { return mLayerId; }

    EditorPathPoint const& GetPoint() const { return mPoint; }
    int GetIndex() const { return mIndex; }

protected:
    void UndoVector() override;
    void RedoVector() override;

private:
    Editor* mpEditor;
    // Kept as handed over; undo and redo find the layer's path again by the layer id, the layer
    // may have been replaced since.
    [[maybe_unused]] EditorPath* mpPath;
    int mLayerId;
    EditorPathPoint mPoint;
    int mIndex;
};
