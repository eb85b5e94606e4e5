#include "common/painter/strand/polygon_filler.h"

#include "common/painter/base/geometry.h"
#include "common/painter/image/image_one_frame_velk.h"

#include <agg_pixfmt_rgb.h>
#include <agg_rasterizer_scanline_aa.h>
#include <agg_renderer_base.h>
#include <agg_renderer_scanline.h>
#include <agg_rendering_buffer.h>
#include <agg_scanline_u.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>

float polygons_buf[600][800];

namespace
{
constexpr int STRIDE = PolygonFiller::SCRATCH_SIZE * POLYGON_FILLER_CHANNELS;
constexpr size_t SCRATCH_BYTES = size_t(STRIDE) * PolygonFiller::SCRATCH_SIZE;

// Fillers are made by every thread of a pass at once: the shared debug buffer is zeroed once.
std::once_flag polygons_buf_zeroed;

void wrap_tile(ImageOneFrameVelk const* t, int& x, int& y)
{
    const int px = t->mDrawingBoxWidth;
    const int py = t->mDrawingBoxHeight;
    if (px > 0) {
        while (x > t->mDrawingBox.x1)
            x -= px;
        while (x < t->mDrawingBox.x0)
            x += px;
    }
    if (py > 0) {
        while (y > t->mDrawingBox.y1)
            y -= py;
        while (y < t->mDrawingBox.y0)
            y += py;
    }
}
} // namespace

struct PolygonFiller::Rasterizer
{
    agg::rasterizer_scanline_aa<> ras;
    agg::scanline_u8 sl;
};

PolygonFiller::PolygonFiller()
    : mpScratch(new unsigned char[SCRATCH_BYTES]())
    , mpRasterizer(new Rasterizer())
{
    std::call_once(polygons_buf_zeroed, []() { std::memset(polygons_buf, 0, sizeof(polygons_buf)); });
}

PolygonFiller::~PolygonFiller() = default;

