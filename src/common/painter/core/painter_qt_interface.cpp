/*
 * Drops the animation's cached frames, then tells the timeline through TimelineChanged_signal.
 */
#include "common/painter/core/painter_qt_interface.h"

#include "common/painter/animation/animation.h"

#include <QPointer>

void PainterQtInterface::DropCachedFrames()
{
    // The callback may run after this painter is destroyed; the QPointer then reads null and
    // nothing is emitted.
    QPointer<PainterQtInterface> self(this);
    drop_cached_frames([self] {
        if (self)
            emit self->TimelineChanged_signal();
    });
}
