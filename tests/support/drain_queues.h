#pragma once

#include "common/painter/base/functor_call.h"
#include "common/painter/core/painter_interface.h"
#include "common/painter/view/viewport.h"
#include "common/painter/view/viewport_thread.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QTest>
#include <QThread>
#include <atomic>
#include <memory>

// Delivers what was posted to the calling (GUI) thread, the timers due now among it, and what the
// window system sent back for the windows meanwhile (a round trip to the X server under xcb), twice
// over for what that in turn posted. A check that nothing happened in the GUI thread looks at the
// state after this, not after a pause, which passes on a slow machine whatever happens.
inline void drain_gui_queue()
{
    for (int round = 0; round < 2; ++round) {
        QCoreApplication::sendPostedEvents();
        if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
            QGuiApplication::sync();
        else
            QCoreApplication::processEvents();
    }
}

// Lets every job queued for the painter thread (its own queue and the main loop's) run, then
// delivers what they posted to the calling (GUI) thread, twice over for what that in turn queued. A
// check that nothing happened looks at the state after this, not after a pause, which passes on a
// slow machine whatever happens. False when the painter thread did not run the jobs within 20 s.
inline bool drain_queues(PainterInterface* painter)
{
    for (int round = 0; round < 2; ++round) {
        auto ran = std::make_shared<std::atomic<int>>(0);
        painter->ExecKeepState([ran] { ++*ran; }, "");
        painter->AddBeforeMainLoopEvent([ran] { ++*ran; }, false);
        if (!QTest::qWaitFor([ran] { return ran->load() == 2; }, 20000))
            return false;
        drain_gui_queue();
    }
    return true;
}

// drain_queues, then the viewport's update run in the viewport thread: the view changes that the
// painter's jobs asked for (a fit, a zoom) are applied, and what the view posted is delivered. False
// when a thread did not answer within 20 s.
inline bool drain_queues_and_view(PainterInterface* painter, QThread* viewportThread)
{
    if (!drain_queues(painter))
        return false;
    auto updated = std::make_shared<std::atomic<bool>>(false);
    exec_in_thread(
        viewportThread,
        [painter, updated] {
            Viewport* viewport = painter->IsArtworkInitialized() ? painter->GetViewport() : nullptr;
            if (viewport)
                viewport->Update();
            *updated = true;
        },
        false, "");
    if (!QTest::qWaitFor([updated] { return updated->load(); }, 20000))
        return false;
    drain_gui_queue();
    return true;
}

// Drains the queues and the view until what sample() reads (the widget's size, the view, what
// follows them) is the same after a drain as before it: nothing queued changes it any more. False
// when it still changed after 50 drains, or a thread did not answer.
template <typename Sample> bool settle_queues(PainterInterface* painter, QThread* viewportThread, Sample sample)
{
    auto last = sample();
    for (int round = 0; round < 50; ++round) {
        if (!drain_queues_and_view(painter, viewportThread))
            return false;
        auto now = sample();
        if (now == last)
            return true;
        last = now;
    }
    return false;
}
