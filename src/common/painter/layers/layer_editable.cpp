#include "common/painter/layers/layer_editable.h"

#include "common/painter/strand/editor_path.h"

LayerEditable::LayerEditable(int width, int height, int id, Mouse* mouse, Viewport* viewport)
    : LayerBitmap(width, height, id)
    , mpMouse(mouse)
    , mpViewport(viewport)
    , mpPath(new EditorPath())
{
    mpPath->AddCallback(
        any_thread(),
        [this]() {
            if (!mpPath->mSuppressRepaint)
                mNeedsRepaint = true;
        },
        false);
}

LayerEditable::~LayerEditable() = default;

LayerType::Enum LayerEditable::GetType() const
{
    return LayerType::EDITABLE;
}

float LayerEditable::GetStrokeScale() const
{
    return mpPath->mViewportScale;
}
