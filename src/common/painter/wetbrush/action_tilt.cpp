/*
 * Records one change of the fluid front's two tilt speed parameters so it can be undone and
 * redone. Undo writes the stored before values back and redo writes the after values, both through
 * WriteTilt, which does nothing when the front is null.
 */
#include "common/painter/wetbrush/action_tilt.h"

#include "common/painter/fluid/fluid.h"

#include <QMutexLocker>

ActionTilt::ActionTilt(float beforeX, float beforeY, float afterX, float afterY, Fluid* fluid)
    : Action(ActionType::ACTION_TILT)
    , mpFluid(fluid)
    , mTiltBeforeX(beforeX)
    , mTiltBeforeY(beforeY)
    , mTiltAfterX(afterX)
    , mTiltAfterY(afterY)
{}

void ActionTilt::ReadTilt(Fluid* fluid, float& x, float& y)
{
    x = 0.0f;
    y = 0.0f;
    // Without a front the outputs keep the zeros set above.
    if (!fluid)
        return;
    auto& table = fluid->mParams.GetParameters();
    x = table.GetFloat(FluidParameterIds::tiltSpeedX)->GetValue();
    y = table.GetFloat(FluidParameterIds::tiltSpeedY)->GetValue();
}

void ActionTilt::WriteTilt(Fluid* fluid, float x, float y)
{
    if (!fluid)
        return;
    auto& table = fluid->mParams.GetParameters();
    table.GetFloat(FluidParameterIds::tiltSpeedX)->SetValue(x);
    table.GetFloat(FluidParameterIds::tiltSpeedY)->SetValue(y);
}

void ActionTilt::Undo()
{
    WriteTilt(mpFluid, mTiltBeforeX, mTiltBeforeY);
}

void ActionTilt::Redo()
{
    WriteTilt(mpFluid, mTiltAfterX, mTiltAfterY);
}
