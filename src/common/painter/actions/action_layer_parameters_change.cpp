/*
 * Records one layer's parameter table before a change (constructor) and after it (SaveStateAfter).
 * Undo and Redo apply one of the tables to the layer, found again by id. ChangedIds compares the
 * two tables and drives both HasEffect and the merge rule. Merge keeps this action's before table
 * and takes the other's after table. Print writes both tables, one parameter per line.
 */
#include "common/painter/actions/action_layer_parameters_change.h"

#include "common/painter/base/named_mutex_pair_lock.h"
#include "common/painter/core/painter_qt_interface.h"
#include "common/painter/layers/layer_manager.h"

#include <ostream>

namespace
{
// Every line end of the print is a newline followed by a flush.
std::ostream& end_line(std::ostream& os)
{
    return os << '\n' << std::flush;
}
} // namespace

ActionLayerParametersChange::ActionLayerParametersChange(Parameters<LayerParameterIds::Enum>* parameters,
                                                         PainterQtInterface* painter, int layerId)
    : Action(ActionType::ACTION_LAYER_PARAMETERS_CHANGE)
    , mpPainter(painter)
    , mLayerId(layerId)
{
    if (parameters)
        mParametersOld.SetValuesFrom(*parameters);
}

ActionLayerParametersChange::~ActionLayerParametersChange() = default;

void ActionLayerParametersChange::SaveStateAfter(Parameters<LayerParameterIds::Enum> const& parameters)
{
    mParametersNew.SetValuesFrom(parameters);
}

void ActionLayerParametersChange::Apply(Parameters<LayerParameterIds::Enum> const& state)
{
    LayerManager* layers = mpPainter ? mpPainter->GetLayerManager() : nullptr;
    Layer* layer = layers ? layers->GetLayerById(mLayerId) : nullptr;
    if (!layer)
        return; // the layer is gone; the action stays on the stack and does nothing
    layer->SetParameterValuesFrom(state);
}

void ActionLayerParametersChange::Undo()
{
    Apply(mParametersOld);
}

void ActionLayerParametersChange::Redo()
{
    Apply(mParametersNew);
}

std::vector<int> ActionLayerParametersChange::ChangedIds() const
{
    std::vector<int> ids;
    // Holds both tables' mutexes for the whole walk, so neither table changes between comparisons.
    NamedMutexPairLock lock(mParametersOld.GetMutex(), mParametersNew.GetMutex());
    mParametersOld.ForEach([this, &ids](LayerParameterIds::Enum id, Parameter* before) {
        Parameter const* after = mParametersNew.Get(id);
        // An id the after table lacks counts as changed; opacity 0.5 before and 0.8 after puts
        // opacity's id in the list.
        if (!after || !before->HasSameValueAs(after))
            ids.push_back(int(id));
    });
    return ids;
}

bool ActionLayerParametersChange::HasEffect() const
{
    return !ChangedIds().empty();
}

bool ActionLayerParametersChange::CanMerge(Action const* other)
{
    auto const* o = dynamic_cast<ActionLayerParametersChange const*>(other);
    if (!o || o->mLayerId != mLayerId)
        return false;
    const std::vector<int> mine = ChangedIds();
    const std::vector<int> theirs = o->ChangedIds();
    // Two opacity edits on one layer merge; an opacity edit followed by a visibility edit does
    // not. An action that changed nothing merges with any action on the same layer.
    return mine == theirs || mine.empty() || theirs.empty();
}

void ActionLayerParametersChange::Merge(Action* other)
{
    auto* o = dynamic_cast<ActionLayerParametersChange*>(other);
    if (!o)
        return;
    // One undo then goes back to the state before the first change, and redo goes to the state
    // after the last.
    mParametersNew.SetValuesFrom(o->mParametersNew);
}

std::ostream& ActionLayerParametersChange::Print(std::ostream& os) const
{
    Action::Print(os) << " mLayerId:" << mLayerId << " mParametersOld:";
    end_line(os);
    mParametersOld.ForEach([&os](LayerParameterIds::Enum, Parameter* p) { end_line(os << *p); });
    os << " mParametersNew:";
    end_line(os);
    mParametersNew.ForEach([&os](LayerParameterIds::Enum, Parameter* p) { end_line(os << *p); });
    return os;
}
