#pragma once

#include "common/painter/layers/layer_bitmap.h"

#include <atomic>
#include <memory>

class EditorPath;

class Mouse;
class Viewport;

// The layer whose pixels are the rendering of one editable stroke path. It carries the mark that
// its strokes must be painted again; the path and its handle editors come with the strand brush.
class LayerEditable : public LayerBitmap
{
    Q_OBJECT
public:
    // The handle editors work with the painter's pointer state and viewport.
    LayerEditable(int width, int height, int id, Mouse* mouse, Viewport* viewport);
    ~LayerEditable() override;

    LayerType::Enum GetType() const override;

    void SetNeedsRepaint(bool needsRepaint) { mNeedsRepaint = needsRepaint; }
    bool NeedsRepaint() const { return mNeedsRepaint; }

    // The stroke this layer's pixels are painted from; a change of it marks the layer for repainting
    // unless the path asks to be left alone.
    EditorPath* GetEditorPath() const { return mpPath.get(); }
    // The view scale of the stroke, which the strand brush sizes its work by.
    float GetStrokeScale() const;

private:
    Mouse* mpMouse;
    Viewport* mpViewport;
    std::atomic<bool> mNeedsRepaint{false};
    std::unique_ptr<EditorPath> mpPath;
};
