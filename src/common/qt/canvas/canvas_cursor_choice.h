#pragma once

#include "common/painter/layers/layer.h"
#include "common/painter/tools/tool.h"

// Which editor decides the canvas cursor over the tool's own, the first that applies.
struct CanvasCursorEditor
{
    enum Enum
    {
        NONE = 0,
        // The editor of editable layers has a path, no picture is placed, the brush-icon controls
        // are hidden and the tools are enabled.
        EDITABLE_PATH = 1,
        // A placed picture with its handle editor.
        PLACED_PICTURE = 2,
        // The field editor in its edit or crop mode.
        FIELDS = 3,
    };
};

// What the canvas cursor depends on, read from the painter in one go (under the layer manager's
// lock), so that the choice itself is a plain function of these values.
struct CanvasCursorInputs
{
    ToolId::Enum tool = ToolId::NONE;
    bool showCursor = true; // the arrow-type cursors are visible
    bool showDots = true;   // the brush outline is wanted when no editor decides
    bool toolsEnabled = true;
    bool hasCurrentLayer = false;
    LayerType::Enum layerType = LayerType::BITMAP;
    bool layerBitmapFamily = false;
    bool layerVisible = true;
    bool layerLocked = false;
    bool pickerMixing = false;
    bool panning = false; // the viewport pans or the painter moves the view
    bool busy = false;    // the layer manager is changing its current layer
    bool modal = false;   // a modal dialog or a popup is open
    // The editor that decides, with the cursor it asked for. The editor of editable layers is
    // asked only in its modes 2 and above; in modes 0 and 1 the brush cursor stands.
    CanvasCursorEditor::Enum editor = CanvasCursorEditor::NONE;
    int editorMode = 1;
    int editorCursor = -1;
    // The light-field render loop of the painter's pass is running.
    bool fieldBrushPass = false;
};

struct CanvasCursorChoice
{
    int cursor = 0;
    bool outline = false; // the brush outline is drawn
};

CanvasCursorChoice choose_canvas_cursor(CanvasCursorInputs const& in);