void PolygonFiller::Fill(ImageOneFrameVelk* target, float x0, float y0, float x1, float y1, float x2, float y2,
                         float x3, float y3, int mixMode, unsigned char const* colour)
{
    const Coord2d<float> corners[4] = {{x0, y0}, {x1, y1}, {x2, y2}, {x3, y3}};
    float area = std::fabs(polygon_area(corners, 4));
    if (area < 1.0f)
        area = float(std::sqrt(double(area)));
    const float factor = (1.0f / area) * 256.0f;

    // Only the box the last quad was scanned over can hold anything.
    if (mDirtyX0 <= mDirtyX1 && mDirtyY0 <= mDirtyY1) {
        const size_t bytes = size_t(mDirtyX1 - mDirtyX0 + 1) * POLYGON_FILLER_CHANNELS;
        for (int row = mDirtyY0; row <= mDirtyY1; ++row)
            std::memset(mpScratch.get() + size_t(row) * STRIDE + size_t(mDirtyX0) * POLYGON_FILLER_CHANNELS, 0, bytes);
    }

    const int ix = int(x0);
    const int iy = int(y0);
    const float sx0 = float(SCRATCH_CENTRE) + x0 - float(ix);
    const float sy0 = float(SCRATCH_CENTRE) + y0 - float(iy);
    const float dx = sx0 - x0;
    const float dy = sy0 - y0;
    const float sx[4] = {sx0, x1 + dx, x2 + dx, x3 + dx};
    const float sy[4] = {sy0, y1 + dy, y2 + dy, y3 + dy};

    agg::rendering_buffer buffer(mpScratch.get(), SCRATCH_SIZE, SCRATCH_SIZE, STRIDE);
    agg::pixfmt_rgb24 pixfmt(buffer);
    agg::renderer_base<agg::pixfmt_rgb24> base(pixfmt);
    agg::renderer_scanline_aa_solid<agg::renderer_base<agg::pixfmt_rgb24>> solid(base);
    solid.color(agg::rgba8(255, 255, 255, 255));
    Rasterizer& r = *mpRasterizer;
    r.ras.reset();
    r.ras.filling_rule(agg::fill_non_zero);
    r.ras.auto_close(true);
    r.ras.move_to_d(double(sx[0]), double(sy[0]));
    for (int k = 1; k < 4; ++k)
        r.ras.line_to_d(double(sx[k]), double(sy[k]));
    agg::render_scanlines(r.ras, r.sl, solid);

    const float minX = std::min(std::min(sx[0], sx[1]), std::min(sx[2], sx[3]));
    const float maxX = std::max(std::max(sx[0], sx[1]), std::max(sx[2], sx[3]));
    const float minY = std::min(std::min(sy[0], sy[1]), std::min(sy[2], sy[3]));
    const float maxY = std::max(std::max(sy[0], sy[1]), std::max(sy[2], sy[3]));
    // Coverage never reaches past the pixels the corners lie in, so one pixel of margin scans
    // everything AGG can have painted.
    const float left = std::max(minX - 1.0f, 0.0f);
    const float right = std::min(maxX + 1.0f, float(SCRATCH_SIZE - 1));
    const float top = std::max(minY - 1.0f, 0.0f);
    const float bottom = std::min(maxY + 1.0f, float(SCRATCH_SIZE - 1));
    // AGG clips to the scratch image, so nothing lies outside the scan box; a box of NaN corners
    // is treated as the whole image.
    if (!(left <= right && top <= bottom)) {
        mDirtyX0 = 0;
        mDirtyY0 = 0;
        mDirtyX1 = SCRATCH_SIZE - 1;
        mDirtyY1 = SCRATCH_SIZE - 1;
        return;
    }
    mDirtyX0 = int(left);
    mDirtyY0 = int(top);
    mDirtyX1 = int(right);
    mDirtyY1 = int(bottom);

    const int width = target->mWidth;
    const int height = target->mHeight;
    const bool tiling = target->mTiling;
    const int offsetX = int(float(ix) - float(SCRATCH_CENTRE));
    const int offsetY = int(float(iy) - float(SCRATCH_CENTRE));
    uint32_t* acc = target->GetHitCounts();
    int* indices = target->GetPixelsIndices();
    ImageOneFrameVelk::ColorSum* sums = target->GetColorSums();

    for (int row = int(top); float(row) <= bottom; ++row) {
        unsigned char const* line = mpScratch.get() + size_t(row) * STRIDE;
        for (int column = int(left); float(column) <= right; ++column) {
            const unsigned c = line[column * POLYGON_FILLER_CHANNELS];
            if (c == 0)
                continue;
            int tx = column + offsetX;
            int ty = row + offsetY;
            if (!tiling && !(tx >= 0 && tx < width && ty >= 0 && ty < height))
                continue;
            const int w = int(float(c) * factor);
            if (w <= 0)
                continue;
            if (tiling) {
                wrap_tile(target, tx, ty);
                if (!(tx >= 0 && tx < width && ty >= 0 && ty < height))
                    continue;
            }
            const int index = tx + ty * width;
            if (mixMode == 2) {
                // The thread whose addition finds 0 lists the pixel: exactly one does.
                if (__atomic_fetch_add(&acc[index], uint32_t(w), __ATOMIC_RELAXED) == 0)
                    target->AppendPixel(index);
            } else {
                if (acc[index] == 0) {
                    const int entry = target->AppendPixel(index);
                    if (entry < 0)
                        continue;
                    acc[index] = uint32_t(entry);
                    sums[entry] = {uint32_t(w), uint32_t(w) * colour[2], uint32_t(w) * colour[1],
                                   uint32_t(w) * colour[0]};
                } else {
                    ImageOneFrameVelk::ColorSum& s = sums[acc[index]];
                    s.count += uint32_t(w);
                    s.red += uint32_t(w) * colour[2];
                    s.green += uint32_t(w) * colour[1];
                    s.blue += uint32_t(w) * colour[0];
                }
            }
        }
    }
    (void)indices;
}

void write_ppm(char const* path, unsigned char const* rgb, unsigned width, int height)
{
    FILE* f = std::fopen(path, "wb");
    if (!f)
        return;
    std::fprintf(f, "P6 %u %d 255 ", width, height);
    std::fwrite(rgb, 1, size_t(width) * size_t(height > 0 ? height : 0) * 3, f);
    std::fclose(f);
}

void dump_polygons_buf()
{
    {
        std::ofstream out("polygons_buf.out");
        if (out) {
            for (int row = 0; row < 600; ++row) {
                for (int col = 0; col < 800; ++col)
                    out << double(polygons_buf[row][col]) << " ";
                out << "\n";
            }
        }
    }
    std::memset(polygons_buf, 0, sizeof(polygons_buf));
}

float polygon_diameter(std::vector<Coord2d<float>> const& points)
{
    float best = 0.0f;
    for (size_t i = 0; i < points.size(); ++i) {
        for (size_t j = i + 1; j < points.size(); ++j) {
            const float dx = points[j].x - points[i].x;
            const float dy = points[j].y - points[i].y;
            best = std::max(best, dx * dx + dy * dy);
        }
    }
    return std::sqrt(best);
}
