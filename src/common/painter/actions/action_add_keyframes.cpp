#include "common/painter/actions/action_add_keyframes.h"

#include "common/painter/actions/keyframe_snapshot.h"

ActionAddKeyframes::ActionAddKeyframes(std::shared_ptr<std::set<int>> const& selectedFrames)
    : Action(ActionType::ACTION_ADD_KEYFRAMES)
    , mpBefore(std::make_shared<KeyframeTable>())
    , mpAfter(std::make_shared<KeyframeTable>())
    , mpSelectedFrames(selectedFrames)
{}

ActionAddKeyframes::ActionAddKeyframes(ActionAddKeyframes const& other)
    : Action(ActionType::ACTION_ADD_KEYFRAMES)
    , mpBefore(std::make_shared<KeyframeTable>(keyframe_snapshot::DeepCopy(*other.mpBefore)))
    , mpAfter(std::make_shared<KeyframeTable>(keyframe_snapshot::DeepCopy(*other.mpAfter)))
    , mpSelectedFrames(other.mpSelectedFrames)
{}

ActionAddKeyframes::~ActionAddKeyframes() = default;

void ActionAddKeyframes::StoreBefore(Parameter* parameter, int frame)
{
    keyframe_snapshot::Store(*mpBefore, parameter, frame);
}

void ActionAddKeyframes::StoreAfter(Parameter* parameter, int frame)
{
    keyframe_snapshot::Store(*mpAfter, parameter, frame);
}

void ActionAddKeyframes::StoreBeforeKeyframe(Parameter* parameter, Keyframe const& key)
{
    (*mpBefore)[parameter][key.mFrame] = std::make_shared<Keyframe>(key.mFrame, key.mValue);
}

void ActionAddKeyframes::Exchange(std::shared_ptr<KeyframeTable const> remove,
                                  std::shared_ptr<KeyframeTable const> set,
                                  std::weak_ptr<std::set<int>> const& selection)
{
    keyframe_snapshot::RemoveAll(*remove);
    keyframe_snapshot::SetAll(*set);
    if (std::shared_ptr<std::set<int>> frames = selection.lock())
        frames->clear();
    keyframe_snapshot::RunRepaintHook();
}

void ActionAddKeyframes::Undo()
{
    std::shared_ptr<KeyframeTable const> remove = mpAfter, set = mpBefore;
    std::weak_ptr<std::set<int>> selection = mpSelectedFrames;
    keyframe_snapshot::RunInGuiThread([remove, set, selection] { Exchange(remove, set, selection); });
}

void ActionAddKeyframes::Redo()
{
    std::shared_ptr<KeyframeTable const> remove = mpBefore, set = mpAfter;
    std::weak_ptr<std::set<int>> selection = mpSelectedFrames;
    keyframe_snapshot::RunInGuiThread([remove, set, selection] { Exchange(remove, set, selection); });
}

bool ActionAddKeyframes::HasEffect() const
{
    KeyframeTable const& before = *mpBefore;
    KeyframeTable const& after = *mpAfter;
    if (before.empty())
        return !after.empty();
    if (before.size() != after.size())
        return true;
    for (auto const& entry : before) {
        auto const other = after.find(entry.first);
        if (other == after.end() || other->second.size() != entry.second.size())
            return true;
        for (auto const& key : entry.second) {
            auto const same = other->second.find(key.first);
            if (same == other->second.end() || *same->second != *key.second)
                return true;
        }
    }
    return false;
}
