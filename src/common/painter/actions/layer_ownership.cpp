#include "common/painter/actions/layer_ownership.h"

#include "common/painter/actions/undo_targets.h"
#include "common/painter/base/geometry.h"
#include "common/painter/layers/layer.h"
#include "common/painter/layers/layer_manager.h"

void delete_layer_out_of_manager(LayerManager* manager, Layer* layer, int id)
{
    if (layer && (!manager || manager->GetLayerById(id) != layer))
        delete layer;
}

KeptLayers::KeptLayers(LayerManager* manager, std::vector<int> const& positions)
{
    // Inserting from the first and taking out from the last restore the list only in ascending
    // order, and a layer kept twice would be deleted twice.
    for (int position : sorted_unique(positions)) {
        Layer* layer = manager->GetLayerAt(position);
        if (!layer)
            continue;
        mPositions.push_back(position);
        mLayers.push_back(layer);
        mIds.push_back(layer->GetId());
    }
}

void KeptLayers::InsertAll(LayerStackUndoTarget* model) const
{
    for (std::size_t i = 0; i < mLayers.size(); ++i)
        model->CopyLayerToLayersModel(mLayers[i], mPositions[i]);
}

void KeptLayers::TakeOutAll(LayerStackUndoTarget* model) const
{
    for (std::size_t i = mPositions.size(); i-- > 0;)
        model->RemoveLayerAtPos(mPositions[i]);
}

void KeptLayers::DeleteThoseOutOf(LayerManager* manager) const
{
    for (std::size_t i = 0; i < mLayers.size(); ++i)
        delete_layer_out_of_manager(manager, mLayers[i], mIds[i]);
}
