#pragma once

#include "common/painter/actions/action_vector.h"
#include "common/painter/strand/editor_path.h"
#include "common/painter/strand/string_vec.h"

#include <memory>
#include <vector>

class BoundingBoxEditor;
class Viewport;

// A drag of the handles of an editable layer's path (which 0) or strand set (which 1): the moved
// points and handles as differences, the box's flip, angle and scales, the strand set whole.
class ActionManipulateBoundingBox : public ActionVector
{
public:
    ActionManipulateBoundingBox(Editor* editor, Viewport* viewport, LayerEditable* layer, int layerId);
    ActionType::Enum GetType() const override { return ActionType::ACTION_MANIPULATE_BOUNDING_BOX; }
    int GetLayerId() const override { return mLayerId; }

    void SaveStateBefore(int which);
    // The argument is not used: the box is the one SaveStateBefore chose.
    void SaveStateAfter(int which);

protected:
    void UndoVector() override { Apply(true); }
    void RedoVector() override { Apply(false); }

private:
    void Apply(bool undo);
    BoundingBoxEditor* Box(LayerEditable* layer) const;

    Editor* mpEditor;
    // Kept with the action, as the editor handed it; the box editors hold their own.
    [[maybe_unused]] Viewport* mpViewport;
    LayerEditable* mpLayer;
    EditorPath* mpPath;
    BoundingBoxEditor* mpBox = nullptr;
    int mLayerId;
    std::vector<Coord2d<float>> mHandlesBefore;
    std::vector<Move> mHandleMoves;
    std::vector<EditorPathPoint> mPointsBefore;
    std::vector<Move> mPointMoves;
    int mFlipSignBefore = 1;
    int mFlipProduct = 1;
    float mAngleBefore = 0.0f;
    float mAngleChange = 0.0f;
    float mAreaScaleBefore = 1.0f;
    float mAreaScaleAfter = 1.0f;
    float mScaleXBefore = 1.0f;
    float mScaleYBefore = 1.0f;
    float mScaleXAfter = 1.0f;
    float mScaleYAfter = 1.0f;
    std::unique_ptr<StringVec> mpStrandsBefore;
    std::unique_ptr<StringVec> mpStrandsAfter;
    int mWhich = 0;
};
