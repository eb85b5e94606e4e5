/*
 * Captures whether the poster's painter recorded undo actions and had its switch on, and replays
 * that state around work run in another thread. exec_in_thread_keepstate copies the KeepState into
 * the posted lambda, which calls Suspend, runs the work, and calls Restore through a guard even
 * when the work throws.
 */
#include "common/painter/base/keep_state.h"

#include "common/painter/actions/actions.h"
#include "common/painter/base/functor_call.h"
#include "common/painter/base/scoped_guard.h"
#include "common/painter/core/painter_qt_interface.h"

#include <QThread>

KeepState::KeepState(PainterQtInterface* painter)
    : mpPainter(painter)
{
    if (mpPainter) {
        Actions* actions = mpPainter->GetActions();
        // Having no Actions object counts as recording; a non-zero block count means recording was
        // off.
        mActionsEnabled = !actions || actions->GetBlockCount() == 0;
        mSwitchOn = mpPainter->IsStateOn();
    }
}

void KeepState::Suspend()
{
    if (!mpPainter)
        return;
    // Only parts that were off at capture are touched: they are turned off for the work and back
    // on afterwards, while parts that were on are left alone.
    if (!mActionsEnabled)
        if (Actions* actions = mpPainter->GetActions())
            actions->CreateNewActions(false);
    if (!mSwitchOn)
        mpPainter->SetStateOn(false);
}

void KeepState::Restore()
{
    if (!mpPainter)
        return;
    if (!mActionsEnabled)
        if (Actions* actions = mpPainter->GetActions())
            actions->CreateNewActions(true);
    if (!mSwitchOn)
        mpPainter->SetStateOn(true);
}

void exec_in_thread_keepstate(PainterQtInterface* painter, QThread* thread,
                              std::function<void()> const& functor, char const* name)
{
    exec_in_thread_keepstate(painter, thread, std::function<void()>(functor), name);
}

void exec_in_thread_keepstate(PainterQtInterface* painter, QThread* thread, std::function<void()>&& functor,
                              char const* name)
{
    // When the caller is already in the target thread, the work runs at once under the painter's
    // current state, with nothing captured.
    if (thread == QThread::currentThread()) {
        exec_in_thread(thread, std::move(functor), true, name);
        return;
    }
    KeepState state(painter);
    // The work runs at the thread's next turn, but what it changes shows at the painter's next pass,
    // which at rest is long in coming. Waking leaves the kept state alone.
    if (painter)
        painter->WakeFromRest();
    exec_in_thread(
        thread,
        [state, functor = std::move(functor)]() mutable {
            state.Suspend();
            ScopedGuard restore([&state] { state.Restore(); });
            functor();
        },
        true, name);
}
