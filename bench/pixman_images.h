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
