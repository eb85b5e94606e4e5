/*
 * Implements the SIMD-set prerender engine. Init loads the default texture and mask, and each
 * picture's red channel fills a 512 x 512 region of its plane. Only four planes exist. Every dab,
 * textured or plain, is written into the amount plane, which is also the only plane
 * ClearDabBuffers zeroes. The textured dab ignores the tool id and the offsets, and keeps the
 * unclamped product of shape, texture and strength.
 */
#include "common/painter/wetbrush/brush_osmel_prerend_engine_simd_mp.h"

#include "common/painter/app/resources.h"
#include "common/painter/wetbrush/brush_image_reader.h"

#include <QImage>
#include <algorithm>
#include <iostream>

char const* const BrushOsmelPrerendEngineSimdMP::kDefaultTexture = ":/images/morvain/brush_texture_05.png";
char const* const BrushOsmelPrerendEngineSimdMP::kDefaultMask = ":/images/morvain/brush_mask_01.png";

namespace {
std::unique_ptr<float[]> new_plane()
{
    return std::unique_ptr<float[]>(new float[BrushOsmelPrerendEngine::kPlaneCells]());
}

// Fills 512 x 512 values from the picture's red channel, tiled with the picture's own size; a
// missing or empty picture gives the flat value 1 and a warning.
void fill_from_red(float* plane, QString const& path, char const* what)
{
    constexpr int side = BrushOsmelPrerendEngine::kTextureSide;
    QImage image;
    QString error;
    if (!read_brush_image(path, image, error)) {
        std::cerr << "WARNING: " << "Unable to load the brush " << what << " '" << path.toStdString()
                  << "': " << error.toStdString() << "; using a flat one." << std::endl;
        std::fill(plane, plane + side * side, 1.0f);
        return;
    }
    QImage const argb = image.convertToFormat(QImage::Format_ARGB32);
    int const w = argb.width();
    int const h = argb.height();
    // The scan wraps with y % h and x % w, so a 64 x 64 picture repeats eight times along each
    // axis.
    for (int y = 0; y < side; ++y) {
        auto const* row = reinterpret_cast<QRgb const*>(argb.constScanLine(y % h));
        for (int x = 0; x < side; ++x)
            plane[y * side + x] = float(qRed(row[x % w])) * 0.003921569f;
    }
}
} // namespace

BrushOsmelPrerendEngineSimdMP::~BrushOsmelPrerendEngineSimdMP() = default;

bool BrushOsmelPrerendEngineSimdMP::Init()
{
    init_resources();
    return InitFrom(kDefaultTexture, kDefaultMask);
}

bool BrushOsmelPrerendEngineSimdMP::InitFrom(QString const& texturePath, QString const& maskPath)
{
    // Each call allocates fresh zero-filled planes, so calling InitFrom again discards everything
    // the earlier planes held.
    mpAmount = new_plane();
    mpTexture = new_plane();
    mpShape = new_plane();
    mpSpare = new_plane();
    // Each picture is scanned with its own size: a mask smaller than the texture is not read past
    // its end.
    fill_from_red(mpTexture.get(), texturePath, "texture");
    // The mask's values stay in the shape plane until RenderShape overwrites the square around the
    // centre; cells outside that square keep the mask.
    fill_from_red(mpShape.get(), maskPath, "mask");
    return true;
}

void BrushOsmelPrerendEngineSimdMP::RenderShape(float radius, float hardness)
{
    RenderShapeInto(mpShape.get(), radius, hardness);
}

void BrushOsmelPrerendEngineSimdMP::RenderTexturedDab(float a, float b, int)
{
    // This covers the same square as the portable engine. Without offsets, every dab reads the
    // same texture cells: with radius 2 and strength 0.5, cell (1, 0) holds shape × texture(257,
    // 256) × 0.5, and values above 1 are not clamped.
    int const n = int(1.0f + a);
    float const* shape = mpShape.get();
    float const* texture = mpTexture.get();
    float* amount = mpAmount.get();
    for (int dy = -n; dy <= n; ++dy)
        for (int dx = -n; dx <= n; ++dx)
            amount[Index(dx, dy)] =
                shape[Index(dx, dy)] * texture[(dy + kPlaneCentre) * kTextureSide + dx + kPlaneCentre] * b;
}

void BrushOsmelPrerendEngineSimdMP::RenderPlainDab(float a, float b)
{
    // Unlike the textured dab, this overwrites the amount plane with values clamped to 0..1.
    RenderPlainDabInto(mpAmount.get(), mpShape.get(), a, b);
}

void BrushOsmelPrerendEngineSimdMP::ClearDabBuffers()
{
    // The texture, shape and spare planes keep their contents.
    if (mpAmount)
        std::fill(mpAmount.get(), mpAmount.get() + kPlaneCells, 0.0f);
}
