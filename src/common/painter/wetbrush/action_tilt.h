#pragma once

#include "common/painter/actions/action.h"

class Fluid;

// One change of the paper tilt: the two tilt values before and after it.
class ActionTilt : public Action
{
public:
    ActionTilt(float beforeX, float beforeY, float afterX, float afterY, Fluid* fluid);

    void Undo() override;
    void Redo() override;
    void OnApplied() const override {}
    ActionType::Enum GetType() const override { return ActionType::ACTION_TILT; }
    int GetLayerId() const override { return -1; }
    // Kept also when nothing changed: every gesture is one undo step.
    bool HasEffect() const override { return true; }

    // The tilt of the front's parameters; (0, 0) without a front.
    static void ReadTilt(Fluid* fluid, float& x, float& y);
    static void WriteTilt(Fluid* fluid, float x, float y);

    Fluid* mpFluid;
    float mTiltBeforeX;
    float mTiltBeforeY;
    float mTiltAfterX;
    float mTiltAfterY;
};
