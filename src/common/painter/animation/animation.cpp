#include "common/painter/animation/animation.h"

#include "common/painter/base/parameter_coord2.h"
#include "common/painter/base/parameter_float.h"
#include "common/painter/base/parameter_int.h"

#include <algorithm>
#include <cmath>
#include <iterator>

Animation* Animation::Instance()
{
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

void Animation::SetKeyframe(Parameter* parameter, Keyframe const& keyframe, bool dropCachedFrames)
{
    KeyframeTrack& track = Track(parameter);
    auto const existing = track.find(keyframe.mFrame);
    if (existing != track.end() && existing->second->mValue == keyframe.mValue)
        return;
    auto const it =
        track.insert_or_assign(keyframe.mFrame, std::make_shared<Keyframe>(keyframe.mFrame, keyframe.mValue))
            .first;
    int const f = keyframe.mFrame;
    int start = f - 1, count = 2;
    if (track.size() > 1) {
        bool const first = it == track.begin();
        bool const last = std::next(it) == track.end();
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
}

void Animation::UpdateControlPoints(Keyframe const& prev, Keyframe& cur, Keyframe const& next) const
{
    float const t = mTension;
    size_t const n = cur.mValue.size();
    if (prev.mValue.size() != n || next.mValue.size() != n)
        return;
    if (cur.mIn.size() == 1) {
        float const a = cur.mValue[0], b = prev.mValue[0], c = next.mValue[0];
        float d = 0.0f;
        if (a > std::min(b, c) && a < std::max(b, c))
            d = std::fabs(a - b) < std::fabs(c - a) ? a - b : c - a;
        cur.mIn[0] = a - t * d;
        cur.mOut[0] = a + t * d;
        return;
    }
    float sp = 0.0f, sn = 0.0f;
    for (size_t i = 0; i < n; ++i) {
        sp += (cur.mValue[i] - prev.mValue[i]) * (cur.mValue[i] - prev.mValue[i]);
        sn += (next.mValue[i] - cur.mValue[i]) * (next.mValue[i] - cur.mValue[i]);
    }
    float const dp = std::sqrt(sp), dn = std::sqrt(sn);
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
    mFrameCache.Clear();
}

std::vector<float> Animation::ValuesOf(Parameter const* parameter)
{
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
    SetKeyframe(parameter, Keyframe(mCurrentFrame.load(), values), true);
}

std::pair<int, int> Animation::RemoveKeyframe(Parameter* parameter, int frame)
{
    if (frame == 0)
        frame = mCurrentFrame.load();
    auto const table = mKeyframes.find(parameter);
    if (table == mKeyframes.end())
        return {0, 0};
    KeyframeTrack& track = table->second;
    auto const it = track.find(frame);
    if (it == track.end())
        return {0, 0};
    // The frames between the neighbouring keys follow the removed one.
    int first = track.begin()->first == frame ? frame : std::prev(it)->first;
    int last = std::next(it) == track.end() ? frame : std::next(it)->first;
    track.erase(it);
    if (track.size() >= 3) {
        for (auto k = std::next(track.begin()); std::next(k) != track.end(); ++k)
            UpdateControlPoints(*std::prev(k)->second, *k->second, *std::next(k)->second);
    }
    return {last - first + 1, first};
}

void Animation::InvalidateCurrentFrame()
{
    mFrameCache.Remove(mCurrentFrame.load(), 1);
}

void Animation::SetMin(int value)
{
    mMin = value;
    mMinChangedCallbacks.Process("", value);
}

void Animation::SetMax(int value)
{
    mMax = value;
    mMaxChangedCallbacks.Process("", value);
}

void Animation::SetTotalMin(int value)
{
    mTotalMin = value;
    mTotalMinChangedCallbacks.Process("", value);
}

void Animation::SetTotalMax(int value)
{
    mTotalMax = value;
    mTotalMaxChangedCallbacks.Process("", value);
}
