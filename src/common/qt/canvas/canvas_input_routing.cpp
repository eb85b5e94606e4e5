/*
 * Picks the single consumer of a canvas press, move or release from a snapshot of flags the widget
 * reads at that moment. Each router is a chain of tests in a fixed order, and the first test that
 * matches wins, so the order of the ifs is the behaviour. The press decides who owns a gesture.
 * The move and release routers follow the flags that choice left behind (panning, placing, pointer
 * handed to the painter). canvas_button_code reduces Qt's button mask to the codes the routers
 * compare, and WheelAccumulator turns wheel deltas into zoom steps.
 */
#include "common/qt/canvas/canvas_input_routing.h"

#include <cmath>

CanvasPressConsumer route_canvas_press(CanvasPressInputs const& in)
{
    // Code 0 (a chord or another button) or a press while a button is already recorded is dropped,
    // so one button owns a gesture from press to release.
    if (in.button == 0 || in.heldButton != 0)
        return CanvasPressConsumer::Ignored;
    // Example: right button with editMode true and shift false pans; with both true it falls
    // through to placing and the editors.
    if (in.button == 2 && (!in.editMode || !in.shift))
        return CanvasPressConsumer::Pan;
    if (in.button == 1 && in.movingViewportMode)
        return CanvasPressConsumer::Pan;
    if (in.placing)
        return CanvasPressConsumer::Placing;
    // In brush-icon mode both editors are skipped, so the press reaches the painter.
    if (in.fieldSet && !in.iconMode)
        return CanvasPressConsumer::FieldEditor;
    if (!in.fieldSet && in.editablePath && !in.iconMode)
        return CanvasPressConsumer::Editor;
    return CanvasPressConsumer::Painter;
}

CanvasMoveConsumer route_canvas_move(CanvasMoveInputs const& in)
{
    if (in.placing)
        return CanvasMoveConsumer::Placing;
    if (in.panning)
        return CanvasMoveConsumer::Pan;
    if (!in.toolDrawing && in.editablePath)
        return CanvasMoveConsumer::Editor;
    // In the brush-icon mode the press went to the painter: so do the moves and the release that
    // belong to its stroke.
    if (in.fieldSet && !in.iconMode)
        return CanvasMoveConsumer::FieldEditor;
    return in.pointerInPainter ? CanvasMoveConsumer::Painter : CanvasMoveConsumer::WidgetOnly;
}

CanvasReleaseConsumer route_canvas_release(CanvasReleaseInputs const& in)
{
    // Only a release whose code equals the recorded held button goes on; any other button's
    // release is dropped.
    if (in.button != in.heldButton)
        return CanvasReleaseConsumer::Ignored;
    if (in.panning)
        return CanvasReleaseConsumer::Pan;
    if (in.placing)
        return CanvasReleaseConsumer::Placing;
    if (in.fieldSet && !in.iconMode)
        return CanvasReleaseConsumer::FieldEditor;
    if (in.editablePath && !in.iconMode)
        return CanvasReleaseConsumer::Editor;
    return CanvasReleaseConsumer::Painter;
}

int canvas_button_code(Qt::MouseButtons buttons)
{
    if (buttons == Qt::LeftButton)
        return 1;
    if (buttons == Qt::RightButton)
        return 2;
    if (buttons == Qt::MiddleButton)
        return 3;
    return 0;
}

bool WheelAccumulator::Add(int delta, Qt::KeyboardModifiers modifiers, float* steps)
{
    mSum += delta;
    // The factor is 1/120, the sum in notches. Example: a high-resolution wheel sending 40 three
    // times gives 40, 80, 120; only the third reaches s = 1.0.
    const float s = float(mSum) * 0.008333334f;
    if (std::fabs(s) < 1.0f)
        return false;
    // The sum is emptied before the modifier test, so a scroll blocked by a modifier does not
    // carry over into the next one.
    mSum = 0;
    // Only no modifier or Alt alone passes; Ctrl or Shift, with or without Alt, reports nothing.
    if ((modifiers & ~Qt::KeyboardModifiers(Qt::AltModifier)) != Qt::NoModifier)
        return false;
    *steps = s;
    return true;
}
