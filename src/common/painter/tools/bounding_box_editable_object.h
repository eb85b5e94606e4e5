#pragma once

#include "common/painter/base/bounding_box.h"

// An object that the bounding-box handle editor moves, turns and scales. Angles are in radians;
// the factor s divides, so s > 1 brings the object nearer to the pivot.
class BoundingBoxEditableObject
{
public:
    virtual ~BoundingBoxEditableObject() = default;
    virtual BoundingBox<float> GetBoundingBox() = 0;
    virtual BoundingBox<float> GetRotatedBoundingBox(float angle, int pivotX, int pivotY, bool centred) = 0;
    virtual void Translate(float dx, float dy) = 0;
    virtual void RotateScale(float s, float angle, float pivotX, float pivotY) = 0;
    // mode 0: the first axis of the turned frame, 1: the second, -1: both.
    virtual void ScaleAxis(float s, int mode, float angle, float pivotX, float pivotY) = 0;
};
