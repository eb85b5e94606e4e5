/*
 * Keeps the portable engine's state as plain heap planes of mPlaneSize cells each, all zeroed by
 * Init. GetLayer hands those planes out by layer type. SetBorderValues pins the cells around the
 * interior to fixed values. The whole-canvas actions (wet, dry, fast dry) write straight into the
 * flow and velocity planes, then report to the front (mpFluid) that the action has ended. DryAll
 * and FastDry also run one frame through the front first, so the picture reflects the change.
 */
#include "common/painter/fluid/fluid_engine_cpp.h"

#include "common/painter/fluid/fluid.h"
#include "common/painter/fluid/fluid_params.h"
#include "common/painter/image/image.h"

#include <QMutexLocker>
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <new>

FluidEngineCPP::FluidEngineCPP(int width, int height, FluidParams* params)
    : FluidEngine(width, height, params)
{}

FluidEngineCPP::~FluidEngineCPP() = default;

namespace
{

template <typename T> std::unique_ptr<T[]> zeroed_plane(int size)
{
    // The trailing () value-initialises the array, so every cell starts at 0. A failed allocation
    // throws std::bad_alloc rather than returning null.
    return std::unique_ptr<T[]>(new T[size_t(size)]());
}

} // namespace

bool FluidEngineCPP::Init()
{
    // The curve tables are shared by every engine. They are replaced before any plane exists.
    RebuildLookupTables();
    const int n = mPlaneSize;
    mpU = zeroed_plane<float>(n);
    mpV = zeroed_plane<float>(n);
    mpFlow = zeroed_plane<int>(n);
    mpMass = zeroed_plane<float>(n);
    mpDensR = zeroed_plane<float>(n);
    mpDensG = zeroed_plane<float>(n);
    mpDensB = zeroed_plane<float>(n);
    mpDensA = zeroed_plane<float>(n);
    mpDensPrevA = zeroed_plane<float>(n);
    mpMassPrev = zeroed_plane<float>(n);
    mpMidR = zeroed_plane<float>(n);
    mpMidG = zeroed_plane<float>(n);
    mpMidB = zeroed_plane<float>(n);
    mpMidA = zeroed_plane<float>(n);
    mpChangeMap = zeroed_plane<int>(n);
    mpTemp1 = zeroed_plane<float>(n);
    mpTemp2 = zeroed_plane<float>(n);
    mpPaper = zeroed_plane<float>(n);
    mpMidAWholeCanvas = zeroed_plane<float>(n);
    mpDensABefore = zeroed_plane<float>(n);
    // One counter per grid row.
    mpRowProgress.reset(new std::atomic<int>[size_t(mGridHeight)]);
    LoadPaperTexture();
    return true;
}

// The access argument is ignored. Types this engine has no plane for, mpDensABefore's among them,
// fall to the default and return null.
void* FluidEngineCPP::GetLayer(FluidEngine_LayerType::Enum type, int)
{
    using T = FluidEngine_LayerType;
    switch (type) {
    case T::LayerU: return mpU.get();
    case T::LayerV: return mpV.get();
    case T::LayerFlow: return mpFlow.get();
    case T::LayerMass: return mpMass.get();
    case T::LayerMassPrev: return mpMassPrev.get();
    case T::LayerDensR: return mpDensR.get();
    case T::LayerDensG: return mpDensG.get();
    case T::LayerDensB: return mpDensB.get();
    case T::LayerDensA: return mpDensA.get();
    case T::LayerDensPrevA: return mpDensPrevA.get();
    case T::LayerMidR: return mpMidR.get();
    case T::LayerMidG: return mpMidG.get();
    case T::LayerMidB: return mpMidB.get();
    case T::LayerMidA: return mpMidA.get();
    case T::LayerChangeMap: return mpChangeMap.get();
    case T::LayerTemp1: return mpTemp1.get();
    case T::LayerTemp2: return mpTemp2.get();
    case T::LayerMidAWholeCanvas: return mpMidAWholeCanvas.get();
    case T::LayerPaper: return mpPaper.get();
    default: return nullptr;
    }
}

