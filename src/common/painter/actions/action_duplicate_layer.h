#pragma once

#include "common/painter/actions/action.h"
#include "common/painter/actions/layer_ownership.h"
#include "common/painter/actions/undo_targets.h"

#include <vector>

class LayerManager;
class PainterQtInterface;

// Copies of layers added to the artwork. Undo takes the copies out and keeps them; Redo puts the
// same objects back.
class ActionDuplicateLayer : public Action
{
public:
    // Made after the copies were inserted; the positions are the copies'.
    ActionDuplicateLayer(std::vector<int> const& positions, PainterQtInterface* painter,
                         LayerStackUndoTarget* layersModel);
    ~ActionDuplicateLayer() override;

    void Undo() override;
    void Redo() override;
    void OnApplied() const override {}
    ActionType::Enum GetType() const override { return mType; }
    int GetLayerId() const override { return -1; }

private:
    PainterQtInterface* mpPainter;
    LayerManager* mpLayerManager;
    LayerStackUndoTarget* mpLayersModel;
    KeptLayers mCopies;
    bool mUndone = false;
};
