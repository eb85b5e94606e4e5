#include "common/painter/actions/action_remove_keyframes.h"

#include "common/painter/actions/keyframe_snapshot.h"

ActionRemoveKeyframes::ActionRemoveKeyframes()
    : Action(ActionType::ACTION_REMOVE_KEYFRAMES)
    , mpRemoved(std::make_shared<KeyframeTable>())
{}

ActionRemoveKeyframes::ActionRemoveKeyframes(ActionRemoveKeyframes const& other)
    : Action(ActionType::ACTION_REMOVE_KEYFRAMES)
    , mpRemoved(std::make_shared<KeyframeTable>(keyframe_snapshot::DeepCopy(*other.mpRemoved)))
{}

ActionRemoveKeyframes::~ActionRemoveKeyframes() = default;

void ActionRemoveKeyframes::StoreKeyframe(Parameter* parameter, int frame)
{
    keyframe_snapshot::Store(*mpRemoved, parameter, frame);
}

void ActionRemoveKeyframes::StoreKeyframeCopy(Parameter* parameter, Keyframe const& key)
{
    (*mpRemoved)[parameter][key.mFrame] = std::make_shared<Keyframe>(key.mFrame, key.mValue);
}

// The work owns the table: the stack may drop this step before the work runs.
void ActionRemoveKeyframes::Undo()
{
    std::shared_ptr<KeyframeTable const> removed = mpRemoved;
    keyframe_snapshot::RunInGuiThread([removed] {
        keyframe_snapshot::SetAll(*removed);
        keyframe_snapshot::RunRepaintHook();
    });
}

void ActionRemoveKeyframes::Redo()
{
    std::shared_ptr<KeyframeTable const> removed = mpRemoved;
    keyframe_snapshot::RunInGuiThread([removed] {
        keyframe_snapshot::RemoveAll(*removed);
        keyframe_snapshot::RunRepaintHook();
    });
}

bool ActionRemoveKeyframes::HasEffect() const
{
    return keyframe_snapshot::HasKeys(*mpRemoved);
}
