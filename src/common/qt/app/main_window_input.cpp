/*
 * Turns the main window's raw inputs into decisions. They cover whether a key press belongs to the
 * focused widget, how a shortcut override is handled, how far an arrow key nudges, when Control
 * held toggles the vector editor's mode, what a resize does to stored geometry and fitting, and
 * which screen holds a point. Every function but EditorControlStash's reads only its arguments.
 * Press and Release share the mode saved at Press, so a Release is honoured only after a matching
 * Press.
 */
#include "common/qt/app/main_window_input.h"

#include "common/qt/widgets/qxt_span_slider.h"

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSlider>
#include <QSpinBox>
#include <QTextEdit>

bool is_key_for_focused_widget(QKeyEvent const* event, QWidget const* focus,
                               std::vector<QKeySequence> const& navigationKeys)
{
    // Key_unknown is tested before the null check, so it counts as the widget's even when nothing
    // has focus.
    if (event->key() == Qt::Key_unknown)
        return true;
    if (!focus)
        return false;
    // Text fields and combo boxes take every key, so typed letters never run single-key shortcuts.
    if (qobject_cast<QLineEdit const*>(focus) || qobject_cast<QPlainTextEdit const*>(focus) ||
        qobject_cast<QTextEdit const*>(focus) || qobject_cast<QComboBox const*>(focus))
        return true;
    if (qobject_cast<QSlider const*>(focus) || qobject_cast<QSpinBox const*>(focus) ||
        qobject_cast<QDoubleSpinBox const*>(focus) || qobject_cast<QxtSpanSlider const*>(focus)) {
        // Modifiers and key form one sequence, and ExactMatch tells Shift+Left from Left, so only
        // the listed combinations stay with the slider or spin box.
        const QKeySequence pressed(int(event->modifiers()) | event->key());
        for (QKeySequence const& key : navigationKeys)
            if (pressed.matches(key) == QKeySequence::ExactMatch)
                return true;
    }
    return false;
}

ShortcutOverrideRule::Enum shortcut_override_rule(QKeyEvent const* event, bool popupOpen, QWidget const* focus,
                                                  std::vector<QKeySequence> const& undoKeys)
{
    if (popupOpen)
        return ShortcutOverrideRule::KEEP_KEY;
    bool inSpinBox = false;
    // Walks up from the focus widget until a window is reached, so a child inside a spin box, such
    // as its line edit, also counts as being in the spin box.
    for (QWidget const* w = focus; w && !inSpinBox; w = w->isWindow() ? nullptr : w->parentWidget())
        inSpinBox = qobject_cast<QAbstractSpinBox const*>(w) != nullptr;
    if (!inSpinBox || event->key() == Qt::Key_unknown)
        return ShortcutOverrideRule::DELIVER;
    const QKeySequence pressed(int(event->modifiers()) | event->key());
    for (QKeySequence const& key : undoKeys)
        if (!key.isEmpty() && pressed.matches(key) == QKeySequence::ExactMatch)
            return ShortcutOverrideRule::RUN_SHORTCUT;
    return ShortcutOverrideRule::DELIVER;
}

QPoint nudge_offset(int key, Qt::KeyboardModifiers modifiers)
{
    // Any of the three modifiers gives the coarse step: Shift+Up gives (0, -10) and plain Right
    // gives (1, 0). Y grows downwards, so Up is negative.
    const int step = (modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier)) ? 10 : 1;
    switch (key) {
    case Qt::Key_Left: return QPoint(-step, 0);
    case Qt::Key_Right: return QPoint(step, 0);
    case Qt::Key_Up: return QPoint(0, -step);
    case Qt::Key_Down: return QPoint(0, step);
    default: return QPoint();
    }
}

bool EditorControlStash::Press(bool hasPath, int mode, int* newMode)
{
    // Only modes 2 and 3 on a layer with a path switch. The mode is remembered so that Release can
    // restore it.
    if (!hasPath || (mode != 2 && mode != 3))
        return false;
    mModeBefore = mode;
    mStashed = true;
    *newMode = 4;
    return true;
}

bool EditorControlStash::Release(bool hasPath, int mode, bool autoRepeat, int* newMode)
{
    // Auto-repeat releases are ignored. The switch back happens only from mode 4 after a Press
    // stashed a mode, so a mode changed some other way meanwhile is kept; clearing mStashed makes
    // a second release do nothing.
    if (autoRepeat || !hasPath || mode != 4 || (mModeBefore != 2 && mModeBefore != 3) || !mStashed)
        return false;
    mStashed = false;
    *newMode = mModeBefore;
    return true;
}

WindowResizePlan plan_window_resize(bool wasMaximized, Qt::WindowStates state, bool hasViewport)
{
    WindowResizePlan plan;
    const bool maximized = state & Qt::WindowMaximized;
    const bool fullScreen = state & Qt::WindowFullScreen;
    // Geometry is stored only in the normal state, so a maximized or full-screen size never
    // replaces the normal one.
    plan.storeGeometry = !maximized && !fullScreen;
    plan.wasMaximized = wasMaximized;
    // Without a viewport the flag passes through unchanged and nothing is fitted.
    if (!hasViewport)
        return plan;
    // Example: maximized before and normal now gives fit true and wasMaximized false. Normal
    // before and full screen now gives fitIfZoomedOut true and wasMaximized true.
    if (plan.wasMaximized && !maximized) {
        plan.fit = true;
        plan.wasMaximized = false;
    }
    if (maximized || fullScreen) {
        plan.wasMaximized = true;
        plan.fitIfZoomedOut = true;
    }
    return plan;
}

int screen_index_at(QPoint point, std::vector<QRect> const& screens)
{
    // QRect::contains counts edge pixels; where screens overlap, the lower index wins.
    for (size_t i = 0; i < screens.size(); ++i)
        if (screens[i].contains(point))
            return int(i);
    return -1;
}
