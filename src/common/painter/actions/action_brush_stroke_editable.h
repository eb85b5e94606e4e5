/*
 * Declares the undo step of a whole-path change on an editable layer. It owns two path copies and
 * four box editors, one set for each side. SaveStateBefore must run before the change and
 * SaveStateAfter after it. Undo and redo restore the chosen side through the layer id.
 */
#pragma once

#include "common/painter/actions/action_vector.h"

#include <memory>

class BoundingBoxEditor;

// A strand stroke drawn on an editable layer, or the layer cleared: the whole path and both
// handle editors before and after.
class ActionBrushStrokeEditable : public ActionVector
{
public:
    ActionBrushStrokeEditable(Editor* editor, int layerId, LayerManager* layers);
    // Declared here and defined out of line, because the owned types are only forward-declared in
    // this header.
    ~ActionBrushStrokeEditable() override;
    ActionType::Enum GetType() const override { return ActionType::ACTION_BRUSH_STROKE_EDITABLE; }
    int GetLayerId() const override { return mLayerId; }

    // Both copy the given path and, from the layer found by id, that layer's two box editors.
    void SaveStateBefore(EditorPath* path);
    void SaveStateAfter(EditorPath* path);

protected:
    void UndoVector() override { Apply(*mpPathBefore, *mpPathBoxBefore, *mpStrandBoxBefore); }
    void RedoVector() override { Apply(*mpPathAfter, *mpPathBoxAfter, *mpStrandBoxAfter); }

private:
    void Save(EditorPath* path, EditorPath& pathCopy, BoundingBoxEditor& pathBox, BoundingBoxEditor& strandBox);
    void Apply(EditorPath const& path, BoundingBoxEditor const& pathBox, BoundingBoxEditor const& strandBox);

    std::unique_ptr<EditorPath> mpPathBefore;
    std::unique_ptr<EditorPath> mpPathAfter;
    Editor* mpEditor;
    int mLayerId;
    LayerManager* mpLayerManager;
    std::unique_ptr<BoundingBoxEditor> mpPathBoxBefore;
    std::unique_ptr<BoundingBoxEditor> mpPathBoxAfter;
    std::unique_ptr<BoundingBoxEditor> mpStrandBoxBefore;
    std::unique_ptr<BoundingBoxEditor> mpStrandBoxAfter;
};
