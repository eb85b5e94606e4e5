/*
 * Puts a removed path point back at its index on Undo and removes it again on Redo. Each call
 * finds the layer's path by id and refreshes the editor after a change.
 */
#include "common/painter/actions/action_remove_point.h"

#include "common/painter/layers/layer_editable.h"
#include "common/painter/tools/editor.h"

ActionRemovePoint::ActionRemovePoint(Editor* editor, EditorPath* path, EditorPathPoint point, int index,
                                     int layerId)
    : ActionVector(ActionType::ACTION_REMOVE_POINT)
    , mpEditor(editor)
    , mpPath(path)
    , mPoint(point)
    , mIndex(index)
    , mLayerId(layerId)
{
    mpPauser = editor ? editor->GetPainter() : nullptr;
}

void ActionRemovePoint::UndoVector()
{
    PainterQtInterface* painter = mpEditor ? mpEditor->GetPainter() : nullptr;
    LayerEditable* layer = FindLayer(painter, mLayerId);
    if (!layer)
        return;
    EditorPath* path = layer->GetPath();
    // Insertion may append, so the index may equal the point count: on a three-point path, index 3
    // adds at the end.
    if (mIndex < 0 || size_t(mIndex) > path->mPoints.size())
        return;
    path->InsertPoint(mIndex, mPoint);
    Refresh(painter, mpEditor, layer, mLayerId, true, true);
}

void ActionRemovePoint::RedoVector()
{
    PainterQtInterface* painter = mpEditor ? mpEditor->GetPainter() : nullptr;
    LayerEditable* layer = FindLayer(painter, mLayerId);
    if (!layer)
        return;
    EditorPath* path = layer->GetPath();
    // Removal needs an existing point, so the index must be below the count.
    if (mIndex < 0 || size_t(mIndex) >= path->mPoints.size())
        return;
    path->RemovePoint(mIndex);
    Refresh(painter, mpEditor, layer, mLayerId, true, true);
}
