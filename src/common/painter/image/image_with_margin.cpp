/*
 * Builds the ARGB32 image pair for a canvas and keeps one shared pair. Make creates both new
 * images before Adopt moves them in, so Init either replaces the whole pair or throws
 * std::bad_alloc with the old pair untouched.
 */
#include "common/painter/image/image_with_margin.h"

#include <QImage>
#include <cstdint>
#include <limits>
#include <new>

namespace
{
// Sizes come in as 64-bit, so a negative size (a margin over half the canvas) or one beyond int
// throws instead of wrapping; a null QImage throws too.
std::unique_ptr<QImage> MakeImage(int64_t width, int64_t height)
{
    if (width < 0 || height < 0 || width > std::numeric_limits<int>::max() ||
        height > std::numeric_limits<int>::max())
        throw std::bad_alloc();
    auto image = std::make_unique<QImage>(int(width), int(height), QImage::Format_ARGB32);
    if (image->isNull())
        throw std::bad_alloc();
    return image;
}
} // namespace

ImageWithMargin::ImageWithMargin() = default;

ImageWithMargin& ImageWithMargin::Instance()
{
    static ImageWithMargin instance;
    return instance;
}

ImageWithMargin::~ImageWithMargin() = default;

ImageWithMargin::Images ImageWithMargin::Make(int width, int height, int margin)
{
    Images images;
    // Width 100 with margin 10 gives an inner width of 80; a margin of 0 makes the inner image
    // full-size and no full image.
    images.inner = MakeImage(int64_t(width) - 2 * int64_t(margin), int64_t(height) - 2 * int64_t(margin));
    if (margin > 0)
        images.full = MakeImage(width, height);
    return images;
}

void ImageWithMargin::Adopt(Images images) noexcept
{
    mpInnerImage = std::move(images.inner);
    mpImage = std::move(images.full);
}

void ImageWithMargin::Init(int width, int height, int margin)
{
    // Both images are made before either is replaced, so a failure leaves the pair as it was.
    Adopt(Make(width, height, margin));
}
