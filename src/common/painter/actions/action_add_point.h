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
    EditorPath* mpPath;
    int mLayerId;
    EditorPathPoint mPoint;
    int mIndex;
};
