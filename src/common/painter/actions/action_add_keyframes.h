#pragma once

#include "common/painter/actions/action.h"
#include "common/painter/actions/keyframe_snapshot.h"
#include "common/painter/animation/animation.h"

#include <memory>
#include <set>

class Parameter;

// The undo step of keys written at given frames: each parameter's keys at those frames as they
// stood before the edit and after it. A key missing on one side is not recorded there.
class ActionAddKeyframes : public Action
{
public:
    // selectedFrames: the timeline's selection, which undo and redo empty; the step holds it
    // weakly, so a selection that is gone by then is skipped.
    explicit ActionAddKeyframes(std::shared_ptr<std::set<int>> const& selectedFrames = nullptr);
    // A deep copy: the keys are copied, not shared; the selection is the same.
    ActionAddKeyframes(ActionAddKeyframes const& other);
    ~ActionAddKeyframes() override;

    // frame -1: the current frame.
    void StoreBefore(Parameter* parameter, int frame);
    void StoreAfter(Parameter* parameter, int frame);
    // Records a key as it stood before the edit when the animation no longer holds it there.
    void StoreBeforeKeyframe(Parameter* parameter, Keyframe const& key);
    // Records the value the animation holds at the frame after the edit, known to the caller
    // without a look-up.
    void StoreAfterValue(Parameter* parameter, int frame, std::vector<float> const& value);

    void Undo() override;
    void Redo() override;
    void OnApplied() const override {}
    ActionType::Enum GetType() const override { return ActionType::ACTION_ADD_KEYFRAMES; }
    int GetLayerId() const override { return -1; }
    bool HasEffect() const override;

    // The two sides as tables of flat keys.
    KeyframeTable GetBefore() const { return mpBefore->ToTable(); }
    KeyframeTable GetAfter() const { return mpAfter->ToTable(); }

private:
    // Removes the keys of one side, sets those of the other. Runs in the GUI thread, maybe after
    // the step is gone: it owns the tables and reaches the selection through its guard.
    static void Exchange(std::shared_ptr<KeyframeSnapshot const> remove, std::shared_ptr<KeyframeSnapshot const> set,
                         std::weak_ptr<std::set<int>> const& selection);

    std::shared_ptr<KeyframeSnapshot> mpBefore;
    std::shared_ptr<KeyframeSnapshot> mpAfter;
    std::weak_ptr<std::set<int>> mpSelectedFrames;
};
