#pragma once

#include <functional>

class PainterQtInterface;
class QThread;

// The part of the poster's painter state that travels with posted work: whether undo actions were
// being recorded and whether the painter's switch was on. Work runs under the same state.
class KeepState
{
public:
    explicit KeepState(PainterQtInterface* painter);

    void Suspend(); // before the work, in the target thread
    void Restore(); // after the work, also when it threw

private:
    PainterQtInterface* mpPainter;
    bool mActionsEnabled = true;
    bool mSwitchOn = true;
};

// Runs the functor in the given thread: at once when the caller is already there, otherwise
// posted together with the caller's KeepState, and a resting painter is woken for it.
void exec_in_thread_keepstate(PainterQtInterface* painter, QThread* thread,
                              std::function<void()> const& functor, char const* name);
void exec_in_thread_keepstate(PainterQtInterface* painter, QThread* thread, std::function<void()>&& functor,
                              char const* name);
