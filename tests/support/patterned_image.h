#pragma once

#include "common/painter/base/parameter_enum.h"
#include "common/painter/image/color_mix_mode.h"
#include "common/painter/image/image.h"
#include "common/painter/layers/layer_bitmap.h"

// Fills the image with premultiplied pixels of every alpha, varied by the seed, so that blending
// modes and opacities show in every byte of a composition.
inline void PaintPattern(Image* image, int seed)
{
    for (int i = 0; i < image->GetWidth() * image->GetHeight(); ++i) {
        unsigned char const a = static_cast<unsigned char>((i * 37 + seed * 11) % 256);
        unsigned char* px = image->GetPixels() + 4 * i;
        px[3] = a;
        px[0] = static_cast<unsigned char>(a * ((i + seed) % 7) / 7);
        px[1] = static_cast<unsigned char>(a / 2);
        px[2] = a;
    }
}

// The layer of index i in a stack that shows every blending mode in turn: patterned, hidden now
// and then. Opacities stay whole.
inline void VaryLayer(LayerBitmap* layer, int i)
{
    PaintPattern(layer->GetImage(), i + 1);
    layer->SetVisible(i % 7 != 3);
    layer->GetParameters()
        .GetEnum(LayerParameterIds::BLENDING_MODE)
        ->SetValue(i % (int(ColorMixMode::LUMINOSITY) + 1));
}
