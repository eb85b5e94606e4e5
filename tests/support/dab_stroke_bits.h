#pragma once

// A short stroke of a dab brush reduced to one digest of every byte it leaves, so a change in
// the order of its float operations shows.

#include "common/painter/base/affine_transform_mapper.h"
#include "common/painter/base/random.h"
#include "common/painter/core/mouse.h"
#include "common/painter/image/image.h"
#include "common/painter/tools/brush_dab_stroke.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <utility>
#include <vector>

template <typename T> void append_bits(QByteArray& out, T const& value)
{
    out.append(reinterpret_cast<char const*>(&value), int(sizeof(T)));
}

// Premultiplied pixels of every alpha, the same for a seed with every compiler: the draws are
// made one statement each, alpha, then blue, green and red as the pixel stores them.
inline void fill_premultiplied_noise(Image& image, unsigned int seed)
{
    srand15(seed);
    for (int i = 0; i < image.GetPixelsCount(); ++i) {
        const int a = rand15() % 256;
        const int b = rand15() % (a + 1);
        const int g = rand15() % (a + 1);
        const int r = rand15() % (a + 1);
        image.GetColors()[i] = Image::Color(r, g, b, a);
    }
}

// Presses at (2, 20), steps once, then once per move (a move to where the pointer is repeats the
// position without moving), finishes, and draws the cursor at two scales; all through a sheared,
// scaled, shifted map. The digest covers each step's box, the image's pixels and the outlines.
inline QByteArray dab_stroke_digest(BrushDabStroke& brush, Mouse& mouse, Image& image,
                                    std::vector<std::pair<float, float>> const& moves)
{
    AffineTransformMapper mapper;
    mapper.m11 = 0.9f;
    mapper.m21 = 0.15f;
    mapper.m12 = -0.05f;
    mapper.m22 = 1.1f;
    mapper.dx = 3.25f;
    mapper.dy = -1.5f;

    QByteArray bits;
    srand15(99);
    mouse.SetPressPosition(2, 20);
    brush.BeginStroke();
    brush.BeginStrokeInternal(mapper);
    brush.Update(mapper);
    append_bits(bits, brush.GetDirtyBox());
    for (auto const& p : moves) {
        if (p.first == mouse.mX && p.second == mouse.mY)
            mouse.RepeatPosition();
        else
            mouse.SetPosition(p.first, p.second);
        brush.Update(mapper);
        append_bits(bits, brush.GetDirtyBox());
    }
    brush.FinishStroke();
    append_bits(bits, brush.GetDirtyBox());
    bits.append(reinterpret_cast<char const*>(image.GetPixels()), image.GetPixelsCount() * 4);
    for (float scale : {0.7f, 2.3f}) {
        CursorOutline const* outline = brush.GetCursorOutline(57.8f * scale, 33.3f, scale);
        for (Coord2d<float> const& p : outline->mPoints)
            append_bits(bits, p);
        append_bits(bits, outline->mBox);
    }
    return QCryptographicHash::hash(bits, QCryptographicHash::Sha1).toHex();
}
