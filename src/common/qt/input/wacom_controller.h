#pragma once

class PainterQtInterface;
class QTabletEvent;

// The tablet controller of a painter. Pressure is not read in this program: both hooks do nothing.
class WacomController
{
public:
    explicit WacomController(PainterQtInterface* painter);

    void PreferencesChanged();
    void OnPointerEvent(QTabletEvent* event);

private:
    PainterQtInterface* mpPainter;
};
