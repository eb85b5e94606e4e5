/*
 * Builds the three leave-and-return guards and a helper that runs work on the painter side with
 * the GUI held. Each guard skips both steps when given null, and the undo guard's return step
 * always passes true, whatever the recording state was before. The helper hands ExecKeepState a
 * wrapper, so the GUI is paused only while fn itself runs.
 */
#include "common/painter/base/scoped_guards.h"

#include "common/painter/actions/actions.h"
#include "common/painter/core/painter_interface.h"

// Each guard stores its return step before taking the leave step, so the return step runs even
// when the leave step throws.

GUI_PauseResume_ScopedGuard::GUI_PauseResume_ScopedGuard(PainterInterface* painter)
{
    SetExitAction([painter] {
        if (painter)
            painter->GuiResume();
    });
    if (painter)
        painter->GuiPause();
}

Painter_PauseResume_ScopedGuard::Painter_PauseResume_ScopedGuard(PainterInterface* painter)
{
    SetExitAction([painter] {
        if (painter)
            painter->Resume();
    });
    if (painter)
        painter->Pause();
}

Actions_CreateNewActions_ScopedGuard::Actions_CreateNewActions_ScopedGuard(Actions* actions)
{
    SetExitAction([actions] {
        if (actions)
            actions->CreateNewActions(true);
    });
    if (actions)
        actions->CreateNewActions(false);
}

void exec_keep_state_gui_held(PainterInterface* painter, std::function<void()> fn, char const* name)
{
    // With no painter, fn is dropped and never runs.
    if (!painter)
        return;
    painter->ExecKeepState(
        [painter, fn = std::move(fn)] {
            GUI_PauseResume_ScopedGuard gui(painter);
            fn();
        },
        name);
}
