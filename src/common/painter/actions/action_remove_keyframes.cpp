/*
 * Keeps removed keys in a shared snapshot; Redo removes them all again and Undo sets them all
 * back. Both order the snapshot, then post the work to the GUI thread with its own reference to
 * the snapshot and run the repaint hook there. The copy constructor gives the new action its own
 * snapshot.
 */
#include "common/painter/actions/action_remove_keyframes.h"

#include "common/painter/actions/keyframe_snapshot.h"

ActionRemoveKeyframes::ActionRemoveKeyframes()
    : Action(ActionType::ACTION_REMOVE_KEYFRAMES)
    , mpRemoved(std::make_shared<KeyframeSnapshot>())
{}

ActionRemoveKeyframes::ActionRemoveKeyframes(ActionRemoveKeyframes const& other)
    : Action(ActionType::ACTION_REMOVE_KEYFRAMES)
    , mpRemoved(std::make_shared<KeyframeSnapshot>(*other.mpRemoved))
{}

ActionRemoveKeyframes::~ActionRemoveKeyframes() = default;

void ActionRemoveKeyframes::StoreKeyframe(Parameter* parameter, int frame)
{
    mpRemoved->Store(parameter, frame);
}

void ActionRemoveKeyframes::StoreKeyframeCopy(Parameter* parameter, Keyframe const& key)
{
    mpRemoved->Record(parameter, key.mFrame, key.mValue);
}

// The work owns the table: the stack may drop this step before the work runs.
void ActionRemoveKeyframes::Undo()
{
    mpRemoved->Order();
    std::shared_ptr<KeyframeSnapshot const> removed = mpRemoved;
    keyframe_snapshot::RunInGuiThread([removed] {
        removed->SetAll();
        keyframe_snapshot::RunRepaintHook();
    });
}

void ActionRemoveKeyframes::Redo()
{
    mpRemoved->Order();
    std::shared_ptr<KeyframeSnapshot const> removed = mpRemoved;
    keyframe_snapshot::RunInGuiThread([removed] {
        removed->RemoveAll();
        keyframe_snapshot::RunRepaintHook();
    });
}

bool ActionRemoveKeyframes::HasEffect() const
{
    // An empty snapshot means no effect, so ActionMoveKeyframes does not keep such a part.
    return !mpRemoved->Empty();
}