// Writes two cells deep on each side: the interior's own edge cells and the cells just outside it.
// The column pass runs after the row pass, so the corner cells end up with the top or bottom
// value. The interior box needs at least one cell of border around it.
template <typename T> void FluidEngineCPP::SetBorderValues(T* plane, T left, T right, T top, T bottom)
{
    const int ix0 = mInteriorBox.x0, iy0 = mInteriorBox.y0, ix1 = mInteriorBox.x1, iy1 = mInteriorBox.y1;
    const int64_t W = mGridWidth;
    for (int y = 0; y < mGridHeight; ++y) {
        T* row = plane + y * W;
        row[ix0 - 1] = left;
        row[ix0] = left;
        row[ix1] = right;
        row[ix1 + 1] = right;
    }
    for (int x = 0; x < mGridWidth; ++x) {
        plane[(iy0 - 1) * W + x] = top;
        plane[iy0 * W + x] = top;
        plane[iy1 * W + x] = bottom;
        plane[(iy1 + 1) * W + x] = bottom;
    }
}

template void FluidEngineCPP::SetBorderValues<float>(float*, float, float, float, float);
template void FluidEngineCPP::SetBorderValues<int>(int*, int, int, int, int);

namespace
{

// Runs the front's frame update on the front's engine, as a whole-layer operation that has just
// been set up asks.
void update_through_front(Fluid* fluid)
{
    if (!fluid || !fluid->mpTargetImage || !fluid->mpEngine)
        return;
    fluid->mLastDebugCount = fluid->mpEngine->Update(fluid->mpTargetImage, fluid->mDebugLayerType);
}

void emit_end(Fluid* fluid, ActionBrushStrokeFluid::FluidActionType type)
{
    if (fluid)
        emit fluid->ActionFluidEnd(type);
}

} // namespace

void FluidEngineCPP::WetAll()
{
    SetActiveRectWhole();
    const int flowMax = mpParams->flowMax;
    const int x0 = mInteriorBox.x0, y0 = mInteriorBox.y0, x1 = mInteriorBox.x1, y1 = mInteriorBox.y1;
    const int64_t W = mGridWidth;
    int* flow = mpFlow.get();
    float const* paper = mpPaper.get();
#pragma omp parallel for schedule(static)
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            const int64_t i = y * W + x;
            // Thinner paper soaks up more water. For example, paper 0.5 gives 255 and paper 0
            // gives 510, which is then cut to flowMax.
            const int w = int((1.0 - double(paper[i])) * 510.0);
            // Taking the maximum means an already wetter cell keeps its flow. The clamp below can
            // still lower any cell to 0..flowMax.
            int f = std::max(flow[i], w);
            if (f < 0)
                f = 0;
            if (f > flowMax)
                f = flowMax;
            flow[i] = f;
        }
    emit_end(mpFluid, ActionBrushStrokeFluid::FLUID_ACTION_WET_ALL);
}

void FluidEngineCPP::DryAll()
{
    SetActiveRectWhole();
    // Asks the next steps to dry even cells that still hold water.
    mpParams->mForceDrying = true;
    const int x0 = mInteriorBox.x0, y0 = mInteriorBox.y0, x1 = mInteriorBox.x1, y1 = mInteriorBox.y1;
    const int64_t W = mGridWidth;
#pragma omp parallel for schedule(static)
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            const int64_t i = y * W + x;
            // Only the interior is cleared here. Border cells keep their flow and velocity.
            mpFlow[i] = 0;
            mpU[i] = 0;
            mpV[i] = 0;
        }
    // Runs one frame so the image shows the dried state before the end signal.
    update_through_front(mpFluid);
    emit_end(mpFluid, ActionBrushStrokeFluid::FLUID_ACTION_DRY_ALL);
}

void FluidEngineCPP::FastDry()
{
    mpParams->mForceDrying = true;
    SetActiveRectWhole();
    // Unlike DryAll, this clears the velocities over the whole plane, border included. The flow
    // plane is left as it is.
    std::fill(mpU.get(), mpU.get() + mPlaneSize, 0.0f);
    std::fill(mpV.get(), mpV.get() + mPlaneSize, 0.0f);
    update_through_front(mpFluid);
    emit_end(mpFluid, ActionBrushStrokeFluid::FLUID_ACTION_FAST_DRY);
}
