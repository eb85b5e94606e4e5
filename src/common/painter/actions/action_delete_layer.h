#pragma once

#include "common/painter/actions/action.h"
#include "common/painter/actions/layer_ownership.h"
#include "common/painter/actions/undo_targets.h"

#include <vector>

class LayerManager;
class PainterQtInterface;

// Layers deleted from the artwork. The action keeps the layer objects, so Undo puts the very same
// layers back at their positions.
class ActionDeleteLayer : public Action
{
public:
    // Made before the layers at the positions (ascending) are taken out.
    ActionDeleteLayer(std::vector<int> const& positions, PainterQtInterface* painter,
                      LayerStackUndoTarget* layersModel);
    ~ActionDeleteLayer() override;

    void Undo() override;
    void Redo() override;
    void OnApplied() const override {}
    ActionType::Enum GetType() const override { return mType; }
    int GetLayerId() const override { return -1; }

private:
    PainterQtInterface* mpPainter;
    LayerManager* mpLayerManager;
    LayerStackUndoTarget* mpLayersModel;
    KeptLayers mLayers;
    bool mHoldsLayers = true;
};
