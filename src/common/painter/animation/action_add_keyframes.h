#pragma once

#include "common/painter/actions/action.h"
#include "common/painter/animation/keyframe.h"

#include <map>
#include <memory>
#include <set>
#include <utility>

class Parameter;

// The undo step of keys written or removed at given frames: each parameter's key (or its absence)
// at each frame, before and after the edit.
class ActionAddKeyframes : public Action
{
public:
    // frames: the frames the edit works on, or null for the current frame only.
    explicit ActionAddKeyframes(std::set<int> const* frames = nullptr);
    // A deep copy: the keys are copied, not shared.
    ActionAddKeyframes(ActionAddKeyframes const& other);
    ~ActionAddKeyframes() override;

    // frame -1: the current frame.
    void StoreBefore(Parameter* parameter, int frame);
    void StoreAfter(Parameter* parameter, int frame);

    void Undo() override;
    void Redo() override;
    void OnApplied() const override {}
    ActionType::Enum GetType() const override { return ActionType::ACTION_ADD_KEYFRAMES; }
    int GetLayerId() const override { return -1; }
    bool HasEffect() const override;

    std::set<int> mFrames;
    bool mHasFrames = false;

private:
    using Slot = std::pair<Parameter*, int>;
    // A null key: the parameter had none at that frame.
    using Keys = std::map<Slot, std::shared_ptr<Keyframe>>;

    static void Store(Keys& keys, Parameter* parameter, int frame);
    static void Apply(Keys const& keys);
    static Keys DeepCopy(Keys const& keys);

    Keys mBefore;
    Keys mAfter;
};
