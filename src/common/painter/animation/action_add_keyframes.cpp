/*
 * Records the keyframes of chosen parameters and frames before and after an edit as deep copies, a
 * null entry meaning no key there; undo writes back the before map and redo the after map. Apply
 * inserts or erases keys, recomputes control points along every touched track and then clears the
 * whole frame cache.
 */
#include "common/painter/animation/action_add_keyframes.h"

#include "common/painter/animation/animation.h"

#include <iterator>

ActionAddKeyframes::ActionAddKeyframes(std::set<int> const* frames)
    : Action(ActionType::ACTION_ADD_KEYFRAMES)
{
    // A null set leaves mHasFrames false, which tells an empty given set apart from no set.
    if (frames) {
        mFrames = *frames;
        mHasFrames = true;
    }
}

ActionAddKeyframes::ActionAddKeyframes(ActionAddKeyframes const& other)
    : Action(ActionType::ACTION_ADD_KEYFRAMES)
    , mFrames(other.mFrames)
    , mHasFrames(other.mHasFrames)
    , mBefore(DeepCopy(other.mBefore))
    , mAfter(DeepCopy(other.mAfter))
{}

ActionAddKeyframes::~ActionAddKeyframes() = default;

ActionAddKeyframes::Keys ActionAddKeyframes::DeepCopy(Keys const& keys)
{
    Keys copy;
    for (auto const& entry : keys)
        copy[entry.first] = entry.second ? std::make_shared<Keyframe>(*entry.second) : nullptr;
    return copy;
}

void ActionAddKeyframes::Store(Keys& keys, Parameter* parameter, int frame)
{
    Animation* animation = Animation::Instance();
    // A negative frame stands for the animation's current frame at the time of the call.
    if (frame < 0)
        frame = animation->mCurrentFrame.load();
    std::shared_ptr<Keyframe> key;
    auto const table = animation->mKeyframes.find(parameter);
    if (table != animation->mKeyframes.end()) {
        auto const it = table->second.find(frame);
        if (it != table->second.end() && it->second)
            key = std::make_shared<Keyframe>(*it->second);
    }
    // The slot is written even when null, so Apply will erase any key found there later.
    keys[Slot(parameter, frame)] = key;
}

void ActionAddKeyframes::StoreBefore(Parameter* parameter, int frame)
{
    Store(mBefore, parameter, frame);
}

void ActionAddKeyframes::StoreAfter(Parameter* parameter, int frame)
{
    Store(mAfter, parameter, frame);
}

void ActionAddKeyframes::Apply(Keys const& keys)
{
    Animation* animation = Animation::Instance();
    std::set<Parameter*> touched;
    for (auto const& entry : keys) {
        Parameter* parameter = entry.first.first;
        int const frame = entry.first.second;
        if (entry.second) {
            // A fresh copy goes in, so the stored record stays unchanged by later edits.
            animation->Track(parameter)[frame] = std::make_shared<Keyframe>(*entry.second);
        } else {
            auto const table = animation->mKeyframes.find(parameter);
            if (table != animation->mKeyframes.end())
                table->second.erase(frame);
        }
        touched.insert(parameter);
    }
    for (Parameter* parameter : touched) {
        KeyframeTrack& track = animation->Track(parameter);
        // A track of fewer than three keys has no inner key to update.
        if (track.size() < 3)
            continue;
        // Calls UpdateControlPoints once for each inner key with its two neighbours; e.g. keys at
        // frames 0, 5 and 10 give one call with the keys at 0, 5 and 10.
        for (auto k = std::next(track.begin()); std::next(k) != track.end(); ++k)
            animation->UpdateControlPoints(*std::prev(k)->second, *k->second, *std::next(k)->second);
    }
    if (!keys.empty())
        animation->mFrameCache.Clear();
}

void ActionAddKeyframes::Undo()
{
    Apply(mBefore);
}

void ActionAddKeyframes::Redo()
{
    Apply(mAfter);
}

bool ActionAddKeyframes::HasEffect() const
{
    // Different slot counts count as an effect without comparing any keys.
    if (mBefore.size() != mAfter.size())
        return true;
    for (auto const& entry : mBefore) {
        auto const other = mAfter.find(entry.first);
        if (other == mAfter.end())
            return true;
        bool const a = bool(entry.second), b = bool(other->second);
        // A key added or removed, or one whose contents differ, is an effect; two null slots are
        // not.
        if (a != b || (a && *entry.second != *other->second))
            return true;
    }
    return false;
}
