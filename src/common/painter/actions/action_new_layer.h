#pragma once

#include "common/painter/actions/action.h"

class Layer;
class LayerManager;
#include "common/painter/actions/undo_targets.h"

// A layer added to the artwork. Undo takes it out and keeps it; Redo puts the same object back.
class ActionNewLayer : public Action
{
public:
    // Made right after the layer with that id was added.
    ActionNewLayer(int layerId, LayerManager* layerManager, LayerStackUndoTarget* layersModel);
    ~ActionNewLayer() override;

    void Undo() override;
    void Redo() override;
    void OnApplied() const override {}
    ActionType::Enum GetType() const override { return mType; }
    int GetLayerId() const override { return -1; }

private:
    LayerManager* mpLayerManager;
    int mPosition;
    Layer* mpLayer;
    LayerStackUndoTarget* mpLayersModel;
    int mLayerId;
    bool mUndone = false;
};
