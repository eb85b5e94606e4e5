#pragma once

#include "common/painter/actions/action_vector.h"
#include "common/painter/strand/editor_path.h"
#include "common/painter/strand/string_vec.h"

#include <memory>
#include <vector>

// Points of an editable layer's path dragged (the editor's modes 2 and 3). Only the points that
// moved are kept, as differences; the strand set is kept whole before and after.
class ActionMovePoints : public ActionVector
{
public:
    ActionMovePoints(EditorPath* path, Editor* editor, int layerId);
    ActionType::Enum GetType() const override { return ActionType::ACTION_MOVE_POINTS; }
    int GetLayerId() const override { return mLayerId; }

    void SaveStateBefore();
    void SaveStateAfter();
    std::vector<Move> const& GetMoves() const { return mMoves; }

protected:
    void UndoVector() override { Apply(1.0f, *mpStrandsBefore); }
    void RedoVector() override { Apply(-1.0f, *mpStrandsAfter); }

private:
    void Apply(float sign, StringVec const& strands);

    EditorPath* mpPath;
    Editor* mpEditor;
    int mLayerId;
    std::vector<EditorPathPoint> mPointsBefore;
    std::vector<Move> mMoves;
    std::unique_ptr<StringVec> mpStrandsBefore;
    std::unique_ptr<StringVec> mpStrandsAfter;
};
