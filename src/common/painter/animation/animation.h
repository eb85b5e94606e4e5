#pragma once

#include "common/painter/base/callbacks.h"
#include "common/painter/animation/animation_frame_cache.h"
#include "common/painter/animation/keyframe.h"

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

class Parameter;
class QPixmap;
class RangeMap;

// Sets a parameter from key components by its kind: int (rounded half away from zero) and float
// values are clamped by the parameter, a point is set as it is; other kinds are left alone.
void ApplyKeyframeValues(Parameter* parameter, std::vector<float> const& values);

// Drops every cached frame. The pictures belong to the GUI thread, which paints them: a call from
// another thread hands the drop over to it (a call in the GUI thread drops them at once). `then`
// runs there right after the drop.
void drop_cached_frames(std::function<void()> const& then = nullptr);
// What shows which frames are cached follows every drop: `listener` runs in the GUI thread after
// each one, before its `then`, for as long as the returned token is kept.
std::shared_ptr<void> follow_cached_frame_drops(std::function<void()> listener);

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
    // The key at exactly that frame (-1: the current frame); null when there is none.
    std::shared_ptr<Keyframe> GetKeyframe(Parameter* parameter, int frame = -1) const;
    // The same without sharing the key: valid until the track changes.
    Keyframe const* FindKeyframe(Parameter* parameter, int frame) const;
    // Offset and Scale on every key of the parameter's track; no track is created.
    void OffsetKeyframes(Parameter* parameter, int component, float delta);
    void ScaleKeyframes(Parameter* parameter, float factor);
    // Stores the keyframe at its frame with flat control points, unless one with equal values is
    // there already, and recomputes the control points of its neighbours.
    // With dropCachedFrames, the cached frames whose values the change may alter are dropped.
    // spare: a key taken out of a track (TakeKeyframe) whose storage the new key may reuse; the
    // result is the same as without it.
    // replaced: when given, receives a copy of the key that stood at the frame before the call;
    // the result tells whether there was one.
    // near: a position in the parameter's track close to the frame (as TakeKeyframe reports it);
    // the search for the frame starts there. The result is the same as without it.
    bool SetKeyframe(Parameter* parameter, Keyframe const& keyframe, bool dropCachedFrames,
                     KeyframeTrack::node_type spare = {}, Keyframe* replaced = nullptr,
                     KeyframeTrack::const_iterator const* near = nullptr);
    // Removes the parameter's key at the frame. Returns the span of frames whose values the
    // removal may alter as (count, first frame); (0, 0) when there was no key. The frame cache is
    // left to the caller.
    std::pair<int, int> RemoveKeyframe(Parameter* parameter, int frame);
    // The same at the current frame.
    std::pair<int, int> RemoveKeyframe(Parameter* parameter);
    // RemoveKeyframe that hands the key over instead of freeing it (an empty node when there was
    // none), so a key moving to another frame keeps its storage. next, when given and a key was
    // taken, receives the position after it in the track: valid until that key is erased.
    KeyframeTrack::node_type TakeKeyframe(Parameter* parameter, int frame,
                                          KeyframeTrack::const_iterator* next = nullptr);
    // The control points of cur from its neighbours' values, with the tension mTension.
    void UpdateControlPoints(Keyframe const& prev, Keyframe& cur, Keyframe const& next) const;
    // The value between k0 and k1 at the frame; with a map the curve runs in the map's input
    // space, quantised to its step.
    std::vector<float> Interpolate(RangeMap const* map, Keyframe const& k0, Keyframe const& k1, int frame) const;

    // The last keyed frame of any track, capped at mMax; 0 without keys.
    int LastKeyframeFrame() const;
    // bound (-1: mMin) when some track starts at or before it, else the first keyed frame; 0
    // without keys.
    int FirstKeyframeFrame(int bound = -1) const;
    // Whether some track changes inside the playback range.
    bool HasAnimation() const;
    // The parameter's next or previous key inside the playback range, wrapping around; the
    // current frame when it has none there.
    int NextKeyframeFrame(Parameter* parameter) const;
    int PreviousKeyframeFrame(Parameter* parameter) const;
    // The frame a render of the animation starts from; 0 when nothing is keyed in range.
    int FirstRenderFrame() const;
    // Frames outside the keyed span look like its boundary key, so lookups clamp to it.
    bool IsFrameCached(int frame = -1) const;
    QPixmap* GetCachedFrame() const;
    // The current frame's cached picture no longer shows the artwork.
    void InvalidateCurrentFrame();
    // Empties every track and the frame cache (a new artwork); the range, span and flags stay.
    void Clear();

    // Sets every animated parameter to its track's value at the current frame.
    void ApplyCurrentFrame();
    // A key of the parameter's current value at the current frame (SetKeyframe, cached frames
    // dropped).
    void AddKeyframeFromParameter(Parameter* parameter);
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
    std::atomic<bool> mAutoKeyframe{true};
    // Keyframe commands of the field editor act on every field, not only the selected ones.
    std::atomic<bool> mAllFields{true};
    std::atomic<int> mCurrentFrame{1};
    // The timeline is rendering the frames of the range one after another.
    std::atomic<bool> mRenderMode{false};

private:
    Animation() = default;
    // The neighbour updates of removing the key at it; the span its removal may alter.
    std::pair<int, int> Unlink(KeyframeTrack& track, KeyframeTrack::iterator it);
    // Expires with each keyed parameter: a new artwork's clear reaches the GUI thread after the
    // painter may have dropped the old fields, and their tracks must not be applied meanwhile.
    std::map<Parameter*, std::weak_ptr<void const>> mParameterLifetimes;

public:
    // Pictures of rendered frames; a change that alters every frame alike clears it.
    AnimationFrameCache mFrameCache;
};
