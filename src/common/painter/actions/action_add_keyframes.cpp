/*
 * Keeps a keyframe edit as two snapshots, filled through the Store calls while the edit runs, and
 * replays it by removing one snapshot's keys and setting the other's. Undo and Redo differ only in
 * which side is removed. Both queue the exchange to the GUI thread with shared owners of the
 * snapshots and a weak handle on the selection, so the queued work stays valid if the step is
 * deleted first. HasEffect compares the two snapshots, so an edit that changed nothing is dropped.
 */
#include "common/painter/actions/action_add_keyframes.h"

#include "common/painter/actions/keyframe_snapshot.h"

ActionAddKeyframes::ActionAddKeyframes(std::shared_ptr<std::set<int>> const& selectedFrames)
    : Action(ActionType::ACTION_ADD_KEYFRAMES)
    , mpBefore(std::make_shared<KeyframeSnapshot>())
    , mpAfter(std::make_shared<KeyframeSnapshot>())
    , mpSelectedFrames(selectedFrames)
{}

// The snapshots are copied into fresh ones, so changing the copy's keys leaves this step's keys
// untouched.
ActionAddKeyframes::ActionAddKeyframes(ActionAddKeyframes const& other)
    : Action(ActionType::ACTION_ADD_KEYFRAMES)
    , mpBefore(std::make_shared<KeyframeSnapshot>(*other.mpBefore))
    , mpAfter(std::make_shared<KeyframeSnapshot>(*other.mpAfter))
    , mpSelectedFrames(other.mpSelectedFrames)
{}

ActionAddKeyframes::~ActionAddKeyframes() = default;

void ActionAddKeyframes::StoreBefore(Parameter* parameter, int frame)
{
    mpBefore->Store(parameter, frame);
}

void ActionAddKeyframes::StoreAfter(Parameter* parameter, int frame)
{
    mpAfter->Store(parameter, frame);
}

void ActionAddKeyframes::StoreBeforeKeyframe(Parameter* parameter, Keyframe const& key)
{
    mpBefore->Record(parameter, key.mFrame, key.mValue);
}

void ActionAddKeyframes::StoreAfterValue(Parameter* parameter, int frame, std::vector<float> const& value)
{
    mpAfter->Record(parameter, frame, value);
}

void ActionAddKeyframes::Exchange(std::shared_ptr<KeyframeSnapshot const> remove,
                                  std::shared_ptr<KeyframeSnapshot const> set,
                                  std::weak_ptr<std::set<int>> const& selection)
{
    // Removal runs first and setting last, so where both sides hold a key at the same frame, the
    // side being set decides its value.
    remove->RemoveAll();
    set->SetAll();
    if (std::shared_ptr<std::set<int>> frames = selection.lock())
        frames->clear();
    keyframe_snapshot::RunRepaintHook();
}

void ActionAddKeyframes::Undo()
{
    mpBefore->Order();
    mpAfter->Order();
    std::shared_ptr<KeyframeSnapshot const> remove = mpAfter, set = mpBefore;
    std::weak_ptr<std::set<int>> selection = mpSelectedFrames;
    keyframe_snapshot::RunInGuiThread([remove, set, selection] { Exchange(remove, set, selection); });
}

void ActionAddKeyframes::Redo()
{
    mpBefore->Order();
    mpAfter->Order();
    std::shared_ptr<KeyframeSnapshot const> remove = mpBefore, set = mpAfter;
    std::weak_ptr<std::set<int>> selection = mpSelectedFrames;
    keyframe_snapshot::RunInGuiThread([remove, set, selection] { Exchange(remove, set, selection); });
}

bool ActionAddKeyframes::HasEffect() const
{
    return *mpBefore != *mpAfter;
}
