/*
 * Holds the behaviour shared by fluid engines: the grid geometry with its four-cell border, the
 * shared opacity curve tables, the paper texture, conversion between grid and canvas rectangles,
 * moving wet state to and from a LayerFluid, copying state between engines, and drawing debug
 * planes. Planes are reached through GetLayer with a second argument of 1 where the code writes
 * and 0 where it only reads, and a plane that comes back null is skipped. Update is the per-frame
 * entry: it applies parameter changes under the table's mutex, reloads the paper when needed,
 * calls Step, draws any debug plane and marks the render box dirty. Several methods only widen the
 * active rect to the whole interior so that the next step covers every cell.
 */
#include "common/painter/fluid/fluid_engine.h"

#include "common/painter/base/parameters.h"
#include "common/painter/base/timer_statistics.h"
#include "common/painter/files/file_format.h"
#include "common/painter/fluid/fluid_params.h"
#include "common/painter/fluid/layer_fluid.h"
#include "common/painter/image/image.h"
#include "common/painter/image/image_conversions.h"
#include "common/painter/layers/layer_manager.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMutexLocker>
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <limits>
#include <new>
#include <stdexcept>
#include <sys/stat.h>
#include <vector>

// These point into the arrays owned by curve_tables(); they are null until RebuildLookupTables
// first runs, which SetSize triggers.
float* FluidEngine::sAlphaCurve = nullptr;
float* FluidEngine::sAlphaCurveInverse = nullptr;

namespace
{

// The shared tables live until the process ends; a rebuild swaps in fresh arrays.
struct CurveTables
{
    std::unique_ptr<float[]> curve;
    std::unique_ptr<float[]> inverse;
};

CurveTables& curve_tables()
{
    // A function-local static, so it is constructed on first use and destroyed at process exit.
    static CurveTables tables;
    return tables;
}

int clamp_to_int(int64_t v)
{
    // Saturates instead of wrapping: 3000000000 becomes INT_MAX and -3000000000 becomes INT_MIN.
    return int(std::min<int64_t>(std::max<int64_t>(v, INT_MIN), INT_MAX));
}

// Paper images come from settings and artwork files: only a regular file of bounded size, and an
// image of bounded dimensions, is read.
constexpr qint64 kMaxPaperFileBytes = 64 * 1024 * 1024;
// kMaxPaperSide is checked after decoding, while kMaxPaperPixels is passed to DecodePng as its
// pixel limit.
constexpr int kMaxPaperSide = 16384;
constexpr int64_t kMaxPaperPixels = int64_t(8192) * 8192;

// Reads at most kMaxPaperFileBytes of a paper file and decodes it. Names starting with ':' are Qt
// resource paths and are opened through QFile. Other names must first pass stat as a regular file
// within the size limit; stat follows symbolic links, so a link to a regular file passes. On
// failure, error holds a short reason.
bool read_paper_image(QString const& name, QImage& out, QString& error)
{
    QByteArray bytes;
    if (name.startsWith(':')) {
        QFile file(name);
        if (!file.open(QIODevice::ReadOnly)) {
            error = "cannot open";
            return false;
        }
        if (file.size() > kMaxPaperFileBytes) {
            error = "file too large";
            return false;
        }
        bytes = file.readAll();
    } else {
        struct stat st;
        const QByteArray local = QFile::encodeName(name);
        if (::stat(local.constData(), &st) != 0 || !S_ISREG(st.st_mode)) {
            error = "not a regular file";
            return false;
        }
        if (st.st_size > kMaxPaperFileBytes) {
            error = "file too large";
            return false;
        }
        QFile file(name);
        if (!file.open(QIODevice::ReadOnly)) {
            error = "cannot open";
            return false;
        }
        // One byte beyond the limit is requested, so a file that grew after the stat is still
        // caught.
        bytes = file.read(kMaxPaperFileBytes + 1);
        if (bytes.size() > kMaxPaperFileBytes) {
            error = "file too large";
            return false;
        }
    }
    return FluidEngine::DecodePaper(bytes, out, error);
}

} // namespace

