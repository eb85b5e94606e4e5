#include "common/qt/input/wacom_controller.h"

WacomController::WacomController(PainterQtInterface* painter)
    : mpPainter(painter)
{}

void WacomController::PreferencesChanged() {}

void WacomController::OnPointerEvent(QTabletEvent*) {}
