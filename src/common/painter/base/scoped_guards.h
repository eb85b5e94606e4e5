#pragma once

#include "common/painter/base/scoped_guard.h"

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