// Accepts only PNG data, decoded under kMaxPaperPixels and at most kMaxPaperSide on each side. It
// is converted to Format_ARGB32 so that every pixel is one QRgb, which is how LoadPaperTexture
// reads rows. Each failed step returns false with its own reason in error.
bool FluidEngine::DecodePaper(QByteArray const& bytes, QImage& out, QString& error)
{
    // A decoder chosen by the content could be one that reads other files into the paper (an SVG
    // names pictures by path).
    if (!FileFormat::IsPng(bytes)) {
        error = "not a PNG picture";
        return false;
    }
    QImage image;
    if (!FileFormat::DecodePng(bytes, kMaxPaperPixels, &image) || image.isNull()) {
        error = "unsupported or damaged picture";
        return false;
    }
    if (image.width() > kMaxPaperSide || image.height() > kMaxPaperSide) {
        error = "unsupported image size";
        return false;
    }
    out = image.convertToFormat(QImage::Format_ARGB32);
    if (out.isNull()) {
        error = "out of memory";
        return false;
    }
    return true;
}

namespace
{

float flow_to_float(int v)
{
    return FluidEngine::FlowToFloat(v);
}

int flow_to_int(float v)
{
    return FluidEngine::FlowToInt(v);
}

float paper_height(QRgb p)
{
    // Sums the three channels and ignores alpha: white gives 765 × 0.0013071897, just under 1.0,
    // and black gives 0.
    return float(qRed(p) + qGreen(p) + qBlue(p)) * 0.0013071897f;
}

} // namespace

FluidEngine::FluidEngine(int width, int height, FluidParams* params)
    : mpParams(params)
{
    // The boxes are reset before SetSize, which throws on a negative or overflowing size.
    mCanvasBox.Reset();
    mInteriorBox.Reset();
    mPendingRect.Reset();
    mChangedBox.Reset();
    mActive = false;
    mWholeCanvasAlphaDirty = false;
    SetSize(width, height);
}

FluidEngine::~FluidEngine() = default;

// These base versions neither wet nor dry anything themselves; they only mark the whole interior
// active so that the next step runs over every cell.
void FluidEngine::WetAll()
{
    SetActiveRectWhole();
}

void FluidEngine::DryAll()
{
    SetActiveRectWhole();
}

void FluidEngine::FastDry()
{
    SetActiveRectWhole();
}

bool FluidEngine::IsDry() const
{
    // An empty grid or a missing mass plane counts as dry. A NaN mass counts as wet, because the
    // test is !(m <= 0).
    if (int64_t(mGridWidth) * mGridHeight <= 0)
        return true;
    float const* mass = static_cast<float const*>(GetLayer(FluidEngine_LayerType::LayerMass, 0));
    if (!mass)
        return true;
    const int64_t n = int64_t(mGridWidth) * mGridHeight;
    for (int64_t i = 0; i < n; ++i)
        if (!(mass[i] <= 0.0f))
            return false;
    return true;
}

// The base engine reports transparent black for every cell.
ColorAucPremultiplied FluidEngine::GetColorAt(int, int)
{
    return ColorAucPremultiplied(0, 0, 0, 0);
}

// Hooks that CopyStateFrom calls just before and just after the planes are copied; they do nothing
// here.
void FluidEngine::OnBeforeCopyState() {}

void FluidEngine::OnAfterCopyState() {}

void FluidEngine::Clear()
{
    using T = FluidEngine_LayerType;
    static const T::Enum planes[] = {T::LayerU,    T::LayerV,    T::LayerFlow,      T::LayerMass,  T::LayerDensR,
                                     T::LayerDensG, T::LayerDensB, T::LayerDensA,   T::LayerMidR,  T::LayerMidG,
                                     T::LayerMidB, T::LayerMidA, T::LayerChangeMap, T::LayerTemp1, T::LayerTemp2};
    // Each listed plane is cleared as grid width × grid height cells of 4 bytes. LayerPaper,
    // LayerMidAWholeCanvas and the other unlisted planes keep their contents.
    const size_t n = size_t(std::max(0, mGridWidth)) * size_t(std::max(0, mGridHeight));
    for (T::Enum t : planes)
        if (void* p = GetLayer(t, 1))
            std::memset(p, 0, n * 4);
}

