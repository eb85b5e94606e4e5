#pragma once

#include "common/painter/layers/layer_bitmap.h"

#include <atomic>
#include <memory>

class BoundingBoxEditor;
class EditorPath;
class Mouse;
class Viewport;

// The layer whose pixels are the rendering of one editable stroke path. Besides the image it owns
// the path and two handle editors (one for the path, one for its strand set) and the mark that its
// strokes must be painted again, raised by every change of the path.
class LayerEditable : public LayerBitmap
{
    Q_OBJECT
public:
    // The handle editors work with the painter's pointer state and viewport.
    LayerEditable(int width, int height, int id, Mouse* mouse, Viewport* viewport);
    ~LayerEditable() override;

    void ResizeArtwork(int width, int height, bool scaleContents, int oldBorder, int newBorder) override;
    std::function<void()> PrepareResizeArtwork(int width, int height, bool scaleContents, int oldBorder,
                                               int newBorder) override;
    void CopyFrom(Layer const* other) override;
    LayerType::Enum GetType() const override;
    void Clear() override;

    void SetNeedsRepaint(bool needsRepaint) { mNeedsRepaint = needsRepaint; }
    bool NeedsRepaint() const { return mNeedsRepaint; }

    EditorPath* GetPath() const { return mpPath.get(); }
    EditorPath* GetEditorPath() const { return mpPath.get(); }
    BoundingBoxEditor* GetPathBoxEditor() const { return mpPathBoxEditor.get(); }
    BoundingBoxEditor* GetStrandsBoxEditor() const { return mpStrandsBoxEditor.get(); }
    // Points both handle editors at this layer's own path and strand set.
    void AttachBoxEditors();
    // The view scale of the stroke, which the strand brush sizes its work by.
    float GetStrokeScale() const;

private:
    void Init(Mouse* mouse, Viewport* viewport);
    void UpdateBoxEditors();

    // The mark is written from whichever thread changes the path, hence atomic.
    std::atomic<bool> mNeedsRepaint{false};
    // Declared so that the editors go before the path they point at.
    std::unique_ptr<EditorPath> mpPath;
    std::unique_ptr<BoundingBoxEditor> mpPathBoxEditor;
    std::unique_ptr<BoundingBoxEditor> mpStrandsBoxEditor;
};
