/*
 * Stores the sample factor before and after a change and sets either one on the painter. A run of
 * effective changes merges into the first action, which keeps its value before and takes the
 * latest value after.
 */
#include "common/painter/actions/action_change_sample_factor.h"

#include "common/painter/core/painter.h"

ActionChangeSampleFactor::ActionChangeSampleFactor(Painter* painter)
    : Action(ActionType::ACTION_CHANGE_SAMPLE_FACTOR)
    , mpPainter(painter)
{}

ActionChangeSampleFactor::~ActionChangeSampleFactor() = default;

void ActionChangeSampleFactor::Undo()
{
    if (mValueBefore)
        mpPainter->SetSampleFactor(*mValueBefore);
}

void ActionChangeSampleFactor::Redo()
{
    if (mValueAfter)
        mpPainter->SetSampleFactor(*mValueAfter);
}

// For example, 1.0 to 2.0 has an effect. 1.0 to 1.0, or any value to NaN, has none, because both
// comparisons are false.
bool ActionChangeSampleFactor::HasEffect() const
{
    // Unordered values (a not-a-number) count as equal.
    return mValueBefore && mValueAfter && (*mValueBefore < *mValueAfter || *mValueBefore > *mValueAfter);
}

bool ActionChangeSampleFactor::CanMerge(Action const* other)
{
    // An incoming action without effect is refused, so it cannot replace the value after with an
    // unchanged or missing one.
    auto const* o = dynamic_cast<ActionChangeSampleFactor const*>(other);
    return o && o->HasEffect();
}

void ActionChangeSampleFactor::Merge(Action* other)
{
    if (auto const* o = dynamic_cast<ActionChangeSampleFactor const*>(other))
        mValueAfter = o->mValueAfter;
}
