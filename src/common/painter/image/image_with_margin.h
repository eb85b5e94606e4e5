#pragma once

#include <memory>

class QImage;

// The artwork's picture pair: a full-size image and an inner one without the margin on each side
// (straight ARGB32 both). Without a margin there is only the inner image, of the full size.
class ImageWithMargin
{
public:
    ImageWithMargin();
    // The artwork's pair, sized by the painter when it sets up an artwork; made empty on first use.
    static ImageWithMargin& Instance();

    ~ImageWithMargin();
    ImageWithMargin(ImageWithMargin const&) = delete;
    ImageWithMargin& operator=(ImageWithMargin const&) = delete;

    // The pair for a canvas of the given size and margin, made aside.
    struct Images
    {
        std::unique_ptr<QImage> inner;
        std::unique_ptr<QImage> full;
    };
    // Throws std::bad_alloc when an image cannot be made.
    static Images Make(int width, int height, int margin);
    // Puts a pair made by Make in place; allocates nothing.
    void Adopt(Images images) noexcept;

    // Replaces both images. Throws std::bad_alloc when an image cannot be made; the old images
    // are then kept.
    void Init(int width, int height, int margin);

    QImage* GetInnerImage() { return mpInnerImage.get(); }
    // The full image when there is one, else the inner image.
    QImage* GetImage() { return mpImage ? mpImage.get() : mpInnerImage.get(); }

private:
    std::unique_ptr<QImage> mpInnerImage;
    std::unique_ptr<QImage> mpImage;
};
