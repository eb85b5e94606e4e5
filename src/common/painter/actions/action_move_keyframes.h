#pragma once

#include "common/painter/actions/action.h"

#include <memory>

class ActionAddKeyframes;
class ActionRemoveKeyframes;

// The undo step of keys dragged to other frames: the keys taken from their old frames and the keys
// at the new frames before and after the drop. Each part is the step's own copy.
class ActionMoveKeyframes : public Action
{
public:
    ActionMoveKeyframes();
    ~ActionMoveKeyframes() override;

    // A copy of the action becomes the part when the action has an effect; the caller keeps its
    // own.
    void SetRemoveAction(ActionRemoveKeyframes const* action);
    void SetAddAction(ActionAddKeyframes const* action);
    // The same for a part the caller gives away, without copying it.
    void SetRemoveAction(std::unique_ptr<ActionRemoveKeyframes> action);
    void SetAddAction(std::unique_ptr<ActionAddKeyframes> action);

    // Undo takes the keys off the new frames before it puts them back at the old ones; redo the
    // other way round.
    void Undo() override;
    void Redo() override;
    void OnApplied() const override {}
    ActionType::Enum GetType() const override { return ActionType::ACTION_MOVE_KEYFRAMES; }
    int GetLayerId() const override { return -1; }
    bool HasEffect() const override;

    // The parts; null when the part had no effect.
    ActionRemoveKeyframes const* GetRemoveAction() const { return mpRemoveAction.get(); }
    ActionAddKeyframes const* GetAddAction() const { return mpAddAction.get(); }

private:
    // Declared so that the addition part goes first.
    std::unique_ptr<ActionRemoveKeyframes> mpRemoveAction;
    std::unique_ptr<ActionAddKeyframes> mpAddAction;
};
