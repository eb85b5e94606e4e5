#pragma once

#include "common/qt/timeline/animation_frame_cache.h"
#include "common/qt/timeline/keyframe.h"

#include <atomic>
#include <map>
#include <memory>

class Parameter;

// The keys of one parameter, by frame.
using KeyframeTrack = std::map<int, std::shared_ptr<Keyframe>>;
// Every animated parameter's track; the parameters are not owned.
using KeyframeTable = std::map<Parameter*, KeyframeTrack>;

// The process-wide animation state: one keyframe track per animated parameter. It takes no lock;
// its callers keep their uses from overlapping.
class Animation
{
public:
    // The one instance, made on first use.
    static Animation* Instance();

    // The parameter's track; an empty one is inserted when it has none.
    KeyframeTrack& Track(Parameter* parameter);
    // Offset and Scale on every key of the parameter's track; no track is created.
    void OffsetKeyframes(Parameter* parameter, int component, float delta);
    void ScaleKeyframes(Parameter* parameter, float factor);

    KeyframeTable mKeyframes;
    // True while an animation final render runs: the light-field effects wait for a render's last
    // iteration.
    std::atomic<bool> mFinalRenderRunning{false};

    // Empties every keyframe track and the frame cache (a new artwork).
    void Clear();

private:
    Animation() = default;

public:
    // Pictures of rendered frames; a change that alters every frame alike clears it.
    AnimationFrameCache mFrameCache;
};
