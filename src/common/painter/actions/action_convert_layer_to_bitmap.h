#pragma once

#include "common/painter/actions/action.h"
#include "common/painter/actions/layer_ownership.h"
#include "common/painter/actions/undo_targets.h"

#include <vector>

class Layer;
class LayerManager;

// Editable layers turned into bitmap layers. Undo puts the very same editable layers back; the
// bitmap layers it takes out are kept, and Redo puts those back.
class ActionConvertLayerToBitmap : public Action
{
public:
    // Made before the conversion, for the positions of the editable layers.
    ActionConvertLayerToBitmap(std::vector<int> const& positions, LayerManager* layerManager,
                               LayerStackUndoTarget* layersModel);
    ~ActionConvertLayerToBitmap() override;

    void Undo() override;
    void Redo() override;
    void OnApplied() const override {}
    ActionType::Enum GetType() const override { return mType; }
    int GetLayerId() const override { return -1; }

private:
    LayerManager* mpLayerManager;
    LayerStackUndoTarget* mpLayersModel;
    KeptLayers mEditable;
    // The bitmap layers Undo took out, by position; null before the first Undo.
    std::vector<Layer*> mConverted;
    std::vector<int> mConvertedIds;
    bool mUndone = false;
};
