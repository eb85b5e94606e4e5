#pragma once

#include "common/painter/base/callbacks.h"
#include "common/painter/animation/animation_frame_cache.h"
#include "common/painter/animation/keyframe.h"

#include <atomic>
#include <map>
#include <memory>
#include <utility>
#include <vector>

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
    // Stores the keyframe at its frame with flat control points, unless one with equal values is
    // there already, and recomputes the control points of it and its neighbours.
    // With dropCachedFrames, the cached frames whose values the change may alter are dropped.
    void SetKeyframe(Parameter* parameter, Keyframe const& keyframe, bool dropCachedFrames);
    // The control points of cur from its neighbours' values, with the tension mTension.
    void UpdateControlPoints(Keyframe const& prev, Keyframe& cur, Keyframe const& next) const;
    // Empties every track (a new artwork); the range, span and tension stay.
    void Clear();

    // A key of the parameter's current value at the current frame (SetKeyframe, cached frames
    // dropped). Int, float and point parameters can be keyed; others are left alone.
    void AddKeyframeFromParameter(Parameter* parameter);
    // Removes the parameter's key at the frame (0: the current frame). Returns the span of frames
    // whose values the removal may alter as (length, first frame); (0, 0) when there was no key.
    std::pair<int, int> RemoveKeyframe(Parameter* parameter, int frame);
    // The current frame's cached picture no longer shows the artwork.
    void InvalidateCurrentFrame();
    // The parameter's value as key components; empty for a kind that cannot be keyed.
    static std::vector<float> ValuesOf(Parameter const* parameter);

    // Each stores the value, then runs its list with it.
    void SetMin(int value);
    void SetMax(int value);
    void SetTotalMin(int value);
    void SetTotalMax(int value);

    KeyframeTable mKeyframes;
    Callbacks<int> mMinChangedCallbacks;
    Callbacks<int> mMaxChangedCallbacks;
    Callbacks<int> mTotalMaxChangedCallbacks;
    Callbacks<int> mTotalMinChangedCallbacks;
    // Scale of the control-point tangents.
    float mTension = 0.45f;
    // The playback range and the span of the timeline.
    int mMin = 1;
    int mMax = 100;
    int mTotalMin = 1;
    int mTotalMax = 200;
    // True while an animation final render runs: the light-field effects wait for a render's last
    // iteration.
    std::atomic<bool> mFinalRenderRunning{false};
    // Edits of animated values write keys at the current frame on their own.
    std::atomic<bool> mAutoKeyframe{false};
    // Keyframe commands of the field editor act on every field, not only the selected ones.
    std::atomic<bool> mAllFields{false};
    std::atomic<int> mCurrentFrame{1};

private:
    Animation() = default;

public:
    // Pictures of rendered frames; a change that alters every frame alike clears it.
    AnimationFrameCache mFrameCache;
};
