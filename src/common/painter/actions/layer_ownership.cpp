#include "common/painter/actions/layer_ownership.h"

#include "common/painter/layers/layer.h"
#include "common/painter/layers/layer_manager.h"

void delete_layers_out_of_manager(LayerManager* manager, std::vector<Layer*> const& layers,
                                  std::vector<int> const& ids)
{
    for (size_t i = 0; i < layers.size(); ++i) {
        Layer* layer = layers[i];
        if (layer && (!manager || manager->GetLayerById(ids[i]) != layer))
            delete layer;
    }
}
