/*
 * Keeps one process-wide store of keyframe tracks, each a map from frame to a shared key per
 * parameter, and turns them into parameter values at the current frame. SetKeyframe,
 * RemoveKeyframe and TakeKeyframe edit a track, then recompute the control points of the keys next
 * to the change with UpdateControlPoints and work out which span of frames the edit may alter,
 * either dropping it from mFrameCache or returning it. ApplyCurrentFrame reads every track at the
 * current frame, blending the two surrounding keys with a cubic Bezier in Interpolate, and writes
 * the result through ApplyKeyframeValues under the parameter table's lock. The frame queries work
 * inside the playback range mMin..mMax. Cache drops and range changes are handed to the GUI
 * thread, and drop listeners are held weakly in a list guarded by a mutex.
 */
#include "common/painter/animation/animation.h"

#include "common/painter/base/functor_call.h"
#include "common/painter/base/parameter_coord2.h"
#include "common/painter/base/parameter_float.h"
#include "common/painter/base/parameter_table_write.h"
#include "common/painter/base/parameter_int.h"
#include "common/painter/base/range_map.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <mutex>

Animation* Animation::Instance()
{
    // A function-local static: built on the first call, and the language makes that first
    // construction thread-safe.
    static Animation instance;
    return &instance;
}

KeyframeTrack& Animation::Track(Parameter* parameter)
{
    // operator[] inserts an empty track for a parameter that has none.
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

namespace
{

// lower_bound of the frame, searched from a position near it; a long way off, from the root.
KeyframeTrack::iterator lower_bound_near(KeyframeTrack& track, KeyframeTrack::const_iterator near, int frame)
{
    // Erasing an empty range removes nothing and returns a writable iterator to the same position,
    // which turns the const_iterator into an iterator without a search.
    auto it = track.erase(near, near); // the same position, writable
    // Each step moves forward while the key is before the frame, or back while the previous key is
    // at or after it. It stops exactly at lower_bound. For keys 5, 10, 12, starting at 10 and
    // searching for frame 12, one step forward reaches 12, and 10 < 12 ends the walk.
    for (int steps = 0; steps < 8; ++steps) {
        if (it != track.end() && it->first < frame) {
            ++it;
        } else if (it != track.begin() && std::prev(it)->first >= frame) {
            --it;
        } else {
            return it;
        }
    }
    // More than 8 steps away, a logarithmic search from the root is cheaper.
    return track.lower_bound(frame);
}

} // namespace

bool Animation::SetKeyframe(Parameter* parameter, Keyframe const& keyframe, bool dropCachedFrames,
                            KeyframeTrack::node_type spare, Keyframe* replaced,
                            KeyframeTrack::const_iterator const* near)
{
    if (parameter) {
        // A live lifetime is this parameter's own: no other object can sit at its address.
        std::weak_ptr<void const>& lifetime = mParameterLifetimes[parameter];
        // An empty weak pointer also counts as expired, so the first key of a parameter records
        // its lifetime. An expired one means an earlier parameter at this address is gone, and the
        // new one's lifetime takes its place.
        if (lifetime.expired())
            lifetime = parameter->GetCallbacks().GetLifetime();
    }
    KeyframeTrack& track = Track(parameter);
    auto const existing = near ? lower_bound_near(track, *near, keyframe.mFrame) : track.lower_bound(keyframe.mFrame);
    bool const found = existing != track.end() && existing->first == keyframe.mFrame;
    // Copied before anything changes, even when the values turn out equal and nothing is stored.
    if (found && replaced)
        *replaced = *existing->second;
    // With equal values the stored key keeps its control points, and neither the neighbours nor
    // the cache are touched.
    if (found && existing->second->mValue == keyframe.mValue)
        return found;
    KeyframeTrack::iterator it;
    if (spare && spare.mapped() && spare.mapped().use_count() == 1) {
        // Nobody else sees the taken key: it becomes the new flat key without new storage.
        Keyframe& key = *spare.mapped();
        key.mFrame = keyframe.mFrame;
        key.mValue = keyframe.mValue;
        // Flat control points: both equal the value until a later neighbour update recomputes
        // them.
        key.mIn = key.mValue;
        key.mOut = key.mValue;
        if (found) {
            // The slot's pointer is replaced. The old key is released, and the spare node, left
            // with a null pointer, is destroyed on return.
            existing->second = std::move(spare.mapped());
            it = existing;
        } else {
            // The node's frame must be set before insert. existing is the lower_bound, so it is
            // the exact hint.
            spare.key() = keyframe.mFrame;
            it = track.insert(existing, std::move(spare));
        }
    } else if (found) {
        existing->second = std::make_shared<Keyframe>(keyframe.mFrame, keyframe.mValue);
        it = existing;
    } else {
        it = track.emplace_hint(existing, keyframe.mFrame,
                                std::make_shared<Keyframe>(keyframe.mFrame, keyframe.mValue));
    }
    int const f = keyframe.mFrame;
    // A lone key gives start f-1 and count 2.
    int start = f - 1, count = 2;
    if (track.size() > 1) {
        bool const first = it == track.begin();
        bool const last = std::next(it) == track.end();
        // A new first key: only the next key's control points depend on it. For keys 10 (new), 20
        // and 30, key 20 is recomputed from 10 and 30, giving start 9 and count 30-9 = 21.
        if (first) {
            start = f - 1;
            auto const next = std::next(it);
            if (track.size() == 2) {
                count = next->first - start;
            } else {
                UpdateControlPoints(*it->second, *next->second, *std::next(next)->second);
                count = std::next(next)->first - start;
            }
        } else if (last) {
            auto const prev = std::prev(it);
            if (track.size() == 2) {
                start = prev->first;
            } else {
                UpdateControlPoints(*std::prev(prev)->second, *prev->second, *it->second);
                start = std::prev(prev)->first;
            }
            count = f - start + 1;
        } else {
            auto const prev = std::prev(it);
            auto const next = std::next(it);
            UpdateControlPoints(*prev->second, *it->second, *next->second);
            start = prev->first;
            if (prev != track.begin()) {
                UpdateControlPoints(*std::prev(prev)->second, *prev->second, *it->second);
                start = std::prev(prev)->first;
            }
            int end = next->first;
            if (std::next(next) != track.end()) {
                UpdateControlPoints(*it->second, *next->second, *std::next(next)->second);
                end = std::next(next)->first;
            }
            count = end - start;
        }
    }
    if (dropCachedFrames)
        mFrameCache.Remove(start, count);
    return found;
}

void Animation::UpdateControlPoints(Keyframe const& prev, Keyframe& cur, Keyframe const& next) const
{
    float const t = mTension;
    size_t const n = cur.mValue.size();
    // Keys with different component counts cannot be blended: cur keeps its control points.
    if (prev.mValue.size() != n || next.mValue.size() != n)
        return;
    // One component: the tangent is the smaller of the two signed steps to the neighbours. It is
    // zero unless the value lies strictly between them, so the curve never overshoots at a peak or
    // trough. Example: b 0, a 4, c 10 gives d 4, and with tension 0.45, in 2.2 and out 5.8.
    if (cur.mIn.size() == 1) {
        float const a = cur.mValue[0], b = prev.mValue[0], c = next.mValue[0];
        float d = 0.0f;
        if (a > std::min(b, c) && a < std::max(b, c))
            d = std::fabs(a - b) < std::fabs(c - a) ? a - b : c - a;
        cur.mIn[0] = a - t * d;
        cur.mOut[0] = a + t * d;
        return;
    }
    // Several components: the tangent follows the chord from prev to next, split in proportion to
    // the distances to each neighbour. For prev (0,0), cur (3,4) and next (3,10), dp is 5 and dn
    // is 6, so in uses 5/11 and out uses 6/11 of the scaled chord.
    float sp = 0.0f, sn = 0.0f;
    for (size_t i = 0; i < n; ++i) {
        sp += (cur.mValue[i] - prev.mValue[i]) * (cur.mValue[i] - prev.mValue[i]);
        sn += (next.mValue[i] - cur.mValue[i]) * (next.mValue[i] - cur.mValue[i]);
    }
    float const dp = std::sqrt(sp), dn = std::sqrt(sn);
    // The points are resized to the value's component count, whatever size they had before.
    cur.mIn.resize(n);
    cur.mOut.resize(n);
    // Equal to both neighbours: both segments hold the value, the points are never used.
    if (dp + dn == 0.0f) {
        cur.mIn = cur.mValue;
        cur.mOut = cur.mValue;
        return;
    }
    for (size_t i = 0; i < n; ++i) {
        float const chord = next.mValue[i] - prev.mValue[i];
        cur.mIn[i] = cur.mValue[i] - chord * t * dp / (dp + dn);
        cur.mOut[i] = cur.mValue[i] + chord * t * dn / (dp + dn);
    }
}

void Animation::Clear()
{
    mKeyframes.clear();
    // Lifetimes go with the tracks, so a parameter of the next artwork at a reused address starts
    // a new record.
    mParameterLifetimes.clear();
    mFrameCache.Clear();
}

std::vector<float> Animation::ValuesOf(Parameter const* parameter)
{
    // A null parameter fails every cast and so gives an empty result.
    if (auto const* f = dynamic_cast<ParameterFloat const*>(parameter))
        return {f->GetValue()};
    if (auto const* p = dynamic_cast<ParameterCoord2f const*>(parameter))
        return {p->GetValue().x, p->GetValue().y};
    if (auto const* i = dynamic_cast<ParameterInt const*>(parameter))
        return {float(i->GetValue())};
    return {};
}

void Animation::AddKeyframeFromParameter(Parameter* parameter)
{
    std::vector<float> values = ValuesOf(parameter);
    if (!parameter || values.empty())
        return;
    // The current frame is read once, so the key and the dropped span agree even if another thread
    // moves the frame.
    SetKeyframe(parameter, Keyframe(mCurrentFrame.load(), values), true);
}

std::shared_ptr<Keyframe> Animation::GetKeyframe(Parameter* parameter, int frame) const
{
    if (frame == -1)
        frame = mCurrentFrame.load();
    auto const table = mKeyframes.find(parameter);
    if (table == mKeyframes.end())
        return nullptr;
    auto const it = table->second.find(frame);
    return it == table->second.end() ? nullptr : it->second;
}

Keyframe const* Animation::FindKeyframe(Parameter* parameter, int frame) const
{
    if (frame == -1)
        frame = mCurrentFrame.load();
    auto const table = mKeyframes.find(parameter);
    if (table == mKeyframes.end())
        return nullptr;
    auto const it = table->second.find(frame);
    return it == table->second.end() ? nullptr : it->second.get();
}

std::pair<int, int> Animation::RemoveKeyframe(Parameter* parameter)
{
    return RemoveKeyframe(parameter, mCurrentFrame.load());
}

std::pair<int, int> Animation::RemoveKeyframe(Parameter* parameter, int frame)
{
    auto const table = mKeyframes.find(parameter);
    if (table == mKeyframes.end())
        return {0, 0};
    KeyframeTrack& track = table->second;
    auto const it = track.find(frame);
    if (it == track.end())
        return {0, 0};
    // Unlink runs first: it needs the key and its neighbours still linked to update them and
    // measure the span.
    std::pair<int, int> const span = Unlink(track, it);
    track.erase(it);
    return span;
}

KeyframeTrack::node_type Animation::TakeKeyframe(Parameter* parameter, int frame, KeyframeTrack::const_iterator* next)
{
    auto const table = mKeyframes.find(parameter);
    if (table == mKeyframes.end())
        return {};
    KeyframeTrack& track = table->second;
    auto const it = track.find(frame);
    if (it == track.end())
        return {};
    // The span is not returned: a caller that takes a key handles the cache itself.
    Unlink(track, it);
    // Read before extract: once extracted, it no longer belongs to the track and cannot be
    // stepped. The next iterator stays valid, because extract invalidates only the taken element.
    if (next)
        *next = std::next(it);
    return track.extract(it);
}

std::pair<int, int> Animation::Unlink(KeyframeTrack& track, KeyframeTrack::iterator it)
{
    int const f = it->first;
    std::pair<int, int> span(1, f);
    bool const first = it == track.begin();
    bool const last = std::next(it) == track.end();
    // A lone key: removing it affects one frame, its own.
    if (first && last) {
        span = {1, f};
    } else if (first) {
        auto const next = std::next(it);
        if (track.size() == 2) {
            span = {next->first - f, f};
        } else {
            // The next key becomes the first: nothing lies before it any more.
            next->second->mOut = next->second->mValue;
            span = {std::next(next)->first - f, f};
        }
    } else if (last) {
        auto const prev = std::prev(it);
        if (track.size() == 2) {
            span = {f - prev->first + 1, prev->first};
        } else {
            prev->second->mIn = prev->second->mValue;
            span = {f - std::prev(prev)->first + 1, std::prev(prev)->first};
        }
    } else {
        // prev and next become neighbours, and each is recomputed when it has a key on its far
        // side. For keys 5, 10, 20, 30 and 40, removing 20 recomputes 10 from 5 and 30, and 30
        // from 10 and 40, giving (35, 5).
        auto const prev = std::prev(it);
        auto const next = std::next(it);
        int start = prev->first;
        int end = next->first;
        if (prev != track.begin()) {
            UpdateControlPoints(*std::prev(prev)->second, *prev->second, *next->second);
            start = std::prev(prev)->first;
        }
        if (std::next(next) != track.end()) {
            UpdateControlPoints(*prev->second, *next->second, *std::next(next)->second);
            end = std::next(next)->first;
        }
        span = {end - start, start};
    }
    return span;
}

namespace
{

// Half away from zero; quotients too large to carry a fraction stay as they are.
float quantise(RangeMap const& map, float value)
{
    // The value in step units of the map's input space.
    float const q = map.OutToIn(value) / map.mStep;
    // From 8388608 (2^23) on, a float has no fractional bits. A NaN also fails the test and is
    // returned unchanged.
    if (!(std::fabs(q) < 8388608.0f))
        return q;
    return std::round(q);
}

} // namespace

std::vector<float> Animation::Interpolate(RangeMap const* map, Keyframe const& k0, Keyframe const& k1,
                                          int frame) const
{
    // Equal values need no blend. This also avoids dividing when both keys hold the same values.
    if (k0.mValue == k1.mValue)
        return k0.mValue;
    // t runs from 0 at k0 to 1 at k1, so the two keys must have different frames. At the midpoint,
    // the weights below are 0.125, 0.375, 0.375 and 0.125.
    float const t = float(frame - k0.mFrame) / float(k1.mFrame - k0.mFrame);
    float const u = 1.0f - t;
    float const b0 = u * u * u;
    float const b1 = 3.0f * t * u * u;
    float const b2 = 3.0f * t * t * u;
    float const b3 = t * t * t;
    size_t const n = k0.mValue.size();
    std::vector<float> result(n);
    // A component missing from a control point or from k1 reads as 0. The count comes from k0.
    auto at = [](std::vector<float> const& v, size_t i) { return i < v.size() ? v[i] : 0.0f; };
    for (size_t i = 0; i < n; ++i) {
        float p0 = k0.mValue[i], p1 = at(k0.mOut, i), p2 = at(k1.mIn, i), p3 = at(k1.mValue, i);
        if (!map) {
            result[i] = b0 * p0 + b1 * p1 + b2 * p2 + b3 * p3;
            continue;
        }
        p0 = quantise(*map, p0);
        p1 = quantise(*map, p1);
        p2 = quantise(*map, p2);
        p3 = quantise(*map, p3);
        // Only the four points are quantised. The blend is scaled back by the step and mapped to
        // the output space without rounding again.
        result[i] = map->InToOut(map->mStep * (b0 * p0 + b1 * p1 + b2 * p2 + b3 * p3));
    }
    return result;
}

int Animation::LastKeyframeFrame() const
{
    // Starting at 0 means a track keyed only before frame 0 does not lower the result below 0.
    int last = 0;
    for (auto const& entry : mKeyframes)
        if (!entry.second.empty())
            last = std::max(last, std::prev(entry.second.end())->first);
    return std::min(last, mMax);
}

int Animation::FirstKeyframeFrame(int bound) const
{
    if (bound == -1)
        bound = mMin;
    bool any = false;
    int first = 0;
    for (auto const& entry : mKeyframes) {
        if (entry.second.empty())
            continue;
        int const f = entry.second.begin()->first;
        // One track starting at or before the bound settles the answer, so the loop stops there.
        if (f <= bound)
            return bound;
        first = any ? std::min(first, f) : f;
        any = true;
    }
    return first;
}

bool Animation::HasAnimation() const
{
    // Past the last key (capped at mMax) every track holds its last value.
    if (mCurrentFrame.load() > LastKeyframeFrame())
        return false;
    for (auto const& entry : mKeyframes) {
        KeyframeTrack const& track = entry.second;
        auto const k = track.lower_bound(mMin);
        if (k == track.end())
            continue;
        // The track's first key at or after mMin. The track changes inside the range if that key
        // is within mMax, or if an earlier key exists to blend from. Example: keys 0 and 150 with
        // range 1..100 give true.
        if (k->first <= mMax || k != track.begin())
            return true;
    }
    return false;
}

int Animation::NextKeyframeFrame(Parameter* parameter) const
{
    int const current = mCurrentFrame.load();
    auto const table = mKeyframes.find(parameter);
    if (table == mKeyframes.end())
        return current;
    KeyframeTrack const& track = table->second;
    // No key inside the range: nothing to step to.
    auto const first = track.lower_bound(mMin);
    if (first == track.end() || first->first > mMax)
        return current;
    auto k = track.lower_bound(current);
    // Nothing at or after the current frame: wrap to the first key in range.
    if (k == track.end())
        return first->first;
    if (k->first > current)
        return k->first <= mMax ? k->first : first->first;
    // A key sits at the current frame: take the one after it, or wrap. For range 1..100, keys 10,
    // 50 and 120 with the current frame at 50, key 120 is out of range, so the result is 10.
    auto const after = std::next(k);
    return after != track.end() && after->first <= mMax ? after->first : first->first;
}

int Animation::PreviousKeyframeFrame(Parameter* parameter) const
{
    int const current = mCurrentFrame.load();
    auto const table = mKeyframes.find(parameter);
    if (table == mKeyframes.end())
        return current;
    KeyframeTrack const& track = table->second;
    auto const first = track.lower_bound(mMin);
    if (first == track.end() || first->first > mMax)
        return current;
    auto const k = track.lower_bound(current);
    // The key before the current frame counts only when it is not below mMin. Otherwise the search
    // wraps to the last key in range.
    if (k != track.begin()) {
        int const p = std::prev(k)->first;
        if (p >= mMin)
            return p;
    }
    // The last key at or before mMax; the first key in range is one, so there is one.
    return std::prev(track.upper_bound(mMax))->first;
}

int Animation::FirstRenderFrame() const
{
    int const current = mCurrentFrame.load();
    int best = 0;
    // best 0 means none yet. A key outside the range is ignored, while the current frame itself is
    // always a candidate.
    auto consider = [&](int candidate, bool fromKey) {
        if (fromKey && (candidate < mMin || candidate > mMax))
            return;
        if (best == 0 || candidate < best)
            best = candidate;
    };
    for (auto const& entry : mKeyframes) {
        KeyframeTrack const& track = entry.second;
        if (track.empty())
            continue;
        if (track.size() == 1) {
            consider(track.begin()->first, true);
            continue;
        }
        // Past every key the last key decides, and at or before the first key the first key
        // decides. Between two keys the render starts at the current frame.
        auto const k = track.lower_bound(current);
        if (k == track.end())
            consider(std::prev(track.end())->first, true);
        else if (k == track.begin())
            consider(k->first, true);
        else
            consider(current, false);
    }
    return best;
}

bool Animation::IsFrameCached(int frame) const
{
    int f = frame == -1 ? mCurrentFrame.load() : frame;
    int const last = LastKeyframeFrame();
    int const first = FirstKeyframeFrame();
    // For a first key at 10 and a last at 50, frame 5 looks up 10 and frame 70 looks up 50.
    if (f > last)
        f = last;
    else if (first >= f)
        f = first;
    return mFrameCache.IsValid(f);
}

QPixmap* Animation::GetCachedFrame() const
{
    int f = mCurrentFrame.load();
    int const last = LastKeyframeFrame();
    int const first = FirstKeyframeFrame();
    if (f > last)
        f = last;
    else if (first >= f)
        f = first;
    return mFrameCache.Get(f);
}

void Animation::InvalidateCurrentFrame()
{
    mFrameCache.Remove(mCurrentFrame.load(), 1);
}

void Animation::ApplyCurrentFrame()
{
    int const f = mCurrentFrame.load();
    for (auto const& entry : mKeyframes) {
        KeyframeTrack const& track = entry.second;
        if (track.empty())
            continue;
        Parameter* parameter = entry.first;
        auto const lifetime = mParameterLifetimes.find(parameter);
        // A parameter with no recorded lifetime is still applied. Only one whose record has
        // expired is skipped.
        if (lifetime != mParameterLifetimes.end() && lifetime->second.expired())
            continue;
        std::vector<float> const* value = nullptr;
        std::vector<float> between;
        auto const at = track.find(f);
        // A single key holds its value on every frame.
        if (track.size() == 1) {
            value = &track.begin()->second->mValue;
        } else if (at != track.end()) {
            value = &at->second->mValue;
        } else {
            // The frame has no key of its own here, so upper_bound is the first key after it.
            auto const k = track.upper_bound(f);
            if (k == track.end()) {
                value = &std::prev(k)->second->mValue;
            } else if (k == track.begin()) {
                value = &k->second->mValue;
            } else {
                // Only int and float parameters carry a range map. A point is blended without one.
                RangeMap const* map = nullptr;
                if (auto* i = dynamic_cast<ParameterInt*>(parameter))
                    map = i->GetRangeMap();
                else if (auto* fl = dynamic_cast<ParameterFloat*>(parameter))
                    map = fl->GetRangeMap();
                // between lives through this iteration, so value may point at it when the values
                // are applied.
                between = Interpolate(map, *std::prev(k)->second, *k->second, f);
                value = &between;
            }
        }
        ApplyKeyframeValues(parameter, *value);
    }
}

namespace
{
using DropListener = std::function<void()>;

std::mutex& drop_listeners_mutex()
{
    static std::mutex mutex;
    return mutex;
}

std::vector<std::weak_ptr<DropListener>>& drop_listeners()
{
    static std::vector<std::weak_ptr<DropListener>> listeners;
    return listeners;
}
} // namespace

std::shared_ptr<void> follow_cached_frame_drops(std::function<void()> listener)
{
    // The list holds only weak pointers: the listener stays registered exactly as long as the
    // caller keeps the returned token.
    auto token = std::make_shared<DropListener>(std::move(listener));
    std::lock_guard<std::mutex> lock(drop_listeners_mutex());
    auto& listeners = drop_listeners();
    // Expired entries are purged on each registration, so the list does not grow with dropped
    // tokens.
    listeners.erase(std::remove_if(listeners.begin(), listeners.end(),
                                   [](std::weak_ptr<DropListener> const& l) { return l.expired(); }),
                    listeners.end());
    listeners.push_back(token);
    return token;
}

void drop_cached_frames(std::function<void()> const& then)
{
    exec_in_gui_thread(
        [then] {
            Animation::Instance()->mFrameCache.Clear();
            // Listeners are copied out under the lock and run after it is released. A listener
            // that registers another would lock the same non-recursive mutex.
            std::vector<std::shared_ptr<DropListener>> alive;
            {
                std::lock_guard<std::mutex> lock(drop_listeners_mutex());
                for (auto const& l : drop_listeners())
                    if (auto listener = l.lock())
                        alive.push_back(std::move(listener));
            }
            for (auto const& listener : alive)
                (*listener)();
            if (then)
                then();
        },
        "");
}

void ApplyKeyframeValues(Parameter* parameter, std::vector<float> const& values)
{
    if (!parameter || values.empty())
        return;
    // The render reads the keyed values in the painter thread under their table's lock. A value
    // that stays as it was is not announced: its listeners would start the render over for nothing
    // (an interrupted frame could never be finished).
    write_under_table_lock(parameter, [parameter, &values] {
        // The comparison happens after SetValue, so a value the parameter clamps back to its old
        // one counts as unchanged.
        auto set = [](auto* p, auto value) {
            auto const before = p->GetValue();
            p->SetValue(value);
            return !(p->GetValue() == before);
        };
        switch (parameter->GetType()) {
        case ParameterType::INT:
            if (auto* p = dynamic_cast<ParameterInt*>(parameter))
                return set(p, int(std::round(double(values[0]))));
            break;
        case ParameterType::FLOAT:
            if (auto* p = dynamic_cast<ParameterFloat*>(parameter))
                return set(p, values[0]);
            break;
        case ParameterType::COORD2F:
            // A point needs two components. With fewer, nothing is written.
            if (auto* p = dynamic_cast<ParameterCoord2f*>(parameter); p && values.size() >= 2)
                return set(p, Coord2d<float>(values[0], values[1]));
            break;
        default:
            break;
        }
        // Also reached when the type and the dynamic class disagree.
        return false;
    });
}

namespace
{

// The range belongs to the GUI thread: a writer elsewhere (the artwork reader) hands the change
// over, and the lists run there.
void set_in_gui_thread(int Animation::*field, Callbacks<int> Animation::*list, int value)
{
    // The member pointers and the value are captured by copy, so the call can run later in the GUI
    // thread.
    exec_in_gui_thread(
        [field, list, value] {
            Animation* a = Animation::Instance();
            // The value is stored before the list runs, so listeners that read the field see the
            // new value.
            a->*field = value;
            (a->*list).Process("", value);
        },
        "");
}

} // namespace

void Animation::SetMin(int value)
{
    set_in_gui_thread(&Animation::mMin, &Animation::mMinChangedCallbacks, value);
}

void Animation::SetMax(int value)
{
    set_in_gui_thread(&Animation::mMax, &Animation::mMaxChangedCallbacks, value);
}

void Animation::SetTotalMin(int value)
{
    set_in_gui_thread(&Animation::mTotalMin, &Animation::mTotalMinChangedCallbacks, value);
}

void Animation::SetTotalMax(int value)
{
    set_in_gui_thread(&Animation::mTotalMax, &Animation::mTotalMaxChangedCallbacks, value);
}
