#pragma once

#include "common/painter/base/coord2d.h"
#include "common/painter/tools/bounding_box_editable_object.h"

#include <iosfwd>

struct AffineTransformMapper;

// One state of the strand simulation: position, velocity and mass of a fixed 301 strand slots and
// the number of strands in use. Transforms and copies work on every slot; boxes, equality, text
// and StrandPositions use only the first count.
class StringVec : public BoundingBoxEditableObject
{
public:
    static constexpr int SLOTS = 301;

    StringVec();
    StringVec(StringVec const& src) = default;
    // Positions mapped forward, velocities scaled by the mapper's horizontal scale, masses copied.
    StringVec(StringVec const& src, AffineTransformMapper const& mapper);
    ~StringVec() override = default;

    StringVec& operator=(StringVec const& src);
    bool operator==(StringVec const& other) const;
    bool operator!=(StringVec const& other) const { return !(*this == other); }

    void CopyArraysFrom(StringVec const& src);
    void Clear();

    BoundingBox<float> GetBoundingBox() override;
    BoundingBox<float> GetRotatedBoundingBox(float angle, int pivotX, int pivotY, bool centred) override;
    void Translate(float dx, float dy) override;
    void RotateScale(float s, float angle, float pivotX, float pivotY) override;
    void ScaleAxis(float s, int mode, float angle, float pivotX, float pivotY) override;

    float x[SLOTS];
    float y[SLOTS];
    float vx[SLOTS];
    float vy[SLOTS];
    float m[SLOTS];
    int count = SLOTS;
};

std::ostream& operator<<(std::ostream& os, StringVec const& s);

// The image-space positions of one state; slots at and beyond its count are (0, 0).
struct StrandPositions
{
    StrandPositions() = default;
    StrandPositions(StringVec const& s, AffineTransformMapper const& mapper);
    // The first `inUse` slots (at most all of them), whatever the state's count: a brush that skips
    // slot 0 draws one slot past the count.
    StrandPositions(StringVec const& s, AffineTransformMapper const& mapper, int inUse);

    Coord2d<float> points[StringVec::SLOTS];
};
