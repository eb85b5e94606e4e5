#pragma once

#include "common/painter/base/bounding_box.h"
#include "common/painter/fluid/fluid_engine_layer_type.h"
#include "common/painter/image/color_a.h"

#include <QString>
#include <atomic>
#include <memory>
#include <string>

class Canvas;
class Fluid;
class FluidParams;
class Image;
class LayerFluid;
class QByteArray;
class QImage;
class LayerManager;
class QPainter;
class TimerStatistics;
struct AffineTransformMapper;

// The base of the wet-media simulation engines: the grid (the canvas plus a border of cells on
// every side), the boxes that say where the simulation has work and where the picture must be
// redrawn, the frame counter, the shared opacity curve and the exchange with wet layers. Derived
// engines own the planes, allocate them in Init and advance them in Step. Everything runs in the
// painter thread except the whole-canvas alpha request, which any thread may raise.
//
// Boxes are inclusive grid rectangles unless said otherwise; canvas pixel (x, y) is grid cell
// (x + mBorderLeft, y + mBorderTop); mGridWidth is every plane's row stride.
class FluidEngine
{
public:
    static constexpr int kCurveSize = 3000;

    FluidEngine(int width, int height, FluidParams* params);
    virtual ~FluidEngine();
    FluidEngine(FluidEngine const&) = delete;
    FluidEngine& operator=(FluidEngine const&) = delete;

    virtual void WetAll();
    virtual void DryAll();
    virtual void FastDry();
    virtual bool IsDry() const;
    // The paper's wetness: int 0..255 cells, or float 0..1 cells. Copies between engines and to
    // and from wet layers convert.
    virtual bool IsFlowFloat() const { return false; }
    // The two flow scales: v / 255, and back rounded to the nearest int (every int 0..255 returns
    // bit for bit).
    static float FlowToFloat(int v);
    static int FlowToInt(float v);
    // Canvas coordinates; the premultiplied colour shown there.
    virtual ColorAucPremultiplied GetColorAt(int x, int y);
    virtual bool Init() = 0;
    virtual bool Step(int frame, Image* image) = 0;
    // Null when the engine keeps no such plane. access: 0 read, 1 write, 2 both (informative).
    virtual void* GetLayer(FluidEngine_LayerType::Enum type, int access) = 0;
    void const* GetLayer(FluidEngine_LayerType::Enum type, int access) const
    {
        return const_cast<FluidEngine*>(this)->GetLayer(type, access);
    }
    virtual void OnBeforeCopyState();
    virtual void OnAfterCopyState();
    // Zeroes the state planes; the paper and the whole-canvas alpha stay.
    virtual void Clear();

    void SetSize(int width, int height);

    // A paper picture from its file's bytes: PNG only, as the papers are kept, and of bounded
    // size; false with the reason in error otherwise. out is 32-bit ARGB.
    static bool DecodePaper(QByteArray const& bytes, QImage& out, QString& error);

    static void BuildLookupTables(float* curve, float* inverse);
    static std::string Layer_GetName(FluidEngine_LayerType::Enum type);
    // 0 float plane, 1 int plane; throws std::runtime_error for engine-internal planes.
    static int Layer_GetTypeId(FluidEngine_LayerType::Enum type);

    void SetActiveRect(int x0, int y0, int x1, int y1);
    void SetActiveRectWhole();
    BoundingBox<int> GetInteriorRect() const { return mInteriorBox; }
    void ResetChangedRect() { mChangedBox.Reset(); }
    BoundingBox<int> GridToCanvasRect(BoundingBox<int> const& box) const;
    BoundingBox<int> CanvasToGridRect(BoundingBox<int> const& box) const;
    void ClampRectToGrid(int& x0, int& y0, int& x1, int& y1) const;

    void LoadFromLayer(LayerFluid* layer, LayerManager* layers);
    void SaveToLayer(LayerFluid* layer);
    void RebuildWholeCanvasAlpha(LayerFluid const* exclude, LayerManager* layers);
    bool RequestWholeCanvasAlphaRebuild();

    // One frame into the image; the number of non-zero cells of the debug overlay.
    int Update(Image* image, FluidEngine_LayerType::Enum debugPlane);
    void LoadPaperTexture();
    bool CopyStateFrom(FluidEngine& other);
    void DrawPaperAndRelief(Canvas* canvas, int p, int q, BoundingBox<int> const& rect);

    int DrawPlaneOverlay(Image* image, float const* plane, int width, int height);
    // A developer's view of the planes, written into a folder per plane inside folder.
    void DumpPlanes(QString const& folder, QString const& prefix);
    void DrawPlaneProfile(QPainter* painter, AffineTransformMapper const& canvasToScreen, float x, float y,
                          int mode);

    int GetWidth() const { return mWidth; }
    int GetHeight() const { return mHeight; }
    int GetGridWidth() const { return mGridWidth; }
    int GetGridHeight() const { return mGridHeight; }
    FluidParams* GetParams() const { return mpParams; }
    void SetParams(FluidParams* params) { mpParams = params; }
    void SetFluid(Fluid* fluid) { mpFluid = fluid; }
    TimerStatistics const* GetTimerStatistics() const { return mpTimerStatistics.get(); }

    static float* sAlphaCurve;
    static float* sAlphaCurveInverse;

    BoundingBox<int> mRenderBox;
    int mDabOffsets[4] = {0, 0, 0, 0};
    BoundingBox<int> mStrokeBox;
    int mWidth = 0;
    int mHeight = 0;
    int mGridWidth = 0;
    int mGridHeight = 0;
    int mPlaneSize = 0;
    bool mUnsaved = false;
    float mLargestDisplacement = 0;
    BoundingBox<int> mCanvasBox;
    BoundingBox<int> mInteriorBox;
    BoundingBox<int> mPendingRect;
    BoundingBox<int> mChangedBox;
    bool mActive = false;
    std::atomic<bool> mWholeCanvasAlphaDirty{false};
    FluidParams* mpParams = nullptr;
    Fluid* mpFluid = nullptr;
    int mBorderLeft = 4;
    int mBorderRight = 4;
    int mBorderTop = 4;
    int mBorderBottom = 4;
    std::unique_ptr<TimerStatistics> mpTimerStatistics;
    float mReliefWeightX = 0.5f;
    float mReliefWeightY = 0.5f;
    int mFrame = 0;

protected:
    // Replaces the shared curve tables by fresh ones (the portable engine's Init does).
    static void RebuildLookupTables();
};
