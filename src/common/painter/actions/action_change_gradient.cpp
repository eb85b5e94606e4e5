/*
 * Records a switch or edit of the painting colour in the gradient panel and replays either side
 * through the owner's set-without-undo calls. The maker fills the states before and after with the
 * four setters and marks a switch of kind. Gradients are copied in through copy_of, so later edits
 * to the panel's gradient leave the record as it was. HasEffect, CanMerge and Merge let a run of
 * same-mode edits fold into one step that keeps the first state before and the latest state after.
 */
#include "common/painter/actions/action_change_gradient.h"

#include "common/painter/actions/undo_targets.h"
#include "common/painter/image/gradient.h"

namespace
{
// A copy that takes every stop, bit, name and setting but none of the source's listeners.
std::unique_ptr<Gradient> copy_of(Gradient const& gradient)
{
    auto copy = std::make_unique<Gradient>(QColor(0, 0, 0, 0));
    copy->Set(gradient);
    return copy;
}
} // namespace

ActionChangeGradient::ActionChangeGradient(GradientUndoTarget* owner, bool gradientMode)
    : Action(ActionType::ACTION_CHANGE_GRADIENT)
    , mpOwner(owner)
    , mGradientMode(gradientMode)
{}

ActionChangeGradient::~ActionChangeGradient() = default;

void ActionChangeGradient::SetGradientBefore(Gradient const& gradient)
{
    mpGradientBefore = copy_of(gradient);
}

void ActionChangeGradient::SetGradientAfter(Gradient const& gradient)
{
    mpGradientAfter = copy_of(gradient);
}

void ActionChangeGradient::SetColorBefore(QColor const& color)
{
    mColorBefore = color;
}

void ActionChangeGradient::SetColorAfter(QColor const& color)
{
    mColorAfter = color;
}

void ActionChangeGradient::Undo()
{
    // A gradient before wins over a colour before; with neither set, Undo leaves the panel
    // unchanged.
    if (mpGradientBefore)
        mpOwner->SetGradientWithoutUndo(*mpGradientBefore);
    else if (mColorBefore)
        mpOwner->SetBasicColorWithoutUndo(*mColorBefore);
}

void ActionChangeGradient::Redo()
{
    if (mpGradientAfter)
        mpOwner->SetGradientWithoutUndo(*mpGradientAfter);
    else if (mColorAfter)
        mpOwner->SetBasicColorWithoutUndo(*mColorAfter);
}

bool ActionChangeGradient::HasEffect() const
{
    // A switch of kind always counts as an effect once both sides are set. Without a switch, two
    // gradients that differ only by name count as no change.
    if (mGradientMode) {
        if (mKindSwitched)
            return mColorBefore && mpGradientAfter;
        return mpGradientBefore && mpGradientAfter &&
               !mpGradientBefore->IsEqualIgnoringName(*mpGradientAfter);
    }
    if (mKindSwitched)
        return mpGradientBefore && mColorAfter;
    return mColorBefore && mColorAfter && *mColorBefore != *mColorAfter;
}

bool ActionChangeGradient::CanMerge(Action const* other)
{
    auto const* o = dynamic_cast<ActionChangeGradient const*>(other);
    // Only an incoming action that does not switch kind and has the same mode can merge. A switch
    // therefore always opens its own step, which can still absorb later same-mode edits.
    return o && o->HasEffect() && !o->mKindSwitched && o->mGradientMode == mGradientMode;
}

void ActionChangeGradient::Merge(Action* other)
{
    auto const* o = dynamic_cast<ActionChangeGradient const*>(other);
    if (!o)
        return;
    // The own state before is kept. In gradient mode an existing copy is overwritten by Set rather
    // than replaced. In colour mode the other's colour after is taken even when it is empty.
    if (mGradientMode) {
        if (o->mpGradientAfter) {
            if (mpGradientAfter)
                mpGradientAfter->Set(*o->mpGradientAfter);
            else
                mpGradientAfter = copy_of(*o->mpGradientAfter);
        }
    } else {
        mColorAfter = o->mColorAfter;
    }
}
