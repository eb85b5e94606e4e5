#pragma once

// Our images beside pixman's view of the same pixels, for the blend benchmarks.

#include "common/painter/base/random.h"
#include "common/painter/image/image.h"

#include <cstdint>
#include <pixman.h>

// Premultiplied pixels with every kind of alpha, transparent and opaque ones included.
inline void FillRandom(Image& image)
{
    for (int i = 0; i < image.GetPixelsCount(); ++i) {
        const int kind = rand15() % 8;
        const int a = kind == 0 ? 0 : kind == 1 ? 255 : rand15() % 256;
        image.GetColors()[i] = Image::Color(rand15() % (a + 1), rand15() % (a + 1), rand15() % (a + 1), a);
    }
}

// a8r8g8b8 is premultiplied and, on little-endian machines, the same bytes as our BGRA.
inline pixman_image_t* PixmanView(Image& image)
{
    return pixman_image_create_bits(PIXMAN_a8r8g8b8, image.GetWidth(), image.GetHeight(),
                                    reinterpret_cast<uint32_t*>(image.GetPixels()), image.GetWidth() * 4);
}

// A source and a destination of random premultiplied pixels, each with its pixman view.
struct RandomImagePair
{
    Image src;
    Image dst;
    pixman_image_t* pixmanSrc = nullptr;
    pixman_image_t* pixmanDst = nullptr;

    RandomImagePair(int width, int height)
        : src(width, height)
        , dst(width, height)
    {
        srand15(2024u);
        FillRandom(src);
        FillRandom(dst);
        pixmanSrc = PixmanView(src);
        pixmanDst = PixmanView(dst);
    }
    ~RandomImagePair()
    {
        pixman_image_unref(pixmanSrc);
        pixman_image_unref(pixmanDst);
    }
    RandomImagePair(RandomImagePair const&) = delete;
    RandomImagePair& operator=(RandomImagePair const&) = delete;
};
