#pragma once

#include "common/painter/base/coord2d.h"

#include <memory>
#include <vector>

class ImageOneFrameVelk;

constexpr int POLYGON_FILLER_CHANNELS = 3;

// Paints one quadrilateral of the strand brush's polygon fill into the one-frame image: AGG
// rasterises it with anti-aliasing in the frame of a 600 x 600 scratch image centred on its first
// corner (what falls outside it is cut off), and every covered target pixel gets a weight
// proportional to the covered fraction and inversely proportional to the quad's area. Each
// scanline is drawn into one scratch row and handed on at once, so nothing needs clearing. One filler per thread; in intensity mode several
// fillers may fill one target at once.
class PolygonFiller
{
public:
    static constexpr int SCRATCH_SIZE = 600;
    static constexpr int SCRATCH_CENTRE = 300;

    PolygonFiller();
    ~PolygonFiller();
    PolygonFiller(PolygonFiller const&) = delete;
    PolygonFiller& operator=(PolygonFiller const&) = delete;

    // mixMode is the target's; colour (three bytes, b g r) is read only outside intensity mode.
    void Fill(ImageOneFrameVelk* target, float x0, float y0, float x1, float y1, float x2, float y2, float x3,
              float y3, int mixMode, unsigned char const* colour);
    void FillPolygon(ImageOneFrameVelk* target, float x0, float y0, float x1, float y1, float x2, float y2,
                     float x3, float y3, int mixMode, unsigned char const* colour)
    {
        Fill(target, x0, y0, x1, y1, x2, y2, x3, y3, mixMode, colour);
    }

    unsigned char const* GetScratch() const { return mpScratch.get(); }

private:
    struct Rasterizer;
    std::unique_ptr<unsigned char[]> mpScratch;
    std::unique_ptr<Rasterizer> mpRasterizer;
};

// Debug aids.
extern float polygons_buf[600][800];
void write_ppm(char const* path, unsigned char const* rgb, unsigned width, int height);
void dump_polygons_buf();
float polygon_diameter(std::vector<Coord2d<float>> const& points);
