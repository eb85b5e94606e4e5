#pragma once

#include "common/painter/core/painter.h"

// The painter of this program: the generic painter plus the light-field render, which runs inside
// the main-loop passes of the painter thread.
class PainterHalvane : public Painter
{
    Q_OBJECT
public:
    explicit PainterHalvane(QObject* parent = nullptr);
    ~PainterHalvane() override;

    void MainLoop_AppSpecific() override;
};
