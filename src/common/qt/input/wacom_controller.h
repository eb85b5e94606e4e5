#pragma once

#include "common/painter/core/tablet_controller.h"

class PainterQtInterface;
class QTabletEvent;

// The tablet controller of a painter. Pressure is not read in this program: both hooks do nothing.
class WacomController : public TabletController
{
public:
    explicit WacomController(PainterQtInterface* painter);

    void PreferencesChanged() override;
    void OnPointerEvent(QTabletEvent* event) override;

private:
    PainterQtInterface* mpPainter;
};