// Example: a 100 × 50 canvas gives a 108 × 58 grid with four border cells on each side. The canvas
// box runs from (4, 4) to (103, 53), and the interior box from (1, 1) to (106, 56), one cell in
// from the grid edge so that 3 × 3 neighbourhoods stay inside the grid. The limits are checked
// before any member changes.
void FluidEngine::SetSize(int width, int height)
{
    if (width < 0 || height < 0)
        throw std::invalid_argument("FluidEngine::SetSize(): negative size");
    const int64_t gw = int64_t(width) + 8;
    const int64_t gh = int64_t(height) + 8;
    // The product is checked too, because mPlaneSize is an int and cells are indexed up to it.
    if (gw > INT_MAX || gh > INT_MAX || gw * gh > INT_MAX)
        throw std::bad_alloc();
    mWidth = width;
    mHeight = height;
    mBorderLeft = mBorderRight = mBorderTop = mBorderBottom = 4;
    mGridWidth = int(gw);
    mGridHeight = int(gh);
    mPlaneSize = int(gw * gh);
    mCanvasBox = BoundingBox<int>(4, 4, width + 3, height + 3);
    mInteriorBox = BoundingBox<int>(1, 1, width + 6, height + 6);
    mRenderBox = mInteriorBox;
    mStrokeBox = BoundingBox<int>(width + 6, height + 6, 1, 1);
    std::fill(mDabOffsets, mDabOffsets + 4, 0);
    mUnsaved = false;
    mLargestDisplacement = 0;
    mFrame = 0;
    mReliefWeightX = mReliefWeightY = 0.5f;
    mpTimerStatistics = std::make_unique<TimerStatistics>();
    // The curve tables are shared by all engines and built once, by the first engine that is
    // sized.
    if (!sAlphaCurve)
        RebuildLookupTables();
}

float FluidEngine::FlowToFloat(int v)
{
    // 255 maps to 1.0.
    return float(v) / 255.0f;
}

int FluidEngine::FlowToInt(float v)
{
    // Rounds to the nearest integer, so 0.5 gives 128. NaN and scaled values of -1e9 or lower give
    // 0, and scaled values of 1e9 or higher give INT_MAX / 2.
    const float s = v * 255.0f;
    if (!(s > -1.0e9f && s < 1.0e9f))
        return s > 0.0f ? INT_MAX / 2 : 0;
    return int(std::lround(s));
}

void FluidEngine::RebuildLookupTables()
{
    // The new tables are filled completely before they are published through the static pointers.
    auto curve = std::make_unique<float[]>(kCurveSize);
    auto inverse = std::make_unique<float[]>(kCurveSize);
    BuildLookupTables(curve.get(), inverse.get());
    CurveTables& tables = curve_tables();
    // Old arrays are kept alive until replaced so no reader ever sees a freed table.
    tables.curve.swap(curve);
    tables.inverse.swap(inverse);
    sAlphaCurve = tables.curve.get();
    sAlphaCurveInverse = tables.inverse.get();
}

// t rises from 0 towards 1 by t[i] = 0.998 × t[i-1] + 0.002, and v inverts it on a 0 to 3000
// scale: v[k] is the largest i whose t[i] × 3000 truncates to k. Example: t[1] = 0.002 gives k = 6
// and t[2] = 0.003996 gives k = 11, so v[6] = 1 and v[11] = 2. The gaps are then filled from the
// left, so v[1..5] = 0 and v[7..10] = 1. The last t is set to 1 only after v is built.
void FluidEngine::BuildLookupTables(float* t, float* v)
{
    t[0] = 0;
    v[0] = 0;
    for (int k = 1; k < kCurveSize; ++k)
        v[k] = -1;
    for (int i = 1; i < kCurveSize; ++i) {
        t[i] = float(double(t[i - 1]) * 0.998 + 0.002);
        const int k = int(std::min(t[i] * 3000.0f, 3000.0f));
        // The product never reaches 3000 (the last step stays below 1).
        if (k >= 0 && k < kCurveSize)
            v[k] = float(i);
    }
    for (int k = 1; k < kCurveSize; ++k)
        if (v[k] == -1.0f)
            v[k] = v[k - 1];
    t[kCurveSize - 1] = 1.0f;
}

