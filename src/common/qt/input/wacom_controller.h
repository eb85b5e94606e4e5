#pragma once

#include "common/painter/core/pressure_table.h"
#include "common/painter/core/tablet_controller.h"

class PainterQtInterface;
class QTabletEvent;

// The painter's pen-pressure component. Its influence table starts empty and nothing in this
// program fills it, so pressure changes no parameter yet; the notifications do nothing.
class WacomController : public TabletController
{
public:
    // Hands the painter its start-up step, at once where the painter allows it, else queued.
    explicit WacomController(PainterQtInterface* painter);

    void PreferencesChanged() override;
    void OnPointerEvent(QTabletEvent* event) override;
    void OnStrokeReplay(float pressure) override;
    void ApplyPressure(float pressure, Parameter* base, Parameter* target) override;

    PressureTable& GetPressureInfluence() { return mPressureInfluence; }

private:
    PainterQtInterface* mpPainter;
    PressureTable mPressureInfluence;
};
