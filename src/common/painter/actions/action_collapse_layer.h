#pragma once

#include "common/painter/actions/action.h"
#include "common/painter/actions/layer_ownership.h"
#include "common/painter/actions/undo_targets.h"

#include <vector>

class Layer;
class LayerManager;
class PainterQtInterface;

// Layers merged into one. Undo puts the very same source layers back and takes the merged layer
// out; Redo does the opposite.
class ActionCollapseLayer : public Action
{
public:
    // Made after the merged layer was inserted at target (the lowest source position) and before
    // the sources are taken out; positions are the sources' with the merged layer in place.
    ActionCollapseLayer(std::vector<int> const& positions, int target, PainterQtInterface* painter,
                        LayerStackUndoTarget* layersModel);
    ~ActionCollapseLayer() override;

    void Undo() override;
    void Redo() override;
    void OnApplied() const override {}
    ActionType::Enum GetType() const override { return mType; }
    int GetLayerId() const override { return -1; }

private:
    PainterQtInterface* mpPainter;
    LayerManager* mpLayerManager;
    LayerStackUndoTarget* mpLayersModel;
    KeptLayers mSources;
    Layer* mpMerged;
    int mMergedId;
    int mTarget;
    bool mUndone = false;
};
