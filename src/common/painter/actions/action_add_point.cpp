/*
 * Undoes and redoes a point insertion by index into the path of the layer, which is found again by
 * its id. Both skip without a change when the layer is gone or the index is out of range.
 */
#include "common/painter/actions/action_add_point.h"

#include "common/painter/layers/layer_editable.h"
#include "common/painter/tools/editor.h"

ActionAddPoint::ActionAddPoint(Editor* editor, EditorPath* path, int layerId, EditorPathPoint point, int index)
    : ActionVector(ActionType::ACTION_ADD_POINT)
    , mpEditor(editor)
    , mpPath(path)
    , mLayerId(layerId)
    , mPoint(point)
    , mIndex(index)
{
    mpPauser = editor ? editor->GetPainter() : nullptr;
}

void ActionAddPoint::UndoVector()
{
    PainterQtInterface* painter = mpEditor ? mpEditor->GetPainter() : nullptr;
    LayerEditable* layer = FindLayer(painter, mLayerId);
    if (!layer)
        return;
    EditorPath* path = layer->GetPath();
    // Removal needs an existing point: with 3 points, only indexes 0 to 2 pass.
    if (mIndex < 0 || size_t(mIndex) >= path->mPoints.size())
        return;
    path->RemovePoint(mIndex);
    Refresh(painter, mpEditor, layer, mLayerId, true, true);
}

void ActionAddPoint::RedoVector()
{
    PainterQtInterface* painter = mpEditor ? mpEditor->GetPainter() : nullptr;
    LayerEditable* layer = FindLayer(painter, mLayerId);
    if (!layer)
        return;
    EditorPath* path = layer->GetPath();
    // Insertion may also append: with 3 points, index 3 passes and puts the point at the end.
    if (mIndex < 0 || size_t(mIndex) > path->mPoints.size())
        return;
    path->InsertPoint(mIndex, mPoint);
    Refresh(painter, mpEditor, layer, mLayerId, true, true);
}
