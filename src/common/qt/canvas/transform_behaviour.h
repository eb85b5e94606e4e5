#pragma once

#include "common/painter/base/affine_transform_mapper.h"
#include "common/painter/base/bounding_box.h"

class QPainter;

// The content a transform overlay edits: its size and box in content coordinates, its drawing, and
// what becomes of the edit. Confirm and Cancel hand their work to the painter thread and return.
class TransformBehaviour
{
public:
    virtual ~TransformBehaviour() = default;
    // The base draws nothing.
    virtual void Draw(QPainter& painter, AffineTransformMapper const& contentToCanvas,
                      AffineTransformMapper const& canvasToWidget)
    {
        (void)painter;
        (void)contentToCanvas;
        (void)canvasToWidget;
    }
    virtual float GetWidth() = 0;
    virtual float GetHeight() = 0;
    virtual BoundingBox<int> GetBoundingBox() = 0;
    virtual void Confirm(AffineTransformMapper const& contentToCanvas) = 0;
    virtual void Cancel() = 0;
};
