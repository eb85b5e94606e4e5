/*
 * Toggles the snap flag of one point in an editable layer's path, so one call serves both undo and
 * redo.
 */
#include "common/painter/actions/action_change_point_type.h"

#include "common/painter/layers/layer_editable.h"
#include "common/painter/strand/editor_path.h"
#include "common/painter/tools/editor.h"

ActionChangePointType::ActionChangePointType(Editor* editor, EditorPath* path, int index, int layerId)
    : ActionVector(ActionType::ACTION_CHANGE_POINT_TYPE)
    , mpEditor(editor)
    , mpPath(path)
    , mIndex(index)
    , mLayerId(layerId)
{
    mpPauser = editor ? editor->GetPainter() : nullptr;
}

void ActionChangePointType::Toggle()
{
    // The layer is found by id each time. A missing layer or an index outside the path's points
    // makes the toggle do nothing.
    LayerEditable* layer = FindLayer(mpEditor ? mpEditor->GetPainter() : nullptr, mLayerId);
    if (!layer)
        return;
    EditorPath* path = layer->GetPath();
    if (mIndex < 0 || size_t(mIndex) >= path->mPoints.size())
        return;
    // A snap point gets type 0 and any other point gets type 1.
    path->SetPointType(mIndex, path->mPoints[size_t(mIndex)].isSnap ? 0 : 1);
}
