/*
 * Records a strand stroke as full copies of an editable layer's path and its two box editors,
 * taken before and after the stroke, and restores one set in place on undo or redo. Save and Apply
 * both reach the layer through the layer manager by id. When the layer is missing, Save keeps only
 * the path and Apply does nothing. After a restore the layer is refreshed, and if the restored
 * path has no points, the editor is set to mode 0.
 */
#include "common/painter/actions/action_brush_stroke_editable.h"

#include "common/painter/layers/layer_editable.h"
#include "common/painter/strand/editor_path.h"
#include "common/painter/tools/bounding_box_editor.h"
#include "common/painter/tools/editor.h"

ActionBrushStrokeEditable::ActionBrushStrokeEditable(Editor* editor, int layerId, LayerManager* layers)
    : ActionVector(ActionType::ACTION_BRUSH_STROKE_EDITABLE)
    , mpPathBefore(new EditorPath())
    , mpPathAfter(new EditorPath())
    , mpEditor(editor)
    , mLayerId(layerId)
    , mpLayerManager(layers)
    , mpPathBoxBefore(new BoundingBoxEditor(nullptr, nullptr))
    , mpPathBoxAfter(new BoundingBoxEditor(nullptr, nullptr))
    , mpStrandBoxBefore(new BoundingBoxEditor(nullptr, nullptr))
    , mpStrandBoxAfter(new BoundingBoxEditor(nullptr, nullptr))
{
    mpPauser = editor ? editor->GetPainter() : nullptr;
}

// Defined here, where BoundingBoxEditor and EditorPath are complete types, so the unique_ptr
// members can delete them.
ActionBrushStrokeEditable::~ActionBrushStrokeEditable() = default;

void ActionBrushStrokeEditable::Save(EditorPath* path, EditorPath& pathCopy, BoundingBoxEditor& pathBox,
                                     BoundingBoxEditor& strandBox)
{
    pathCopy = *path;
    // Without the layer, the boxes keep their earlier contents: the empty editors made in the
    // constructor if no save has found the layer.
    if (LayerEditable* layer = FindLayer(mpLayerManager, mLayerId)) {
        pathBox = *layer->GetPathBoxEditor();
        strandBox = *layer->GetStrandsBoxEditor();
    }
}

void ActionBrushStrokeEditable::SaveStateBefore(EditorPath* path)
{
    Save(path, *mpPathBefore, *mpPathBoxBefore, *mpStrandBoxBefore);
}

void ActionBrushStrokeEditable::SaveStateAfter(EditorPath* path)
{
    Save(path, *mpPathAfter, *mpPathBoxAfter, *mpStrandBoxAfter);
}

void ActionBrushStrokeEditable::Apply(EditorPath const& path, BoundingBoxEditor const& pathBox,
                                      BoundingBoxEditor const& strandBox)
{
    LayerEditable* layer = FindLayer(mpLayerManager, mLayerId);
    if (!layer)
        return;
    *layer->GetPath() = path;
    // The stored editors point at the path they were copied from: ours edit the layer's own.
    *layer->GetPathBoxEditor() = pathBox;
    *layer->GetStrandsBoxEditor() = strandBox;
    // This must follow both assignments, since each assignment brings in the link to the path the
    // editor was copied from.
    layer->AttachBoxEditors();
    PainterQtInterface* painter = mpEditor ? mpEditor->GetPainter() : nullptr;
    Refresh(painter, mpEditor, layer, mLayerId, true, false);
    if (mpEditor && layer->GetPath()->mPoints.empty())
        mpEditor->SetMode(0);
}
