#include "common/painter/layers/layer_editable.h"

#include "common/painter/image/image.h"
#include "common/painter/strand/editor_path.h"
#include "common/painter/tools/bounding_box_editor.h"

LayerEditable::LayerEditable(int width, int height, int id, Mouse* mouse, Viewport* viewport)
    : LayerBitmap(width, height, id)
{
    Init(mouse, viewport);
}

LayerEditable::~LayerEditable()
{
    mpStrandsBoxEditor.reset();
    mpPathBoxEditor.reset();
    mpPath.reset();
}

void LayerEditable::Init(Mouse* mouse, Viewport* viewport)
{
    mNeedsRepaint = false;
    mpPath = std::make_unique<EditorPath>();
    // The mark is atomic, so the path may change in any thread and set it directly; a posted call
    // would arrive after the painter had already looked at the mark.
    EditorPath* path = mpPath.get();
    mpPath->AddCallback(
        any_thread(),
        [this, path]() {
            if (!path->mSuppressRepaint)
                mNeedsRepaint = true;
        },
        false);
    mpPathBoxEditor = std::make_unique<BoundingBoxEditor>(mouse, viewport);
    mpStrandsBoxEditor = std::make_unique<BoundingBoxEditor>(mouse, viewport);
}

void LayerEditable::AttachBoxEditors()
{
    mpPathBoxEditor->mpObject = mpPath.get();
    mpStrandsBoxEditor->mpObject = mpPath->mpFirstFrameString.get();
}

void LayerEditable::UpdateBoxEditors()
{
    if (mpPathBoxEditor->mpObject)
        mpPathBoxEditor->UpdateFromObject();
    if (mpStrandsBoxEditor->mpObject)
        mpStrandsBoxEditor->UpdateFromObject();
}

void LayerEditable::ResizeArtwork(int width, int height, bool scaleContents, int oldBorder, int newBorder)
{
    PrepareResizeArtwork(width, height, scaleContents, oldBorder, newBorder)();
}

std::function<void()> LayerEditable::PrepareResizeArtwork(int width, int height, bool scaleContents, int oldBorder,
                                                          int newBorder)
{
    std::function<void()> images = LayerBitmap::PrepareResizeArtwork(width, height, scaleContents, oldBorder, newBorder);
    const int oldWidth = mpImage->GetWidth();
    const int oldHeight = mpImage->GetHeight();
    return [this, images, oldWidth, oldHeight, width, height, scaleContents, oldBorder, newBorder] {
        mpPath->ScaleToCanvas(oldWidth, oldHeight, width, height, scaleContents, oldBorder, newBorder);
        UpdateBoxEditors();
        images();
    };
}

void LayerEditable::CopyFrom(Layer const* other)
{
    LayerBitmap::CopyFrom(other);
    auto const* editable = dynamic_cast<LayerEditable const*>(other);
    if (editable && editable != this) {
        *mpPath = *editable->mpPath;
        // The other layer's editors point at the other layer's path: take their state, then our own
        // objects, so no editor here ever edits a path that may go with its layer.
        *mpPathBoxEditor = *editable->mpPathBoxEditor;
        *mpStrandsBoxEditor = *editable->mpStrandsBoxEditor;
        AttachBoxEditors();
    }
    UpdateThumbnail();
}

LayerType::Enum LayerEditable::GetType() const
{
    return LayerType::EDITABLE;
}

void LayerEditable::Clear()
{
    LayerBitmap::Clear();
    mpPath->Clear();
    UpdateBoxEditors();
}

float LayerEditable::GetStrokeScale() const
{
    return mpPath->mViewportScale;
}
