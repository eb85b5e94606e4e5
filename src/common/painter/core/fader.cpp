/*
 * Holds the fader switch atomically and emits Toggled only when a call actually flips it.
 */
#include "common/painter/core/fader.h"

Fader::Fader(PainterQtInterface* painter)
    : mpPainter(painter)
{}

void Fader::SetActive(bool active)
{
    if (mActive.exchange(active) != active)
        emit Toggled();
}
