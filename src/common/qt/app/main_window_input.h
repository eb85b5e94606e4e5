#pragma once

#include <QKeySequence>
#include <QPoint>
#include <QRect>
#include <Qt>
#include <vector>

class QKeyEvent;
class QWidget;

// The main window's decisions about keys and its geometry, as pure functions of what the window
// reads in the GUI thread.

// Whether a key belongs to the focused widget rather than to the shortcuts: every key of a text
// field or combo box, and the navigation keys of a slider or spin box.
bool is_key_for_focused_widget(QKeyEvent const* event, QWidget const* focus,
                               std::vector<QKeySequence> const& navigationKeys);

// What becomes of a shortcut override (the key press offered to the shortcuts first).
struct ShortcutOverrideRule
{
    enum Enum
    {
        DELIVER,      // the focused widget decides, as Qt has it
        KEEP_KEY,     // the key is for the open popup: no shortcut runs, the popup gets the press
        RUN_SHORTCUT, // the focused widget may not take it: the application's command runs
    };
};
// An open popup (a menu, a list of choices) keeps every key, as it keeps the pointer. A focused
// spin box keeps its digits and editing keys but not the application's undo and redo
// (undoKeys): its line edit would take them for its own history, which it empties on every value.
ShortcutOverrideRule::Enum shortcut_override_rule(QKeyEvent const* event, bool popupOpen, QWidget const* focus,
                                                  std::vector<QKeySequence> const& undoKeys);

// The nudge of handle boxes by an arrow key: 1 pixel, 10 with Shift, Control or Alt; (0, 0) for
// any other key.
QPoint nudge_offset(int key, Qt::KeyboardModifiers modifiers);

// Control held switches the vector-layer editor from point modes 2 and 3 to mode 4 and back.
struct EditorControlStash
{
    int mModeBefore = 0;
    bool mStashed = false;
    // True when the editor is to switch to *newMode.
    bool Press(bool hasPath, int mode, int* newMode);
    bool Release(bool hasPath, int mode, bool autoRepeat, int* newMode);
};

// What a resize of the main window does: the geometry is stored from the normal state only; a
// window leaving the maximized state is fitted, and one entering it is fitted when zoomed out.
struct WindowResizePlan
{
    bool storeGeometry = false;
    bool fit = false;            // fit the canvas to the view whatever the zoom
    bool fitIfZoomedOut = false; // fit when the view's scale is below 1
    bool wasMaximized = false;   // the window's flag after this resize
};
WindowResizePlan plan_window_resize(bool wasMaximized, Qt::WindowStates state, bool hasViewport);

// The index of the first screen whose rectangle holds the point (edges included), else -1.
int screen_index_at(QPoint point, std::vector<QRect> const& screens);