std::string FluidEngine::Layer_GetName(FluidEngine_LayerType::Enum type)
{
    static char const* const names[] = {
        "LayerU",         "LayerV",         "LayerUPrev",     "LayerVPrev",           "LayerSpreadU",
        "LayerSpreadV",   "LayerFlow",      "LayerMass",      "LayerMassPrev",        "LayerMassMid",
        "LayerDensR",     "LayerDensG",     "LayerDensB",     "LayerDensA",           "LayerDensPrevR",
        "LayerDensPrevG", "LayerDensPrevB", "LayerDensPrevA", "LayerMidR",            "LayerMidG",
        "LayerMidB",      "LayerMidA",      "LayerDryA",      "LayerEdgeBlur",        "LayerDryCounter",
        "LayerDryCounterPrev", "LayerChangeMap", "LayerTemp1", "LayerNone",           "LayerAlias",
        "LayerMidAWholeCanvas", "LayerPaper"};
    // Indexed by the enum's integer value; anything outside 0 to 31 gives "LayerNone".
    const int i = int(type);
    if (i < 0 || i > 31)
        return "LayerNone";
    return names[i];
}

int FluidEngine::Layer_GetTypeId(FluidEngine_LayerType::Enum type)
{
    // The listed values give 0, and 6 and 26 give 1. Any other value throws with the number in the
    // message, and CopyStateFrom relies on this as a check.
    switch (int(type)) {
    case 0: case 1: case 7: case 8: case 10: case 11: case 12: case 13: case 17: case 18: case 19: case 20:
    case 21: case 27: case 28: case 30: case 31:
        return 0;
    case 6: case 26:
        return 1;
    default:
        throw std::runtime_error("FluidEngine::Layer_GetTypeId(): invalid fluid layer type:" +
                                 std::to_string(int(type)));
    }
}

void FluidEngine::SetActiveRect(int x0, int y0, int x1, int y1)
{
    // Only mPendingRect takes the given corners; mRenderBox is just clamped to the interior box,
    // so it never extends past it.
    mActive = true;
    mPendingRect = BoundingBox<int>(x0, y0, x1, y1);
    mRenderBox.x0 = std::max(mRenderBox.x0, mInteriorBox.x0);
    mRenderBox.y0 = std::max(mRenderBox.y0, mInteriorBox.y0);
    mRenderBox.x1 = std::min(mRenderBox.x1, mInteriorBox.x1);
    mRenderBox.y1 = std::min(mRenderBox.y1, mInteriorBox.y1);
}

void FluidEngine::SetActiveRectWhole()
{
    SetActiveRect(mInteriorBox.x0, mInteriorBox.y0, mInteriorBox.x1, mInteriorBox.y1);
}

// Empty boxes stay empty, and no coordinate overflows on the way.
BoundingBox<int> FluidEngine::GridToCanvasRect(BoundingBox<int> const& b) const
{
    if (b.IsEmpty())
        return BoundingBox<int>();
    // Example with a border of 4 on a 100 × 50 canvas: grid box (2, 3)–(200, 60) becomes (0,
    // 0)–(99, 49).
    return BoundingBox<int>(clamp_to_int(std::max<int64_t>(0, int64_t(b.x0) - mBorderLeft)),
                            clamp_to_int(std::max<int64_t>(0, int64_t(b.y0) - mBorderTop)),
                            clamp_to_int(std::min<int64_t>(int64_t(mWidth) - 1, int64_t(b.x1) - mBorderLeft)),
                            clamp_to_int(std::min<int64_t>(int64_t(mHeight) - 1, int64_t(b.y1) - mBorderTop)));
}

BoundingBox<int> FluidEngine::CanvasToGridRect(BoundingBox<int> const& b) const
{
    if (b.IsEmpty())
        return BoundingBox<int>();
    // The reverse: canvas box (0, 0)–(99, 49) becomes (4, 4)–(103, 53). The result is clamped to
    // the whole grid, borders included.
    return BoundingBox<int>(
        clamp_to_int(std::max<int64_t>(0, int64_t(b.x0) + mBorderLeft)),
        clamp_to_int(std::max<int64_t>(0, int64_t(b.y0) + mBorderTop)),
        clamp_to_int(std::min<int64_t>(int64_t(mGridWidth) - 1, int64_t(b.x1) + mBorderLeft)),
        clamp_to_int(std::min<int64_t>(int64_t(mGridHeight) - 1, int64_t(b.y1) + mBorderTop)));
}

