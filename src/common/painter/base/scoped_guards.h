#pragma once

#include "common/painter/base/scoped_guard.h"

#include <functional>

class PainterInterface;
class Actions;

// Holds the GUI paused (the painter thread waits) for the guard's scope.
class GUI_PauseResume_ScopedGuard : public ScopedGuard
{
public:
    explicit GUI_PauseResume_ScopedGuard(PainterInterface* painter);
};

// Holds the painter paused for the guard's scope.
class Painter_PauseResume_ScopedGuard : public ScopedGuard
{
public:
    explicit Painter_PauseResume_ScopedGuard(PainterInterface* painter);
};

// Keeps the undo stack from recording new actions for the guard's scope.
class Actions_CreateNewActions_ScopedGuard : public ScopedGuard
{
public:
    explicit Actions_CreateNewActions_ScopedGuard(Actions* actions);
};

// Runs fn in the painter thread, with the caller's undo and switch state, while the GUI thread is
// held: for work that changes what the painter renders from and what the GUI thread draws (the
// light field's fields and their editor).
void exec_keep_state_gui_held(PainterInterface* painter, std::function<void()> fn, char const* name);
