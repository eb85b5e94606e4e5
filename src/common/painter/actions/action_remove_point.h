#pragma once

#include "common/painter/actions/action_vector.h"
#include "common/painter/strand/editor_path.h"

// A point removed from an editable layer's path (the editor's mode 4); undo puts it back whole.
class ActionRemovePoint : public ActionVector
{
public:
    ActionRemovePoint(Editor* editor, EditorPath* path, EditorPathPoint point, int index, int layerId);
    ActionType::Enum GetType() const override { return ActionType::ACTION_REMOVE_POINT; }
    int GetLayerId() const override { return mLayerId; }

protected:
    void UndoVector() override;
    void RedoVector() override;

private:
    Editor* mpEditor;
    // Kept as handed over; undo and redo find the layer's path again by the layer id, the layer
    // may have been replaced since.
    [[maybe_unused]] EditorPath* mpPath;
    EditorPathPoint mPoint;
    int mIndex;
    int mLayerId;
};