void FluidEngine::ClampRectToGrid(int& x0, int& y0, int& x1, int& y1) const
{
    // Clamps to the canvas part of the grid, border cells excluded; a rect with x0 above x1 is
    // left in that order.
    x0 = std::max(x0, mBorderLeft);
    y0 = std::max(y0, mBorderTop);
    x1 = std::min(x1, mGridWidth - mBorderRight - 1);
    y1 = std::min(y1, mGridHeight - mBorderBottom - 1);
}

bool FluidEngine::RequestWholeCanvasAlphaRebuild()
{
    // Only raises the flag and returns true; Fluid's layer listeners call it from any thread.
    mWholeCanvasAlphaDirty = true;
    return true;
}

void FluidEngine::LoadFromLayer(LayerFluid* layer, LayerManager* layers)
{
    // Clearing first means that a null or differently sized layer leaves a cleared engine rather
    // than the old state.
    Clear();
    if (layer && layer->GetImage()->GetWidth() == mWidth && layer->GetImage()->GetHeight() == mHeight) {
        if (void* flow = GetLayer(FluidEngine_LayerType::LayerFlow, 1)) {
            if (IsFlowFloat()) {
                // A float flow plane is filled through an int grid of the same layout, converted
                // cell by cell over the canvas only; its border cells stay 0 from Clear.
                std::vector<int> cells(size_t(mPlaneSize), 0);
                layer->CopyFlowToGrid(cells.data(), mBorderLeft, mBorderTop, mGridWidth);
                float* f = static_cast<float*>(flow);
                for (int y = 0; y < mHeight; ++y)
                    for (int x = 0; x < mWidth; ++x) {
                        const int64_t i = int64_t(y + mBorderTop) * mGridWidth + x + mBorderLeft;
                        f[i] = flow_to_float(cells[size_t(i)]);
                    }
            } else {
                layer->CopyFlowToGrid(static_cast<int*>(flow), mBorderLeft, mBorderTop, mGridWidth);
            }
        }
        if (auto* midA = static_cast<float*>(GetLayer(FluidEngine_LayerType::LayerMidA, 1)))
            layer->CopyWetAlphaToGrid(midA, mBorderLeft, mBorderTop, mGridWidth);
        auto* r = static_cast<float*>(GetLayer(FluidEngine_LayerType::LayerMidR, 1));
        auto* g = static_cast<float*>(GetLayer(FluidEngine_LayerType::LayerMidG, 1));
        auto* b = static_cast<float*>(GetLayer(FluidEngine_LayerType::LayerMidB, 1));
        if (r && g && b)
            layer->CopyColorToGrid(r, g, b, mBorderLeft, mBorderTop, mGridWidth);
    } else if (layer) {
        std::cerr << "WARNING: " << "Wet layer and engine differ in size; the layer is not loaded" << std::endl;
    }
    // Sums the wet alpha of the other wet layers, leaving this layer out.
    RebuildWholeCanvasAlpha(layer, layers);
    // Ends active over the whole interior, so the next step covers every cell.
    mActive = false;
    SetActiveRectWhole();
}

void FluidEngine::SaveToLayer(LayerFluid* layer)
{
    // Writes back only the flow and the mid alpha; the colour planes are not stored. A size
    // mismatch only prints a warning.
    if (layer && layer->GetImage()->GetWidth() == mWidth && layer->GetImage()->GetHeight() == mHeight) {
        if (void const* flow = GetLayer(FluidEngine_LayerType::LayerFlow, 0)) {
            if (IsFlowFloat()) {
                std::vector<int> cells(size_t(mPlaneSize), 0);
                float const* f = static_cast<float const*>(flow);
                for (int y = 0; y < mHeight; ++y)
                    for (int x = 0; x < mWidth; ++x) {
                        const int64_t i = int64_t(y + mBorderTop) * mGridWidth + x + mBorderLeft;
                        cells[size_t(i)] = flow_to_int(f[i]);
                    }
                layer->CopyFlowFromGrid(cells.data(), mBorderLeft, mBorderTop, mGridWidth);
            } else {
                layer->CopyFlowFromGrid(static_cast<int const*>(flow), mBorderLeft, mBorderTop, mGridWidth);
            }
        }
        if (auto* midA = static_cast<float const*>(GetLayer(FluidEngine_LayerType::LayerMidA, 0)))
            layer->CopyWetAlphaFromGrid(midA, mBorderLeft, mBorderTop, mGridWidth);
    } else if (layer) {
        std::cerr << "WARNING: " << "Wet layer and engine differ in size; the layer is not saved" << std::endl;
    }
    mActive = false;
}

