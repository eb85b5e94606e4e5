/*
 * Holds the process-wide keyframe table: Instance hands out one lazily built object, Track inserts
 * a track on demand, and the offset, scale and clear helpers work only on tracks that already
 * exist.
 */
#include "common/qt/timeline/animation.h"

Animation* Animation::Instance()
{
    // A function-local static is constructed once, on the first call, and the construction is
    // thread-safe in C++11 and later.
    static Animation instance;
    return &instance;
}

KeyframeTrack& Animation::Track(Parameter* parameter)
{
    return mKeyframes[parameter];
}

void Animation::OffsetKeyframes(Parameter* parameter, int component, float delta)
{
    auto it = mKeyframes.find(parameter);
    if (it == mKeyframes.end())
        return;
    for (auto& entry : it->second)
        entry.second->Offset(component, delta);
}

void Animation::ScaleKeyframes(Parameter* parameter, float factor)
{
    auto it = mKeyframes.find(parameter);
    if (it == mKeyframes.end())
        return;
    for (auto& entry : it->second)
        entry.second->Scale(factor);
}

void Animation::Clear()
{
    mKeyframes.clear();
    mFrameCache.Clear();
}
