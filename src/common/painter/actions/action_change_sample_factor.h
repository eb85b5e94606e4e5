/*
 * Declares the undo action for the canvas sample factor. It holds the painter and the optional
 * values before and after, which the maker sets before pushing.
 */
#pragma once

#include "common/painter/actions/action.h"

#include <optional>

class Painter;

// A change of the canvas sample factor (the render quality). Runs of changes merge.
class ActionChangeSampleFactor : public Action
{
public:
    explicit ActionChangeSampleFactor(Painter* painter);
    ~ActionChangeSampleFactor() override;

    // Until both values are set, HasEffect is false.
    void SetValueBefore(float factor) { mValueBefore = factor; }
    void SetValueAfter(float factor) { mValueAfter = factor; }

    // Each side is applied only if its value was set; a missing value leaves the painter
    // unchanged.
    void Undo() override;
    void Redo() override;
    void OnApplied() const override {}
    ActionType::Enum GetType() const override { return mType; }
    int GetLayerId() const override { return -1; }
    void Merge(Action* other) override;
    bool CanMerge(Action const* other) override;
    bool HasEffect() const override;

private:
    Painter* mpPainter;
    std::optional<float> mValueBefore;
    std::optional<float> mValueAfter;
};
