#pragma once

#include <Qt>

// Where the canvas widget sends one pointer event. Pure functions over what the widget reads at the
// moment of the event, so the order of the consumers is testable without the editors.

enum class CanvasPressConsumer
{
    Ignored,     // not exactly one button, or a button is already down
    Pan,         // the view follows the pointer until the release
    Placing,     // the placed picture's handles follow later moves
    FieldEditor, // the light-field editor
    Editor,      // the editor of editable paths
    Painter,     // queued for the painter thread
};

struct CanvasPressInputs
{
    int button = 0;     // 1 left, 2 right, 3 middle; 0 for any other combination
    int heldButton = 0; // the pointer state's button before this press
    bool shift = false;
    bool editMode = false;
    bool iconMode = false;
    bool placing = false;
    bool fieldSet = false;
    bool editablePath = false;
    bool movingViewportMode = false; // the painter's keyboard-selected panning mode
};

CanvasPressConsumer route_canvas_press(CanvasPressInputs const& in);

enum class CanvasMoveConsumer
{
    Placing,
    Pan,
    Editor,
    FieldEditor,
    Painter,
    WidgetOnly, // only the widget's pointer state moves
};

struct CanvasMoveInputs
{
    bool placing = false;
    bool panning = false;
    bool toolDrawing = false; // a current tool exists and is drawing
    bool editablePath = false;
    bool fieldSet = false;
    bool iconMode = false;
    bool pointerInPainter = false;
};

CanvasMoveConsumer route_canvas_move(CanvasMoveInputs const& in);

enum class CanvasReleaseConsumer
{
    Ignored, // not the held button
    Pan,
    Placing,
    FieldEditor,
    Editor,
    Painter,
};

struct CanvasReleaseInputs
{
    int button = 0;     // the button that went up
    int heldButton = 0; // the pointer state's button
    bool panning = false;
    bool placing = false;
    bool fieldSet = false;
    bool editablePath = false;
    bool iconMode = false;
};

CanvasReleaseConsumer route_canvas_release(CanvasReleaseInputs const& in);

// The button code of a mouse event's held buttons: exactly one of left, right, middle, else 0.
int canvas_button_code(Qt::MouseButtons buttons);

// Wheel steps: eighths of a degree add up until they reach one notch (120). Then the accumulator
// empties; steps are reported only when no modifier other than Alt is held.
struct WheelAccumulator
{
    int mSum = 0;
    // True when a zoom of *steps notches is due (steps = sum / 120, untruncated).
    bool Add(int delta, Qt::KeyboardModifiers modifiers, float* steps);
};
