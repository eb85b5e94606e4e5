/*
 * Records a drag of points on an editable layer's path and replays it either way. SaveStateBefore
 * copies all points and the strand set. SaveStateAfter, which must follow, keeps moves of the
 * points that moved, frees the copy and stores the strand set after. Apply shifts each point by
 * its difference times the sign and sets the matching whole strand set.
 */
#include "common/painter/actions/action_move_points.h"

#include "common/painter/layers/layer_editable.h"
#include "common/painter/tools/editor.h"

ActionMovePoints::ActionMovePoints(EditorPath* path, Editor* editor, int layerId)
    : ActionVector(ActionType::ACTION_MOVE_POINTS)
    , mpPath(path)
    , mpEditor(editor)
    , mLayerId(layerId)
    , mpStrandsBefore(new StringVec())
    , mpStrandsAfter(new StringVec())
{
    mpPauser = editor ? editor->GetPainter() : nullptr;
}

void ActionMovePoints::SaveStateBefore()
{
    mPointsBefore = mpPath->mPoints;
    *mpStrandsBefore = *mpPath->mpFirstFrameString;
}

void ActionMovePoints::SaveStateAfter()
{
    mMoves = PointMoves(mPointsBefore, mpPath->mPoints);
    *mpStrandsAfter = *mpPath->mpFirstFrameString;
    std::vector<EditorPathPoint>().swap(mPointsBefore);
}

void ActionMovePoints::Apply(float sign, StringVec const& strands)
{
    PainterQtInterface* painter = mpEditor ? mpEditor->GetPainter() : nullptr;
    LayerEditable* layer = FindLayer(painter, mLayerId);
    if (!layer)
        return;
    EditorPath* path = layer->GetPath();
    for (Move const& m : mMoves) {
        if (m.index < 0 || size_t(m.index) >= path->mPoints.size())
            break;
        path->MovePoint(m.index, Coord2d<float>(sign * m.dx, sign * m.dy));
    }
    path->SetStringVec(strands);
    Refresh(painter, mpEditor, layer, mLayerId, true, true);
}
