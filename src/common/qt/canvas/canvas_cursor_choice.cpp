/*
 * Picks the canvas cursor and whether the brush outline is drawn, as a plain function of a
 * snapshot of painter state. The tool makes a first choice, and the deciding editor may replace
 * it. The current layer's hidden or locked state applies next. Panning, busy and modal then
 * override in that order, so a modal dialog's arrow wins over everything.
 */
#include "common/qt/canvas/canvas_cursor_choice.h"

#include "common/qt/canvas/cursor_set.h"

CanvasCursorChoice choose_canvas_cursor(CanvasCursorInputs const& in)
{
    CanvasCursorChoice out;
    out.outline = in.showDots;
    const int tool = int(in.tool);
    // The tool's own cursor.
    if (tool == ToolId::ERASER || tool == ToolId::SIMPLE_BRUSH || (tool >= 7 && tool <= 19)) {
        out.cursor = CursorSet::Id::TRANSPARENT;
        out.outline = true;
    } else if (tool == ToolId::STRAND_BRUSH) {
        out.cursor = in.showCursor ? CursorSet::Id::BRUSH : CursorSet::Id::TRANSPARENT;
    } else if (tool == ToolId::FILL) {
        // For example, a shown cursor over a hidden layer gives BASIC, which the layer step below
        // may turn into LAYER_HIDDEN.
        out.cursor = !in.showCursor    ? CursorSet::Id::TRANSPARENT
                     : in.layerVisible ? CursorSet::Id::BUCKET
                                       : CursorSet::Id::BASIC;
        out.outline = false;
    } else if (tool == ToolId::PICK_COLOR) {
        out.cursor = in.pickerMixing ? CursorSet::Id::COLOR_PICKER_MIX : CursorSet::Id::COLOR_PICKER;
        out.outline = true;
    } else {
        out.cursor = in.showCursor ? CursorSet::Id::BASIC : CursorSet::Id::TRANSPARENT;
    }

    // An editor over the tool.
    bool layerState = true;
    switch (in.editor) {
    case CanvasCursorEditor::EDITABLE_PATH:
        if (in.editorMode >= 2) {
            out.cursor = in.editorCursor;
            out.outline = false;
        } else {
            // Idle path editing: new strokes may be drawn, with the brush cursor whatever the layer.
            out.outline = in.fieldBrushPass || in.showDots;
            out.cursor = in.showCursor ? CursorSet::Id::BRUSH : CursorSet::Id::TRANSPARENT;
            // The layer step is skipped, so a hidden or locked layer still shows the brush cursor.
            layerState = false;
        }
        break;
    case CanvasCursorEditor::PLACED_PICTURE:
    case CanvasCursorEditor::FIELDS:
        out.cursor = in.editorCursor;
        break;
    case CanvasCursorEditor::NONE:
        // With no editor, the outline is showDots whatever the tool chose: an eraser with showDots
        // false gets none.
        out.outline = in.showDots;
        break;
    }

    if (layerState) {
        // A hidden or locked current layer, whose tools the painter has disabled.
        if (!in.toolsEnabled && in.hasCurrentLayer && in.layerBitmapFamily) {
            // Bitmap and fluid layers get their own hidden and locked cursors, and other
            // bitmap-family types get the _OTHER ones.
            const bool own = in.layerType == LayerType::BITMAP || in.layerType == LayerType::FLUID;
            if (!in.layerVisible)
                out.cursor = own ? CursorSet::Id::LAYER_HIDDEN : CursorSet::Id::LAYER_HIDDEN_OTHER;
            else if (in.layerLocked)
                out.cursor = own ? CursorSet::Id::LAYER_LOCKED : CursorSet::Id::LAYER_LOCKED_OTHER;
        }
        // This also covers an editor's BASIC cursor, hiding it when showCursor is false.
        if (out.cursor == CursorSet::Id::BASIC)
            out.cursor = in.showCursor ? CursorSet::Id::BASIC : CursorSet::Id::TRANSPARENT;
    }
    if (in.panning) {
        out.cursor = CursorSet::Id::MOVE;
        out.outline = false;
    }
    if (in.busy)
        out.cursor = CursorSet::Id::WAIT;
    if (in.modal)
        out.cursor = CursorSet::Id::ARROW;
    return out;
}
