#pragma once

#include "common/painter/actions/action.h"

#include <QColor>
#include <memory>
#include <optional>

class Gradient;
#include "common/painter/actions/undo_targets.h"

// A change of the painting colour in the gradient panel: a basic colour or a nine-stop gradient
// before, and one of them after. Undo and Redo hand the state back to the panel, which applies it
// without recording.
class ActionChangeGradient : public Action
{
public:
    // gradientMode: the state after the change is a gradient.
    ActionChangeGradient(GradientUndoTarget* owner, bool gradientMode);
    ~ActionChangeGradient() override;

    void SetGradientBefore(Gradient const& gradient);
    void SetGradientAfter(Gradient const& gradient);
    void SetColorBefore(QColor const& color);
    void SetColorAfter(QColor const& color);
    // Set by the maker when the states before and after are of different kinds.
    void SetKindSwitched(bool switched) { mKindSwitched = switched; }

    void Undo() override;
    void Redo() override;
    void OnApplied() const override {}
    ActionType::Enum GetType() const override { return mType; }
    int GetLayerId() const override { return -1; }
    void Merge(Action* other) override;
    bool CanMerge(Action const* other) override;
    bool HasEffect() const override;

    bool IsGradientMode() const { return mGradientMode; }
    bool IsKindSwitched() const { return mKindSwitched; }

private:
    GradientUndoTarget* mpOwner;
    bool mGradientMode;
    bool mKindSwitched = false;
    std::unique_ptr<Gradient> mpGradientBefore;
    std::unique_ptr<Gradient> mpGradientAfter;
    std::optional<QColor> mColorBefore;
    std::optional<QColor> mColorAfter;
};
