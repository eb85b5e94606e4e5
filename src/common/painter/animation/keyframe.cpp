/*
 * Keeps one key's frame, value and two control-point vectors, all starting as copies of the value,
 * and edits all three vectors alike so the curve around the key shifts or scales together.
 */
#include "common/painter/animation/keyframe.h"

#include <cstddef>

Keyframe::Keyframe(int frame, std::vector<float> const& values)
    : mFrame(frame)
    , mValue(values)
    , mIn(values)
    , mOut(values)
{}

bool Keyframe::operator==(Keyframe const& other) const
{
    return mFrame == other.mFrame && mValue == other.mValue && mIn == other.mIn && mOut == other.mOut;
}

void Keyframe::Offset(int component, float delta)
{
    // The index is checked against each vector on its own, so a negative component is ignored and
    // a shorter vector is skipped rather than overrun.
    for (std::vector<float>* v : {&mValue, &mIn, &mOut})
        if (component >= 0 && size_t(component) < v->size())
            (*v)[size_t(component)] += delta;
}

void Keyframe::Scale(float factor)
{
    for (std::vector<float>* v : {&mValue, &mIn, &mOut})
        for (float& x : *v)
            x *= factor;
}
