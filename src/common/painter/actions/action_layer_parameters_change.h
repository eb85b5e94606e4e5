#pragma once

#include "common/painter/actions/action.h"
#include "common/painter/base/parameters.h"
#include "common/painter/layers/layer.h"

#include <vector>

class PainterQtInterface;

// A change of one layer's parameters (opacity, visibility, lock, blending mode, name, reference
// flag), kept as copies of the whole table before and after. Consecutive changes of the same
// parameters of the same layer merge.
class ActionLayerParametersChange : public Action
{
public:
    // Copies the layer's table as the state before.
    ActionLayerParametersChange(Parameters<LayerParameterIds::Enum>* parameters, PainterQtInterface* painter,
                                int layerId);
    ~ActionLayerParametersChange() override;

    void SaveStateAfter(Parameters<LayerParameterIds::Enum> const& parameters);

    void Undo() override;
    void Redo() override;
    void OnApplied() const override {}
    ActionType::Enum GetType() const override { return mType; }
    int GetLayerId() const override { return mLayerId; }
    void Merge(Action* other) override;
    bool CanMerge(Action const* other) override;
    bool HasEffect() const override;
    std::ostream& Print(std::ostream& os) const override;

private:
    // The ids whose values differ between the two tables, in the before table's order.
    std::vector<int> ChangedIds() const;
    void Apply(Parameters<LayerParameterIds::Enum> const& state);

    mutable Parameters<LayerParameterIds::Enum> mParametersOld;
    mutable Parameters<LayerParameterIds::Enum> mParametersNew;
    PainterQtInterface* mpPainter;
    int mLayerId;
};