void FluidEngine::RebuildWholeCanvasAlpha(LayerFluid const* exclude, LayerManager* layers)
{
    auto* p = static_cast<float*>(GetLayer(FluidEngine_LayerType::LayerMidAWholeCanvas, 1));
    if (!p)
        return;
    // The plane is zeroed first, so without a layer manager it stays all zero.
    std::fill(p, p + size_t(mPlaneSize), 0.0f);
    if (!layers)
        return;
    const int count = layers->GetLayerCount();
    for (int pos = 0; pos < count; ++pos) {
        auto const* fluid = dynamic_cast<LayerFluid const*>(layers->GetLayerAt(pos));
        if (!fluid || fluid == exclude)
            continue;
        // Wet layers of another size are skipped.
        if (fluid->GetImage()->GetWidth() != mWidth || fluid->GetImage()->GetHeight() != mHeight)
            continue;
        fluid->AddWetAlphaTo(p, mBorderLeft, mBorderTop, mGridWidth);
    }
}

// Returns the number of nonzero cells in the debug plane that was drawn, or 0 when none is drawn.
int FluidEngine::Update(Image* image, FluidEngine_LayerType::Enum debugPlane)
{
    using Id = FluidParameterIds;
    bool reload = false;
    {
        Parameters<Id::Enum>& table = mpParams->GetParameters();
        QMutexLocker lock(table.GetMutex().GetMutex());
        // A change to any of these four parameters makes the whole interior active, but only the
        // paper name or the tiling triggers a reload. Both checks come before UpdateTargetVar runs
        // on every parameter.
        static const Id::Enum watched[] = {Id::mPaperFilename, Id::mPaperTile, Id::mPaperVisible, Id::showWater};
        for (Id::Enum id : watched) {
            Parameter* p = table.Get(id);
            if (p && p->Changed()) {
                SetActiveRectWhole();
                break;
            }
        }
        Parameter* name = table.Get(Id::mPaperFilename);
        Parameter* tile = table.Get(Id::mPaperTile);
        reload = (name && name->Changed()) || (tile && tile->Changed());
        table.ForEach([](Id::Enum, Parameter* p) { p->UpdateTargetVar(); });
    }
    // The paper file is read after the parameter lock has been released.
    if (reload)
        LoadPaperTexture();

    // Step receives the frame number from before this call; mFrame advances at the end.
    Step(mFrame, image);

    int count = 0;
    if (debugPlane == FluidEngine_LayerType::LayerChangeMap) {
        auto const* map = static_cast<int const*>(GetLayer(FluidEngine_LayerType::LayerChangeMap, 0));
        if (map && image) {
            const int w = std::min(mGridWidth, image->GetWidth());
            const int h = std::min(mGridHeight, image->GetHeight());
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    // The last grid row and column have no cell one further on.
                    const bool inside = y + 1 < mGridHeight && x + 1 < mGridWidth;
                    // Image pixel (x, y) shows grid cell (x + 1, y + 1), white where the change
                    // map is nonzero. The count covers the whole plane, borders included.
                    const bool on = inside && map[int64_t(y + 1) * mGridWidth + x + 1] != 0;
                    image->SetColor(x, y, on ? ColorAucPremultiplied(255, 255, 255, 255)
                                             : ColorAucPremultiplied(0, 0, 0, 255));
                }
            for (int64_t i = 0; i < int64_t(mPlaneSize); ++i)
                count += map[i] != 0;
        }
        // Drawing any debug plane makes the whole interior active for the next step.
        SetActiveRectWhole();
    } else if (debugPlane == FluidEngine_LayerType::LayerFlow) {
        // The wetness is shown as its share of full wetness.
        void const* flow = GetLayer(debugPlane, 0);
        if (flow && image) {
            std::vector<float> shown(static_cast<size_t>(mPlaneSize));
            for (int64_t i = 0; i < int64_t(mPlaneSize); ++i)
                shown[size_t(i)] = IsFlowFloat() ? static_cast<float const*>(flow)[i]
                                                 : float(static_cast<int const*>(flow)[i]) * (1.0f / 255.0f);
            count = DrawPlaneOverlay(image, shown.data(), mGridWidth, mGridHeight);
        }
        SetActiveRectWhole();
    } else if (debugPlane != FluidEngine_LayerType::LayerNone) {
        auto const* plane = static_cast<float const*>(GetLayer(debugPlane, 0));
        if (plane && image)
            count = DrawPlaneOverlay(image, plane, mGridWidth, mGridHeight);
        SetActiveRectWhole();
    }

    // The dirty rect is the render box shifted by the border and clamped to the image: interior
    // box (1, 1)–(106, 56) on a 100 × 50 image gives (0, 0)–(99, 49).
    if (!mpParams->mPaused && image && !mRenderBox.IsEmpty()) {
        const BoundingBox<int>& b = mRenderBox;
        image->AddDirtyRect(std::max(0, b.x0 - mBorderLeft), std::max(0, b.y0 - mBorderTop),
                            std::min(image->GetWidth() - 1, b.x1 - mBorderLeft),
                            std::min(image->GetHeight() - 1, b.y1 - mBorderTop));
    }
    ++mFrame;
    return count;
}

