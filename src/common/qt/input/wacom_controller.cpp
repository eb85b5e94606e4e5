#include "common/qt/input/wacom_controller.h"

#include "common/painter/core/painter_qt_interface.h"

WacomController::WacomController(PainterQtInterface* painter)
    : mpPainter(painter)
{
    // The pressure settings are not read into the table: the start-up step has nothing to do.
    if (mpPainter)
        mpPainter->AddBeforeMainLoopEvent([] {}, true);
}

void WacomController::PreferencesChanged() {}

void WacomController::OnPointerEvent(QTabletEvent*) {}

void WacomController::OnStrokeReplay(float) {}

void WacomController::ApplyPressure(float pressure, Parameter* base, Parameter* target)
{
    mPressureInfluence.Apply(pressure, base, target);
}
