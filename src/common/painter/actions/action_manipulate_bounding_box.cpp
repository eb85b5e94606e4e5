/*
 * Records a handle drag on an editable layer's path box or strand box and replays it either way.
 * SaveStateBefore picks the box and copies its handles, flip, angle and scales, the path points
 * for the path box, and the strand set. SaveStateAfter must follow it: it turns points and handles
 * into per-index moves, the flip into a product and the angle into a change, and keeps the scales
 * and strand set whole. Apply finds the layer again by id and adds the differences with sign +1 on
 * undo, -1 on redo.
 */
#include "common/painter/actions/action_manipulate_bounding_box.h"

#include "common/painter/layers/layer_editable.h"
#include "common/painter/tools/bounding_box_editor.h"
#include "common/painter/tools/editor.h"

ActionManipulateBoundingBox::ActionManipulateBoundingBox(Editor* editor, Viewport* viewport, LayerEditable* layer,
                                                         int layerId)
    : ActionVector(ActionType::ACTION_MANIPULATE_BOUNDING_BOX)
    , mpEditor(editor)
    , mpViewport(viewport)
    , mpLayer(layer)
    , mpPath(layer->GetPath())
    , mLayerId(layerId)
    , mpStrandsBefore(new StringVec())
    , mpStrandsAfter(new StringVec())
{
    mpPauser = editor ? editor->GetPainter() : nullptr;
}

BoundingBoxEditor* ActionManipulateBoundingBox::Box(LayerEditable* layer) const
{
    return mWhich == 0 ? layer->GetPathBoxEditor() : layer->GetStrandsBoxEditor();
}

void ActionManipulateBoundingBox::SaveStateBefore(int which)
{
    // Any value other than 0 selects the strand box.
    mWhich = which == 0 ? 0 : 1;
    mpBox = Box(mpLayer);
    mHandlesBefore = mpBox->mHandles;
    mFlipSignBefore = mpBox->mFlipSign;
    mAngleBefore = mpBox->mAngle;
    mAreaScaleBefore = mpBox->mAreaScale;
    mScaleXBefore = mpBox->mScaleX;
    mScaleYBefore = mpBox->mScaleY;
    if (mWhich == 0)
        mPointsBefore = mpPath->mPoints;
    *mpStrandsBefore = *mpPath->mpFirstFrameString;
}

void ActionManipulateBoundingBox::SaveStateAfter(int)
{
    if (mWhich == 0) {
        mPointMoves = PointMoves(mPointsBefore, mpPath->mPoints);
        // Swapping with an empty vector frees the copy's memory, which clear() would keep.
        std::vector<EditorPathPoint>().swap(mPointsBefore);
    }
    *mpStrandsAfter = *mpPath->mpFirstFrameString;
    mHandleMoves = HandleMoves(mHandlesBefore, mpBox->mHandles);
    std::vector<Coord2d<float>>().swap(mHandlesBefore);
    // With signs of 1 and -1 the product toggles between states: 1 to -1 gives -1, and multiplying
    // by it restores either side.
    mFlipProduct = mFlipSignBefore * mpBox->mFlipSign;
    // Before minus after, so undo adds it and redo subtracts it: 30 to 45 gives -15, and 45 + -15
    // is 30 again.
    mAngleChange = mAngleBefore - mpBox->mAngle;
    mAreaScaleAfter = mpBox->mAreaScale;
    mScaleXAfter = mpBox->mScaleX;
    mScaleYAfter = mpBox->mScaleY;
}

void ActionManipulateBoundingBox::Apply(bool undo)
{
    PainterQtInterface* painter = mpEditor ? mpEditor->GetPainter() : nullptr;
    // The layer may have been deleted since: only the one the layer manager still has is touched.
    LayerEditable* layer = FindLayer(painter, mLayerId);
    if (!layer)
        return;
    EditorPath* path = layer->GetPath();
    BoundingBoxEditor* box = Box(layer);
    const float sign = undo ? 1.0f : -1.0f;
    if (mWhich == 0) {
        for (Move const& m : mPointMoves)
            path->MovePoint(m.index, Coord2d<float>(sign * m.dx, sign * m.dy));
    }
    for (Move const& m : mHandleMoves) {
        if (m.index < 0 || size_t(m.index) >= box->mHandles.size())
            continue;
        box->mHandles[size_t(m.index)].x += sign * m.dx;
        box->mHandles[size_t(m.index)].y += sign * m.dy;
    }
    box->mAreaScale = undo ? mAreaScaleBefore : mAreaScaleAfter;
    box->mScaleX = undo ? mScaleXBefore : mScaleXAfter;
    box->mScaleY = undo ? mScaleYBefore : mScaleYAfter;
    box->mFlipSign *= mFlipProduct;
    box->mAngle += sign * mAngleChange;
    path->SetStringVec(undo ? *mpStrandsBefore : *mpStrandsAfter);
    EditorPath::BuildSpline(11, path->mPoints, &path->mSpline, 0);
    // After a path-box change the strand box, when it has an object, is updated from it.
    if (mWhich == 0 && layer->GetStrandsBoxEditor()->mpObject)
        layer->GetStrandsBoxEditor()->UpdateFromObject();
    Refresh(painter, mpEditor, layer, mLayerId, false, false);
}
