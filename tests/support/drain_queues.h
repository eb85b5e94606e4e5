#pragma once

#include "common/painter/core/painter_interface.h"

#include <QCoreApplication>
#include <QTest>
#include <atomic>
#include <memory>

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
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
    return true;
}
