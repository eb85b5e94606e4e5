#pragma once

#include "common/painter/layers/layer.h"
#include "common/painter/tools/tool.h"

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
    // An editor that supplies its own cursor (the field editor's edit or crop mode, a placed
    // picture's handles); -1 when none does.
    int editorCursor = -1;
};

struct CanvasCursorChoice
{
    int cursor = 0;
    bool outline = false; // the brush outline is drawn
};

CanvasCursorChoice choose_canvas_cursor(CanvasCursorInputs const& in);
