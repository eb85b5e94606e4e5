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

namespace
{
// Takes AGG's scanlines one at a time: each is drawn white over black into one scratch row, the
// way a renderer over the whole scratch image would draw that row, and each covered pixel's value
// is handed on and the row cleared behind it. Rows come top to bottom and pixels left to right, as
// a scan of the whole scratch image would meet them.
template <typename Deposit> class RowRenderer
{
public:
    RowRenderer(unsigned char* row, Deposit& deposit)
        : mBuffer(row, PolygonFiller::SCRATCH_SIZE, 1, STRIDE)
        , mPixels(mBuffer)
        , mBase(mPixels)
        , mRow(row)
        , mDeposit(deposit)
    {}

    void prepare() {}

    template <typename Scanline> void render(Scanline const& sl)
    {
        const int y = sl.y();
        if (y < 0 || y > PolygonFiller::SCRATCH_SIZE - 1)
            return;
        const agg::rgba8 white(255, 255, 255, 255);
        unsigned spans = sl.num_spans();
        typename Scanline::const_iterator span = sl.begin();
        for (;;) {
            const int x = span->x;
            int last;
            if (span->len > 0) {
                mBase.blend_solid_hspan(x, 0, span->len, white, span->covers);
                last = x + span->len - 1;
            } else {
                last = x - span->len - 1;
                mBase.blend_hline(x, 0, last, white, *span->covers);
            }
            const int from = std::max(x, 0);
            const int to = std::min(last, PolygonFiller::SCRATCH_SIZE - 1);
            for (int column = from; column <= to; ++column) {
                unsigned char* p = mRow + column * POLYGON_FILLER_CHANNELS;
                const unsigned c = p[0];
                if (c == 0)
                    continue;
                p[0] = p[1] = p[2] = 0;
                mDeposit(column, y, c);
            }
            if (--spans == 0)
                break;
            ++span;
        }
    }

private:
    agg::rendering_buffer mBuffer;
    agg::pixfmt_rgb24 mPixels;
    agg::renderer_base<agg::pixfmt_rgb24> mBase;
    unsigned char* mRow;
    Deposit& mDeposit;
};
} // namespace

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
    // A quadrilateral of no area, or so little that a covered pixel would weigh more than an int
    // holds, deposits nothing; neither does one with a corner that is not a finite number.
    if (!(factor * 255.0f < 2147483648.0f) || !std::isfinite(area))
        return;

    const int ix = int(x0);
    const int iy = int(y0);
    const float sx0 = float(SCRATCH_CENTRE) + x0 - float(ix);
    const float sy0 = float(SCRATCH_CENTRE) + y0 - float(iy);
    const float dx = sx0 - x0;
    const float dy = sy0 - y0;
    const float sx[4] = {sx0, x1 + dx, x2 + dx, x3 + dx};
    const float sy[4] = {sy0, y1 + dy, y2 + dy, y3 + dy};

    const int width = target->mWidth;
    const int height = target->mHeight;
    const bool tiling = target->mTiling;
    const int offsetX = int(float(ix) - float(SCRATCH_CENTRE));
    const int offsetY = int(float(iy) - float(SCRATCH_CENTRE));
    uint32_t* acc = target->GetHitCounts();
    ImageOneFrameVelk::ColorSum* sums = target->GetColorSums();

    auto deposit = [&](int column, int row, unsigned c) {
        int tx = column + offsetX;
        int ty = row + offsetY;
        if (!tiling && !(tx >= 0 && tx < width && ty >= 0 && ty < height))
            return;
        const int w = int(float(c) * factor);
        if (w <= 0)
            return;
        if (tiling) {
            wrap_tile(target, tx, ty);
            if (!(tx >= 0 && tx < width && ty >= 0 && ty < height))
                return;
        }
        const int index = tx + ty * width;
        if (mixMode == 2) {
            // The thread whose addition finds 0 lists the pixel: exactly one does.
            if (__atomic_fetch_add(&acc[index], uint32_t(w), __ATOMIC_RELAXED) == 0)
                target->AppendPixel(index);
        } else if (acc[index] == 0) {
            const int entry = target->AppendPixel(index);
            if (entry < 0)
                return;
            acc[index] = uint32_t(entry);
            sums[entry] = {uint32_t(w), uint32_t(w) * colour[2], uint32_t(w) * colour[1], uint32_t(w) * colour[0]};
        } else {
            ImageOneFrameVelk::ColorSum& s = sums[acc[index]];
            s.count += uint32_t(w);
            s.red += uint32_t(w) * colour[2];
            s.green += uint32_t(w) * colour[1];
            s.blue += uint32_t(w) * colour[0];
        }
    };

    Rasterizer& r = *mpRasterizer;
    r.ras.reset();
    r.ras.filling_rule(agg::fill_non_zero);
    r.ras.auto_close(true);
    r.ras.move_to_d(double(sx[0]), double(sy[0]));
    for (int k = 1; k < 4; ++k)
        r.ras.line_to_d(double(sx[k]), double(sy[k]));
    // The scratch image's first row serves as the row every scanline is drawn into; it is left clear.
    RowRenderer<decltype(deposit)> renderer(mpScratch.get(), deposit);
    agg::render_scanlines(r.ras, r.sl, renderer);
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
