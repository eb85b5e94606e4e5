#include "halvane/register_program.h"

#include "common/painter/layers/layer_manager.h"
#include "halvane/lightfield/layer_kestra.h"

void register_program()
{
    LayerManager::RegisterLayerType(LayerType::KESTRA, [](int width, int height, int id, PainterQtInterface*) {
        return std::unique_ptr<Layer>(std::make_unique<LayerKestra>(width, height, id));
    });
}
