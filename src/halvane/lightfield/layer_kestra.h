#pragma once

#include "common/painter/layers/layer_bitmap.h"

#include <atomic>
#include <memory>

class Image;
class KestraFields;
class Parameter;

// The layer that holds a light-field picture: a bitmap layer whose pixels are the rendered light of
// the field set it owns. It does not render by itself: it turns changes of its field set into
// requests that the painter's main loop polls (start the render again, compose the picture again,
// rebuild the tint) and owns the tint image that the composition adds onto the picture.
//
// The request flags and the iteration count are read and cleared by the painter thread; other
// threads set them, so they are atomic and a request set anywhere is seen by the next pass.
class LayerKestra : public LayerBitmap
{
    Q_OBJECT
public:
    LayerKestra(int width, int height, int id);
    ~LayerKestra() override;

    KestraFields* GetKestraFields() const { return mpKestraFields.get(); }
    Image* GetTintImage() const { return mpTintImage.get(); }

    void Update() override;
    // The layer takes the canvas size, the new border included on each side; the fields are
    // resized from the old canvas size to the new one (the old border is not used).
    void ResizeArtwork(int width, int height, bool scaleContents, int oldBorder, int newBorder) override;
    std::function<void()> PrepareResizeArtwork(int width, int height, bool scaleContents, int oldBorder,
                                               int newBorder) override;
    LayerType::Enum GetType() const override;
    void Clear() override;
    void OnBackgroundColorChanged() override { mRecompose = true; }

    // Paints the tint gradient (transparent to the tint colour, along the tint direction) into the
    // artwork's scratch picture and copies it into the tint image; asks for a new composition.
    void UpdateTintImage();

    std::unique_ptr<KestraFields> mpKestraFields;
    // Render steps done since the last restart.
    std::atomic<int> mIterations{0};
    std::atomic<bool> mRestart{false};
    std::atomic<bool> mRecompose{false};
    std::atomic<bool> mTintChanged{false};
    std::unique_ptr<Image> mpTintImage;

private:
    void OnRenderParameterChanged(Parameter* parameter);
    void OnBrushParameterChanged(Parameter* parameter);
};
