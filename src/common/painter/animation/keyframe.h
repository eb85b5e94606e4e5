#pragma once

#include <vector>

// One key of one animated parameter: its frame, its value (one component per dimension) and the
// control points on the sides of the previous and the next key.
class Keyframe
{
public:
    // A new key has flat control points: both are copies of the value.
    Keyframe(int frame, std::vector<float> const& values);

    bool operator==(Keyframe const& other) const;
    bool operator!=(Keyframe const& other) const { return !(*this == other); }

    // Value and control points move together, so the curve keeps its shape.
    void Offset(int component, float delta);
    void Scale(float factor);

    int mFrame;
    std::vector<float> mValue;
    std::vector<float> mIn;
    std::vector<float> mOut;
};