// Draws grid cell (x + 1, y + 1) at image pixel (x, y) as a grey of v × 255, truncated and wrapped
// to a byte: 0.5 draws 127, 1.5 draws 126 and -0.1 draws 231. Pixels with no cell one further on
// are drawn black. Counts the drawn cells that are neither 0 nor NaN.
int FluidEngine::DrawPlaneOverlay(Image* image, float const* plane, int width, int height)
{
    int count = 0;
    const int h = std::min(image->GetHeight(), height);
    const int w = std::min(image->GetWidth(), width);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (y + 1 >= height || x + 1 >= width) {
                image->SetColor(x, y, ColorAucPremultiplied(0, 0, 0, 255));
                continue;
            }
            const float v = plane[int64_t(y + 1) * width + (x + 1)];
            const float scaled = v * 255.0f;
            // Out-of-range values wrap like the byte they end in; NaN and huge values draw black.
            const int64_t t = (scaled > -9.2e18f && scaled < 9.2e18f) ? int64_t(scaled) : 0;
            const unsigned char b = (unsigned char)(t & 0xFF);
            image->SetColor(x, y, ColorAucPremultiplied(b, b, b, 255));
            if (v != 0.0f && !std::isnan(v))
                ++count;
        }
    return count;
}

void FluidEngine::LoadPaperTexture()
{
    const QString name = QString::fromUtf8(mpParams->mPaperFilename.c_str());
    // An empty name or a file that does not exist keeps the current paper.
    if (name.isEmpty() || !QFileInfo::exists(name))
        return;
    auto* paper = static_cast<float*>(GetLayer(FluidEngine_LayerType::LayerPaper, 1));
    if (!paper)
        return;
    QImage image;
    QString error;
    if (!read_paper_image(name, image, error)) {
        std::cerr << "WARNING: " << "Unable to load the paper '" << name.toStdString() << "': " << error.toStdString()
                  << std::endl;
        return;
    }
    // Tiling repeats the image from the grid origin, border cells included: on a 300-pixel-wide
    // image, grid column 300 reads image column 0.
    if (mpParams->mPaperTile) {
        const int iw = image.width();
        const int ih = image.height();
        for (int y = 0; y < mGridHeight; ++y) {
            QRgb const* row = reinterpret_cast<QRgb const*>(image.constScanLine(y % ih));
            float* out = paper + int64_t(y) * mGridWidth;
            for (int x = 0; x < mGridWidth; ++x)
                out[x] = paper_height(row[x % iw]);
        }
    } else {
        // Bilinear, with the program's own resampler: same bytes on every machine and no
        // helper threads of the image library.
        const int iw = image.width();
        const int ih = image.height();
        // Packed copy at exactly width × 4 bytes per row, whatever the image's line stride,
        // because the resampler is given no stride.
        std::vector<unsigned char> src(size_t(iw) * size_t(ih) * 4);
        for (int y = 0; y < ih; ++y)
            std::memcpy(src.data() + size_t(y) * iw * 4, image.constScanLine(y), size_t(iw) * 4);
        std::vector<unsigned char> scaled(size_t(mGridWidth) * size_t(mGridHeight) * 4);
        // Stretches the image over the whole grid, borders included.
        resample_bilinear<unsigned char>(src.data(), scaled.data(), iw, ih, mGridWidth, mGridHeight, 0, 0,
                                         mGridWidth, mGridHeight, false, false);
        QRgb const* pixels = reinterpret_cast<QRgb const*>(scaled.data());
        for (int y = 0; y < mGridHeight; ++y) {
            float* out = paper + int64_t(y) * mGridWidth;
            for (int x = 0; x < mGridWidth; ++x)
                out[x] = paper_height(pixels[int64_t(y) * mGridWidth + x]);
        }
    }
    // Any newly loaded paper makes the whole interior active.
    SetActiveRectWhole();
}

