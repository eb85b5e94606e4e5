#pragma once

#include <functional>
#include <memory>

class Parameter;
class PainterQtInterface;
class QTabletEvent;

// The painter's tablet controller, where pen pressure and the tablet preferences come in. The
// front end provides it through the factory; a painter made without one has none.
class TabletController
{
public:
    virtual ~TabletController() = default;

    virtual void PreferencesChanged() = 0;
    // Called with each tablet event after the painter has applied it.
    virtual void OnPointerEvent(QTabletEvent* event) = 0;
    // Called by a stroke replay, in its own thread, for each replayed point with its pressure.
    virtual void OnStrokeReplay(float pressure) = 0;
    // Sets target from base and the pen pressure, as far as the pressure settings ask.
    virtual void ApplyPressure(float pressure, Parameter* base, Parameter* target) = 0;
};

using TabletControllerFactory = std::function<std::unique_ptr<TabletController>(PainterQtInterface*)>;

// Set once by the program's entry point, before the first painter is made.
void set_tablet_controller_factory(TabletControllerFactory factory);
// The factory's controller for the painter; null when no factory is set.
std::unique_ptr<TabletController> make_tablet_controller(PainterQtInterface* painter);
