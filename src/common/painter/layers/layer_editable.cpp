#include "common/painter/layers/layer_editable.h"

LayerEditable::LayerEditable(int width, int height, int id, Mouse* mouse, Viewport* viewport)
    : LayerBitmap(width, height, id)
    , mpMouse(mouse)
    , mpViewport(viewport)
{}

LayerEditable::~LayerEditable() = default;

LayerType::Enum LayerEditable::GetType() const
{
    return LayerType::EDITABLE;
}