// Copies the planes of another engine into this one. When the canvas sizes differ, this engine is
// resized and reinitialised first, and the copy returns false only if that Init fails. Copying
// from itself prints a warning and returns true.
bool FluidEngine::CopyStateFrom(FluidEngine& other)
{
    if (&other == this) {
        std::cerr << "WARNING: " << "Cannot copy Fluid layers from itself" << std::endl;
        return true;
    }
    if (other.mWidth != mWidth || other.mHeight != mHeight) {
        SetSize(other.mWidth, other.mHeight);
        if (!Init()) {
            std::cerr << "ERROR: "
                      << "Failed to copy state from other engine because of inequal dimensions and because this "
                         "engine failed to reset"
                      << std::endl;
            return false;
        }
    }
    OnBeforeCopyState();
    using T = FluidEngine_LayerType;
    static const T::Enum planes[] = {T::LayerU,     T::LayerV,         T::LayerFlow,  T::LayerMass,  T::LayerDensR,
                                     T::LayerDensG, T::LayerDensB,     T::LayerDensA, T::LayerDensPrevA,
                                     T::LayerMassPrev, T::LayerMidR,   T::LayerMidG,  T::LayerMidB,  T::LayerMidA,
                                     T::LayerChangeMap, T::LayerTemp1, T::LayerTemp2, T::LayerPaper};
    for (T::Enum t : planes) {
        // Throws for a plane type it does not list, before that plane is touched.
        Layer_GetTypeId(t);
        auto const* src = static_cast<uint32_t const*>(other.GetLayer(t, 0));
        auto* dst = static_cast<uint32_t*>(GetLayer(t, 1));
        // Planes missing on either side are skipped. Only canvas cells are copied, so the
        // destination's border cells keep their values.
        if (!src || !dst)
            continue;
        // When one engine keeps flow as floats and the other as ints, the canvas cells are
        // converted one by one with FlowToFloat or FlowToInt.
        if (t == T::LayerFlow && IsFlowFloat() != other.IsFlowFloat()) {
            for (int y = 0; y < mHeight; ++y)
                for (int x = 0; x < mWidth; ++x) {
                    const int64_t d = int64_t(y + mBorderTop) * mGridWidth + mBorderLeft + x;
                    const int64_t s = int64_t(y + other.mBorderTop) * other.mGridWidth + other.mBorderLeft + x;
                    if (IsFlowFloat())
                        reinterpret_cast<float*>(dst)[d] = flow_to_float(reinterpret_cast<int const*>(src)[s]);
                    else
                        reinterpret_cast<int*>(dst)[d] = flow_to_int(reinterpret_cast<float const*>(src)[s]);
                }
            continue;
        }
        // The canvas cells themselves, from each engine's own canvas origin.
        for (int y = 0; y < mHeight; ++y)
            std::memcpy(dst + int64_t(y + mBorderTop) * mGridWidth + mBorderLeft,
                        src + int64_t(y + other.mBorderTop) * other.mGridWidth + other.mBorderLeft,
                        size_t(mWidth) * 4);
    }
    OnAfterCopyState();
    return true;
}
