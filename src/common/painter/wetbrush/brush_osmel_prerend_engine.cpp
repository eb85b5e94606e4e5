/*
 * Holds the dab maths both prerender engines share. That covers loading a picture into the texture
 * plane as alpha-weighted gray, the radial shape with a hardness-controlled edge, the plain dab
 * that scales that shape, and copying planes between engines. The shape and dab planes use Index
 * addressing around the plane centre, while the texture uses plain 512-wide rows from index 0.
 * Every plane taken here through a Get call is handed back through its matching Release.
 */
#include "common/painter/wetbrush/brush_osmel_prerend_engine.h"

#include "common/painter/app/resources.h"
#include "common/painter/wetbrush/brush_image_reader.h"

#include <QImage>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

bool BrushOsmelPrerendEngine::Init()
{
    mOffsetX = 0;
    mOffsetY = 0;
    return true;
}

void BrushOsmelPrerendEngine::LoadTexture(QString const& path)
{
    init_resources();
    QImage image;
    QString error;
    if (!read_brush_image(path, image, error))
        throw std::runtime_error(
            QString("Unable to load the image '%1'.\n\nError: %2").arg(path, error).toStdString());
    // If there is no texture plane, the picture has been read but nothing is written.
    float* texture = GetTexturePlane();
    if (!texture)
        return;
    // Smooth scaling hands back premultiplied pixels for a picture with alpha; the texture takes
    // alpha once, from straight ones.
    QImage const scaled = image.convertToFormat(QImage::Format_ARGB32)
                              .scaled(kTextureSide, kTextureSide, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                              .convertToFormat(QImage::Format_ARGB32);
    // A picture that reads but scales to nothing throws with "empty image", leaving the texture
    // unchanged.
    int const w = scaled.width();
    int const h = scaled.height();
    if (w <= 0 || h <= 0)
        throw std::runtime_error(
            QString("Unable to load the image '%1'.\n\nError: %2").arg(path, "empty image").toStdString());
    // The y % h and x % w wraps tile the picture if its scaled size is below 512.
    for (int y = 0; y < kTextureSide; ++y) {
        auto const* row = reinterpret_cast<QRgb const*>(scaled.constScanLine(y % h));
        for (int x = 0; x < kTextureSide; ++x) {
            QRgb const p = row[x % w];
            // The weights 11, 16 and 5 sum to 32, so the shift gives a weighted mean within
            // 0..255; white (255, 255, 255) gives 255. Alpha then multiplies the gray, so fully
            // transparent pixels give 0.
            int const gray = (11 * qRed(p) + 16 * qGreen(p) + 5 * qBlue(p)) >> 5;
            texture[y * kTextureSide + x] = float(qAlpha(p) * gray) * 0.000015378702f;
        }
    }
    ReleaseTexturePlane(texture);
}

void BrushOsmelPrerendEngine::RenderPlainDabInto(float* dab, float const* shape, float a, float b)
{
    // n is trunc(max(radius, 0)) + 1. A radius of 3.7 covers dx and dy from -4 to 4, a 9 x 9
    // square, and a negative radius still writes the 3 x 3 square.
    int const n = int(std::max(a, 0.0f) + 1.0f);
    for (int dy = -n; dy <= n; ++dy)
        for (int dx = -n; dx <= n; ++dx) {
            float const v = shape[Index(dx, dy)] * b;
            dab[Index(dx, dy)] = std::isnan(v) ? 0.0f : std::min(std::max(v, 0.0f), 1.0f);
        }
}

void BrushOsmelPrerendEngine::RenderShapeInto(float* shape, float a, float h)
{
    // Any negative radius gives n <= 0 and returns with the plane untouched.
    int const n = int(a + 1.0f);
    if (n <= 0 || !shape)
        return;
    // The hardness is clamped to at least 1 and at most half the radius, and k sets how fast the
    // edge ramps. For example, radius 10 with hardness 3 gives m = 3 and k = 0.9. A cell at
    // distance 9 then has g = 0.9 and gets the smoothstep value 0.81 × 1.2 = 0.972, while cells
    // with g >= 1 take the plateau.
    float const m = std::min(std::max(h, 1.0f), 0.5f * a);
    float const k = m * m / a;
    // Because d2 is an integer, truncating a * a does not change which cells pass the d2 <= r2
    // test.
    float const r2 = float(int(a * a));
    // Cells past the ramp take 1, or the radius itself when it is below 1.
    float const plateau = std::min(a, 1.0f);
    // One octant is computed, the other seven take the same value.
    for (int dy = 0; dy <= n; ++dy)
        for (int dx = dy; dx <= n; ++dx) {
            float const d2 = float(dx * dx + dy * dy);
            float v = 0.0f;
            if (r2 >= d2) {
                float const g = (a - std::sqrt(d2)) * k;
                v = g < 1.0f ? g * g * (3.0f - 2.0f * g) : plateau;
            }
            shape[Index(dx, dy)] = v;
            shape[Index(-dx, dy)] = v;
            shape[Index(dx, -dy)] = v;
            shape[Index(-dx, -dy)] = v;
            shape[Index(dy, dx)] = v;
            shape[Index(-dy, dx)] = v;
            shape[Index(dy, -dx)] = v;
            shape[Index(-dy, -dx)] = v;
        }
}

// Each plane's start offset comes from its engine's origin, clamped at 0. The copy length shrinks
// by the larger offset, so neither side runs past kPlaneCells. With both origins 0 the whole plane
// is copied; a destination origin of (2, 1) gives d = 518 and copies kPlaneCells - 518 floats.
bool BrushOsmelPrerendEngine::CopyStateFrom(BrushOsmelPrerendEngine& other)
{
    constexpr int64_t side = kPlaneSide;
    int64_t const d = std::max<int64_t>(int64_t(GetOriginY()) * side + GetOriginX(), 0);
    int64_t const s = std::max<int64_t>(int64_t(other.GetOriginY()) * side + other.GetOriginX(), 0);
    int64_t const n = kPlaneCells - std::max(d, s);
    // memmove allows overlapping ranges. A null plane on either side, or the same plane on both,
    // skips that copy, and the water and dab planes are never copied.
    auto copy = [&](float* dst, float* src) {
        if (dst && src && dst != src && n > 0)
            std::memmove(dst + d, src + s, size_t(n) * sizeof(float));
    };
    float* dst = GetAmountPlane();
    float* src = other.GetAmountPlane();
    copy(dst, src);
    ReleaseAmountPlane(dst);
    other.ReleaseAmountPlane(src);
    dst = GetTexturePlane();
    src = other.GetTexturePlane();
    copy(dst, src);
    ReleaseTexturePlane(dst);
    other.ReleaseTexturePlane(src);
    dst = GetShapePlane();
    src = other.GetShapePlane();
    copy(dst, src);
    ReleaseShapePlane(dst);
    other.ReleaseShapePlane(src);
    dst = GetSparePlane();
    src = other.GetSparePlane();
    copy(dst, src);
    ReleaseSparePlane(dst);
    other.ReleaseSparePlane(src);
    return true;
}
