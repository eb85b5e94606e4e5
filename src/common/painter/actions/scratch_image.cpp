/*
 * Wraps one heap Image kept for the process's lifetime, and copies into it after matching the
 * source's size.
 */
#include "common/painter/actions/scratch_image.h"

#include "common/painter/image/image.h"

ScratchImage::ScratchImage()
    : mpImage(new Image())
{}

ScratchImage::~ScratchImage()
{
    delete mpImage;
}

void ScratchImage::Resize(int width, int height)
{
    mpImage->Resize(width, height);
}

void ScratchImage::TakeBuffer(Image& fresh)
{
    mpImage->TakeBuffer(fresh);
}

void ScratchImage::CopyFrom(Image const* source)
{
    // A null source or a copy onto itself does nothing.
    if (source == nullptr || source == mpImage)
        return;
    // The pixel count is compared too, so a buffer that differs despite equal sides is still
    // resized before the copy.
    if (source->GetWidth() != mpImage->GetWidth() || source->GetHeight() != mpImage->GetHeight() ||
        source->GetPixelsCount() != mpImage->GetPixelsCount())
        mpImage->Resize(source->GetWidth(), source->GetHeight());
    mpImage->CopyFrom(*source);
}

ScratchImage& GetScratchImage()
{
    static ScratchImage scratch;
    return scratch;
}
