#pragma once

#include "common/painter/image/color_a.h"
#include "common/painter/layers/layer.h"

#include <QMutex>
#include <QSize>
#include <atomic>
#include <memory>

class Image;

// The layer whose content is one premultiplied image of the artwork's size (border included). It
// keeps a thumbnail for the layer panel, carries its opacity into the image the compositing reads,
// merges, copies, clears and rescales itself and answers colour queries for colour tracing. The
// editable, light-field and wet layers derive from it.
class LayerBitmap : public Layer
{
    Q_OBJECT
public:
    LayerBitmap(int width, int height, int id);
    ~LayerBitmap() override;

    // The thumbnail's size for an image: the longer side (at most) 56 pixels.
    static QSize ThumbnailSize(int width, int height);

    Image* GetImage() const { return mpImage.get(); }
    Image* GetThumbnail() const { return mpThumbnail.get(); }
    // Held while the thumbnail is drawn, resized or replaced (in the painter thread): a reader in
    // another thread (the layer panel) holds it while it copies the pixels. A leaf lock.
    QMutex* GetThumbnailMutex() const { return &mThumbnailMutex; }

    // A new image and thumbnail, all transparent, replacing the old ones.
    void CreateImages(int width, int height);
    // Resizes the thumbnail, then the image (cleared, wholly reported changed).
    void ResizeImages(int width, int height);

    // The stored pixel; false (out unchanged) outside the image.
    bool GetColor(int x, int y, ColorAucPremultiplied& out) const;
    // The colour under a point for colour tracing: a weighted mean over the area the setting
    // "palette/tracing_size" chooses (0: the pixel, 1: 3 x 3, 2: 5 x 5).
    ColorAucPremultiplied GetTracingColor(int x, int y) const;

    void Update() override;
    void ResizeArtwork(int width, int height, bool scaleContents, int oldBorder, int newBorder) override;
    std::function<void()> PrepareResizeArtwork(int width, int height, bool scaleContents, int oldBorder,
                                               int newBorder) override;
    void MergeLayer(Layer const* other) override;
    void SetDirty() override;
    void SetDirty(int x0, int y0, int x1, int y1) override;
    void CopyFrom(Layer const* other) override;
    LayerType::Enum GetType() const override;
    bool UpdateParameters() override;
    virtual void Clear();
    virtual void UpdateThumbnail();

protected:
    // A blank image and thumbnail of the given size, made without touching the layer's.
    struct PreparedImages
    {
        std::shared_ptr<Image> image;
        std::shared_ptr<Image> thumbnail;
    };
    PreparedImages MakeImages(int width, int height) const;
    // Puts them in place of the layer's, as ResizeImages does, without asking for memory.
    void TakeImages(PreparedImages const& images);

    // The two steps of construction.
    void Init(int width, int height);
    void SetupCallbacks();

    std::unique_ptr<Image> mpImage;
    std::unique_ptr<Image> mpThumbnail;
    // Set by every change report of the image; Update redraws the thumbnail and clears it.
    std::atomic<bool> mThumbnailDirty{false};
    mutable QMutex mThumbnailMutex;
};
