#pragma once

#include "common/painter/actions/action.h"
#include "common/painter/actions/keyframe_snapshot.h"
#include "common/painter/animation/animation.h"

#include <memory>

class Parameter;

// The undo step of keys the timeline deletes: the keys as they stood before they went.
class ActionRemoveKeyframes : public Action
{
public:
    ActionRemoveKeyframes();
    // A deep copy: the keys are copied, not shared.
    ActionRemoveKeyframes(ActionRemoveKeyframes const& other);
    ~ActionRemoveKeyframes() override;

    // Records the parameter's key at the frame (-1: the current frame) before it is removed.
    void StoreKeyframe(Parameter* parameter, int frame);
    // The same from a copy of the key the animation holds at its frame now.
    void StoreKeyframeCopy(Parameter* parameter, Keyframe const& key);

    void Undo() override;
    void Redo() override;
    void OnApplied() const override {}
    ActionType::Enum GetType() const override { return ActionType::ACTION_REMOVE_KEYFRAMES; }
    int GetLayerId() const override { return -1; }
    bool HasEffect() const override;

    // The recorded keys as a table of flat keys.
    KeyframeTable GetRemoved() const { return mpRemoved->ToTable(); }

private:
    std::shared_ptr<KeyframeSnapshot> mpRemoved;
};
