/*
 * Sets up the strand brush and runs its per-step bookkeeping. It registers the live brush
 * parameters and keeps one preset of both the brush set and the Strings set for each mouse-follow
 * mode (0 to 2), swapping presets when the mode changes. Each update advances the strand
 * simulation from the mouse, calls the render pass UpdatePaint while drawing, and pushes the
 * simulation history. It also works out dab step counts along and across strands. When an SVG
 * writer is set, it sizes the export mesh and writes its first column from state 0 at stroke start
 * and its last column from state 3 when drawing ends.
 */
#include "common/painter/strand/brush_velk.h"

#include "common/painter/base/affine_transform_mapper.h"
#include "common/painter/image/image_one_frame_velk.h"
#include "common/painter/image/palette.h"
#include "common/painter/layers/layer_editable.h"
#include "common/painter/layers/layer_manager.h"
#include "common/painter/strand/editor_path.h"
#include "common/painter/strand/svg_writer.h"

#include <QMutexLocker>
#include <algorithm>
#include <cmath>
#include <new>

namespace
{
using Ids = BrushVelkParameterIds;
using SIds = StringsParameterIds;

// Removes the callbacks of every parameter in the set while holding the set's mutex, so that later
// value changes on that set run no callbacks.
template <typename IdEnum> void clear_all_callbacks(Parameters<IdEnum>& t)
{
    QMutexLocker lock(t.GetMutex().GetMutex());
    t.ForEach([](IdEnum, Parameter* p) { p->ClearCallbacks(); });
}
} // namespace

// Registers each live parameter bound to its member field, then builds the three per-mode presets
// from the live values. Last, it hooks the live mouse-follow mode so that a change swaps presets.
BrushVelk::BrushVelk(Mouse const* mouse, int width, int height, Palette* palette, LayerManager* layerManager)
    : Brush(ToolId::STRAND_BRUSH, mouse, width, height)
    , mStrings(mouse)
    , mpPalette(palette)
    , mpLayerManager(layerManager)
{
    mStrings.ResetToPointer();

    {
        QMutexLocker lock(mParameters.GetMutex().GetMutex());
        mParameters.Add(Ids::DO_FILL, new ParameterBool(&mDoFill, Ids::DO_FILL, "BrushVelkParameterIds::DO_FILL", true));
        mParameters.Add(Ids::FADE, new ParameterFloat(&mFade, Ids::FADE, "BrushVelkParameterIds::FADE", 0.0f, 10.0f, 1.0f));
        mParameters.Add(Ids::DETAIL, new ParameterInt(&mDetail, Ids::DETAIL, "BrushVelkParameterIds::DETAIL", 1, 4, 1));
        mParameters.Add(Ids::OPACITY, new ParameterFloat(&mOpacity, Ids::OPACITY, "BrushVelkParameterIds::OPACITY", 0.0f, 1.0f, 0.3f));
        mParameters.Add(Ids::USE_SPLINES, new ParameterBool(&mUseSplines, Ids::USE_SPLINES, "BrushVelkParameterIds::USE_SPLINES", true));
        mParameters.Add(Ids::STEP, new ParameterInt(&mStep, Ids::STEP, "BrushVelkParameterIds::STEP", 1, 20, 1));
        mParameters.Add(Ids::USE_ANTI_ALIASING, new ParameterBool(&mUseAntiAliasing, Ids::USE_ANTI_ALIASING, "BrushVelkParameterIds::USE_ANTI_ALIASING", true));
        mParameters.Add(Ids::BLENDING_MODE,
                        new ParameterEnumTarget<ImageOneFrameMixMode::Enum>(
                            &mBlendingMode, Ids::BLENDING_MODE, "BrushVelkParameterIds::BLENDING_MODE",
                            ImageOneFrameMixMode::NONE, ImageOneFrameMixMode::NONE, ImageOneFrameMixMode::INTENSITY));
        mParameters.Add(Ids::DRAW_STRINGS, new ParameterBool(&mDrawStrings, Ids::DRAW_STRINGS, "BrushVelkParameterIds::DRAW_STRINGS", false));
        mParameters.Add(Ids::DO_FILL_POLYGONS, new ParameterBool(&mDoFillPolygons, Ids::DO_FILL_POLYGONS, "BrushVelkParameterIds::DO_FILL_POLYGONS", false));
        mParameters.Add(Ids::FILL_POLYGONS_DETAIL, new ParameterInt(&mFillPolygonsDetail, Ids::FILL_POLYGONS_DETAIL, "BrushVelkParameterIds::FILL_POLYGONS_DETAIL", 1, 10, 1));
    }

    // Each mode gets copies of the current brush and Strings values, and the Strings copy has its
    // own mode number written into MOUSE_FOLLOW_MODE. Loading a preset later therefore leaves the
    // mode field as the mode it belongs to.
    for (int mode = 0; mode <= 2; ++mode) {
        auto brushSet = std::make_unique<Parameters<Ids::Enum>>();
        auto stringsSet = std::make_unique<Parameters<SIds::Enum>>();
        brushSet->SetValuesFrom(mParameters);
        stringsSet->SetValuesFrom(mStrings.mParameters);
        clear_all_callbacks(*brushSet);
        clear_all_callbacks(*stringsSet);
        stringsSet->GetEnum(SIds::MOUSE_FOLLOW_MODE)->SetValue(mode);
        mModeParameters[mode] = std::move(brushSet);
        mModeStringsParameters[mode] = std::move(stringsSet);
    }
    // Mode 1 starts from 50 strands with its own physics values, and its brush preset turns
    // filling off.
    Parameters<SIds::Enum>& s1 = *mModeStringsParameters[1];
    s1.GetInt(SIds::PART_NUM)->SetValue(50);
    s1.GetFloat(SIds::NORM_LEN)->SetValue(2.5f);
    s1.GetFloat(SIds::VEL_INF)->SetValue(0.05f);
    s1.GetFloat(SIds::SLOW_1)->SetValue(0.4f);
    s1.GetFloat(SIds::MASS_1)->SetValue(75.0f);
    s1.GetFloat(SIds::MASS_2)->SetValue(0.001f);
    s1.GetFloat(SIds::DIST_Z)->SetValue(90.0f);
    s1.GetFloat(SIds::RANDD)->SetValue(100.0f);
    mModeParameters[1]->GetBool(Ids::DO_FILL)->SetValue(false);
    // Mode 2 starts from 20 strands with zero masses and randomness, and its brush preset uses
    // DETAIL 2.
    Parameters<SIds::Enum>& s2 = *mModeStringsParameters[2];
    s2.GetInt(SIds::PART_NUM)->SetValue(20);
    s2.GetFloat(SIds::SLOW_1)->SetValue(0.93f);
    s2.GetFloat(SIds::MASS_1)->SetValue(0.0f);
    s2.GetFloat(SIds::MASS_2)->SetValue(0.0f);
    s2.GetFloat(SIds::DIST_Z)->SetValue(300.0f);
    s2.GetFloat(SIds::RANDD)->SetValue(0.0f);
    mModeParameters[2]->GetInt(Ids::DETAIL)->SetValue(2);

    // The remembered mode tells OnMouseFollowModeChanged which preset the live values belong to.
    // The handler is registered for the thread this QObject lives in.
    ParameterEnum* mode = mStrings.mParameters.GetEnum(SIds::MOUSE_FOLLOW_MODE);
    mPreviousFollowMode = mode->GetValue();
    mode->GetTypedCallbacks().Add(thread(), [this](ParameterEnum* changed) { OnMouseFollowModeChanged(changed); });
}

BrushVelk::~BrushVelk() = default;

// Null when the frame image is not an ImageOneFrameVelk. Callers test for this before painting.
ImageOneFrameVelk* BrushVelk::GetImageOneFrameVelk() const
{
    return dynamic_cast<ImageOneFrameVelk*>(mpImageOneFrame);
}

// Slots the simulation uses: PART_NUM strands, plus one undrawn slot when the first strand is
// skipped, capped at Strings::SLOTS. For example, PART_NUM 20 with skipping gives 21.
int BrushVelk::GetStrandSlotsCount() const
{
    const int m = SkipsFirstStrand() ? 1 : 0;
    const int partNum = mStrings.mParameters.GetInt(SIds::PART_NUM)->GetValue();
    return std::min(partNum + m, Strings::SLOTS);
}

bool BrushVelk::SkipsFirstStrand() const
{
    return mStrings.mParameters.GetEnum(SIds::MOUSE_FOLLOW_MODE)->GetValue() == StringsMouseFollowMode::FIRST_STRAND;
}

// Saves the live values into the preset of the mode being left and spreads the shared blending
// mode and opacity over all three presets. It then loads the new mode's presets into the live
// sets. A change to the mode already recorded does nothing.
void BrushVelk::OnMouseFollowModeChanged(ParameterEnum* changed)
{
    const int next = changed->GetValue();
    const int previous = mPreviousFollowMode;
    if (next == previous)
        return;
    mModeParameters[previous]->CopyValuesFrom(mParameters);
    mModeStringsParameters[previous]->CopyValuesFrom(mStrings.mParameters);
    // The live mode field already holds the new mode, so the copy just made carries it. Writing
    // the old mode back keeps the saved preset tagged with its own mode.
    mModeStringsParameters[previous]->GetEnum(SIds::MOUSE_FOLLOW_MODE)->SetValue(previous);

    // Blending mode and opacity are shared by all modes.
    const int blending = mParameters.GetEnum(Ids::BLENDING_MODE)->GetValue();
    const float opacity = mParameters.GetFloat(Ids::OPACITY)->GetValue();
    for (int m = 0; m <= 2; ++m) {
        mModeParameters[m]->GetEnum(Ids::BLENDING_MODE)->SetValue(blending);
        mModeParameters[m]->GetFloat(Ids::OPACITY)->SetValue(opacity);
    }
    // Recorded before the values move, so that the copy below, which notifies, finds nothing to do.
    mPreviousFollowMode = next;
    mParameters.CopyValuesFrom(*mModeParameters[next]);
    mStrings.mParameters.CopyValuesFrom(*mModeStringsParameters[next]);
}

// Copies live values first, then all presets, the recorded mode and the simulation seed. The
// copies after the live ones overwrite anything a mode-change callback wrote in between. Palette
// fields are copied only when both brushes have palettes and they differ. ApplyParameters at the
// end pushes the values into the bound fields.
void BrushVelk::CopySettingsFrom(BrushVelk& other)
{
    mStrings.mParameters.CopyValuesFrom(other.mStrings.mParameters);
    mParameters.CopyValuesFrom(other.mParameters);
    for (int m = 0; m <= 2; ++m) {
        mModeParameters[m]->CopyValuesFrom(*other.mModeParameters[m]);
        mModeStringsParameters[m]->CopyValuesFrom(*other.mModeStringsParameters[m]);
    }
    mPreviousFollowMode = other.mPreviousFollowMode;
    mStrings.mSeed = other.mStrings.mSeed;
    if (mpPalette && other.mpPalette && mpPalette != other.mpPalette) {
        mpPalette->mColors = other.mpPalette->mColors;
        mpPalette->mColorsCount = other.mpPalette->mColorsCount;
        mpPalette->mBasicColor = other.mpPalette->mBasicColor.load();
        mpPalette->mUseGradient = other.mpPalette->mUseGradient;
        mpPalette->mUseGradientTiming = other.mpPalette->mUseGradientTiming;
        mpPalette->mGradientSpeed = other.mpPalette->mGradientSpeed;
    }
    ApplyParameters();
}

// A fade below 0.0001 is passed through unchanged, which turns fading off. Otherwise the factor is
// 11 - fade, clamped to [1, 10]: fade 1 gives 10, fade 5 gives 6, fade 10 gives 1. FadePrerender's
// step grows with the factor, so a larger fade setting gives a slower fade.
void BrushVelk::ComputeFadeFactor()
{
    if (double(mFade) < 0.0001)
        mFadeFactor = mFade;
    else
        mFadeFactor = std::min(10.0f, std::max(1.0f, float(-(mFade - 1.0f) + 10.0f)));
}

// Writes every parameter's value into its bound member field under the set's mutex, then
// recomputes the fade factor from the new mFade.
void BrushVelk::ApplyParameters()
{
    {
        QMutexLocker lock(mParameters.GetMutex().GetMutex());
        mParameters.ForEach([](Ids::Enum, Parameter* p) { p->UpdateTargetVar(); });
    }
    ComputeFadeFactor();
}

// True only when there is a layer manager and its current layer is a LayerEditable. The layer's
// stroke scale is then written to scale when scale is given. On false, scale is untouched.
bool BrushVelk::IsCurrentLayerEditable(float* scale) const
{
    if (!mpLayerManager)
        return false;
    LayerEditable* layer = dynamic_cast<LayerEditable*>(mpLayerManager->GetCurrentLayer());
    if (!layer)
        return false;
    if (scale)
        *scale = layer->GetStrokeScale();
    return true;
}

// One brush step. It refreshes the fields unless mParametersLock is nonzero, takes the stroke
// scale from an editable layer, and advances the strands from the mouse's current and previous
// positions. It paints while drawing. The history push comes after painting, so painting reads the
// states as Update left them.
void BrushVelk::UpdateInternal(AffineTransformMapper const& mapper)
{
    if (mParametersLock == 0)
        ApplyParameters();
    // Runs even when the parameter lock skips ApplyParameters, so the factor always follows the
    // current mFade field.
    ComputeFadeFactor();
    float scale = 1.0f;
    if (IsCurrentLayerEditable(&scale)) {
        mLayerScale = scale;
        mStrings.mStringsScaleRatio = scale;
    }
    Mouse const& m = *mpMouse;
    mStrings.Update(int(m.mX), int(m.mY), int(m.mPrevX), int(m.mPrevY));
    if (IsDrawing()) {
        UpdatePaint(mapper);
        // UpdatePaint's fade handling can clear mDrawing during this call; the stroke's closing
        // mesh column is written exactly then.
        if (!IsDrawing())
            AddLastStrandsToFillPolygons(mapper);
        if (mDrawStrings)
            DrawStrings(mapper);
    }
    mStrings.PushHistory();
}

void BrushVelk::BeginStrokeInternal(AffineTransformMapper const& mapper)
{
    // A new stroke restarts the timed-gradient colour position. When an export writer is set, mesh
    // column 0 is filled from state 0.
    mFinishing = false;
    mColorPosition = 0.0f;
    AddFirstStrandsToFillPolygons(mapper);
}

// Drawing is turned back on after the base call, so later updates keep painting the fade-out.
// FadePrerender clears mDrawing when the fade ends, or at once when fading is off.
void BrushVelk::FinishStroke()
{
    Brush::FinishStroke();
    mDrawing = true;
    mFinishing = true;
}

namespace
{
// Scales the strand count by about 10 %, with one extra step either way. For example, 50 becomes
// int(56.0) = 56 going up and int(45.45 - 1) = 44 going down.
void resize_strands(ParameterInt* p, bool up)
{
    const double v = double(float(p->GetValue()));
    const int next = up ? int(v * 1.1 + 1.0) : int(v * 0.9090909090909091 - 1.0);
    p->SetValue(next);
}
} // namespace

// Grows PART_NUM, the number of simulated strands.
void BrushVelk::IncreaseSize()
{
    ParameterInt* p;
    {
        QMutexLocker lock(mStrings.mParameters.GetMutex().GetMutex());
        p = mStrings.mParameters.GetInt(SIds::PART_NUM);
    }
    resize_strands(p, true);
}

// Shrinks PART_NUM, the number of simulated strands.
void BrushVelk::DecreaseSize()
{
    ParameterInt* p;
    {
        QMutexLocker lock(mStrings.mParameters.GetMutex().GetMutex());
        p = mStrings.mParameters.GetInt(SIds::PART_NUM);
    }
    resize_strands(p, false);
}

// Ignores its arguments and rebuilds the outline from scratch on every call. There is one point
// per drawn strand at its position in state 1, with colour bytes 0, 0, 0, 255, and the box is
// grown to cover every point.
CursorOutline* BrushVelk::GetCursorOutline(float, float, float)
{
    mCursorOutline.mPoints.clear();
    mCursorOutline.mColors.clear();
    mCursorOutline.mCount = 0;
    mCursorOutline.mBox.Reset();
    const int m = SkipsFirstStrand() ? 1 : 0;
    const int n = GetStrandSlotsCount();
    StringVec const& s = mStrings.mStates[1];
    for (int i = m; i < n; ++i) {
        const int x = int(s.x[i]);
        const int y = int(s.y[i]);
        mCursorOutline.mPoints.emplace_back(float(x), float(y));
        mCursorOutline.mColors.insert(mCursorOutline.mColors.end(), {0, 0, 0, 255});
        ++mCursorOutline.mCount;
        mCursorOutline.mBox.Add(BoundingBox<int>(x, y, x, y));
    }
    return &mCursorOutline;
}

// Marks each strand's current position as an intensity dot. Points are mapped through the affine
// transform and kept only when strictly inside the brush size and inside the image. Each kept
// point adds 100000 to its hit count, and the pixel is listed when its count was 0. The composite
// then runs with mode 0.
void BrushVelk::DrawStrings(AffineTransformMapper const& mapper)
{
    CursorOutline* outline = GetCursorOutline(mpMouse->mX, mpMouse->mY, 1.0f / mapper.scaleX);
    ImageOneFrameVelk* image = GetImageOneFrameVelk();
    if (!outline || outline->mCount == 0 || !image)
        return;
    image->SetMixMode(ImageOneFrameMixMode::INTENSITY);
    image->mStrokeColor = {255, 255, 255};
    image->mCountMultiplier = 10000000;
    uint32_t* acc = image->GetHitCounts();
    for (Coord2d<float> const& p : outline->mPoints) {
        const float X = mapper.m11 * p.x + mapper.m21 * p.y + mapper.dx;
        const float Y = mapper.m12 * p.x + mapper.m22 * p.y + mapper.dy;
        if (!(X > 0.0f && Y > 0.0f && X < float(mWidth) && Y < float(mHeight)))
            continue;
        const int px = int(X);
        const int py = int(Y);
        if (px >= image->mWidth || py >= image->mHeight)
            continue;
        const int index = py * image->mWidth + px;
        if (__atomic_fetch_add(&acc[index], 100000u, __ATOMIC_RELAXED) == 0)
            image->AppendPixel(index);
    }
    if (mCompositeFunction) {
        mCompositeFunction(image, 0, true);
        image->mPixelsIndicesCount = 1;
    }
}

// Export uses 2^detail both ways: detail 3 gives 8 and 8. Without filling, strands are lines with
// 100 along and 10 across. Polygon fill takes b = 2^(detail-1) and gives 4b along, b across, so
// detail 3 gives 16 and 4. Own steps give 100·DETAIL along and 5 % of that plus 5 across, so
// DETAIL 2 gives 200 and 15. Otherwise the fixed mStepsAlong and mStepsAcross apply. Export wins
// over every other case.
void BrushVelk::GetDabSteps(float* stepsAlong, int* stepsAcross)
{
    if (IsExporting()) {
        *stepsAlong = float(std::pow(2.0, double(float(mExportDetailAlong))));
        *stepsAcross = int(float(std::pow(2.0, double(float(mExportDetailAcross)))));
    } else if (!mDoFill) {
        *stepsAlong = 100.0f;
        *stepsAcross = 10;
    } else if (mDoFillPolygons) {
        const float b = float(std::pow(2.0, double(mFillPolygonsDetail - 1)));
        *stepsAlong = std::max(4.0f * b, 1.0f);
        *stepsAcross = int(std::max(1.0f, b));
    } else if (mUseOwnSteps) {
        *stepsAlong = float(mDetail * 100);
        *stepsAcross = int(*stepsAlong * 0.05f + 5.0f);
    } else {
        *stepsAlong = float(mStepsAlong);
        *stepsAcross = mStepsAcross;
    }
}

// Each gap between neighbouring drawn strands is split into 2^detail lines, plus one closing line.
// For example, 20 drawn strands at detail 2 gives 19·4 + 1 = 77. A negative detail counts as 0.
int BrushVelk::GetStrandLinesCount(int detail)
{
    const int m = SkipsFirstStrand() ? 1 : 0;
    const int n = GetStrandSlotsCount();
    return (n - m - 1) * int(std::pow(2.0, double(std::max(detail, 0)))) + 1;
}

// Columns are (path points + 999) · 2^detail + 3. With no path at detail 0 this gives 1002.
int get_stroke_polygons_count(EditorPath const* path, int detail)
{
    const float points = path ? float(path->mPoints.size()) : 0.0f;
    const float p = float(std::pow(2.0, double(std::max(detail, 0))));
    return int(p * (points + 999.0f) + 3.0f);
}

// Rows come from the strand gaps at detailAcross and columns from the path at detailAlong. The
// column count is also returned.
int BrushVelk::GetFillPolygonsGridSize(EditorPath const* path, int detailAcross, int detailAlong, int* rows,
                                       int* cols)
{
    *rows = GetStrandLinesCount(detailAcross);
    *cols = get_stroke_polygons_count(path, detailAlong);
    return *cols;
}

// Temporarily forces polygon filling at the requested detail (FILL_POLYGONS_DETAIL when negative)
// to learn the dab steps, then restores every forced field. The result is across · along · drawn
// strands: detail 2 with 20 strands gives b = 2, so 2 · 8 · 20 = 320. With a writer set, or with
// forExport, GetDabSteps takes the export branch instead.
int BrushVelk::CountFillPolygons(int detail, bool forExport)
{
    if (detail < 0)
        detail = mParameters.GetInt(Ids::FILL_POLYGONS_DETAIL)->GetValue();
    const bool doFill = mDoFill;
    const bool doFillPolygons = mDoFillPolygons;
    const int fillDetail = mFillPolygonsDetail;
    const bool counting = mCountingForExport;
    mDoFill = true;
    mDoFillPolygons = true;
    mFillPolygonsDetail = detail;
    if (forExport && !mpSvgWriter)
        mCountingForExport = true;
    float stepsAlong = 0.0f;
    int stepsAcross = 0;
    GetDabSteps(&stepsAlong, &stepsAcross);
    mDoFill = doFill;
    mDoFillPolygons = doFillPolygons;
    mFillPolygonsDetail = fillDetail;
    mCountingForExport = counting;
    const int m = SkipsFirstStrand() ? 1 : 0;
    const int n = GetStrandSlotsCount();
    return int(float(stepsAcross) * stepsAlong * float(n - m));
}

// Mesh rows are (drawn strands - 1) · 2^across + 1 and columns are (points + 999) · 2^along + 3.
// For example, 20 strands, 100 points, across 1 and along 0 give 39 rows and 1102 columns. A
// negative detail is meshed at 0 and sets the writer's row or column step to 2^-detail, so -2
// gives a step of 4.
SvgWriter* BrushVelk::BeginSvgExport(QString const& file, int x0, int y0, int x1, int y1, EditorPath const* path,
                                     int detailAcross, int detailAlong)
{
    const int m = SkipsFirstStrand() ? 1 : 0;
    const int n = GetStrandSlotsCount();
    const int exportAcross = detailAcross < 0 ? 0 : detailAcross;
    const int exportAlong = detailAlong < 0 ? 0 : detailAlong;
    const float stepsAlong = float(std::pow(2.0, double(float(exportAlong))));
    const int stepsAcross = int(float(std::pow(2.0, double(float(exportAcross)))));
    const float points = path ? float(path->mPoints.size()) : 0.0f;
    const int64_t cols = int64_t((points + 999.0f) * stepsAlong + 3.0f);
    const int64_t rows = int64_t(n - m - 1) * int64_t(stepsAcross) + 1;
    // Counted in 64 bits before anything is made, so a refusal leaves the previous export alone.
    if (rows <= 0 || cols <= 0 || rows * cols > MAX_MESH_POINTS)
        throw std::bad_array_new_length();

    std::unique_ptr<SvgWriter> writer(new SvgWriter(file, x0, y0, x1, y1, mpImageOneFrame));
    std::unique_ptr<SvgMesh> mesh(new SvgMesh(int(rows), int(cols)));
    if (detailAcross < 0)
        writer->mRowStep = int(std::pow(2.0, double(-detailAcross)));
    if (detailAlong < 0)
        writer->mColumnStep = int(std::pow(2.0, double(-detailAlong)));
    writer->mpMesh = std::move(mesh);
    // Filled brushes export as patches, and unfilled ones as strand paths.
    writer->mMode = mDoFill ? SvgWriterMode::PATCHES : SvgWriterMode::STRAND_PATHS;
    // These feed GetDabSteps' export branch, so painting and the mesh agree on steps.
    mExportDetailAcross = exportAcross;
    mExportDetailAlong = exportAlong;
    // The brush keeps only the raw pointer, and IsExporting reads it.
    mpSvgWriter = writer.release();
    return mpSvgWriter;
}

void BrushVelk::AddFirstStrandsToFillPolygons(AffineTransformMapper const& mapper)
{
    if (!mpSvgWriter)
        return;
    AddStrandsToFillPolygons(StrandPositions(mStrings.mStates[0], mapper, GetStrandSlotsCount()), false);
}

void BrushVelk::AddLastStrandsToFillPolygons(AffineTransformMapper const& mapper)
{
    if (!mpSvgWriter)
        return;
    AddStrandsToFillPolygons(StrandPositions(mStrings.mStates[3], mapper, GetStrandSlotsCount()), true);
}

// Writes one column of the export mesh from strand positions, either column 0 or the column just
// past the last step's painted columns. For example, with stepCount 3 and stepsAlong 8 the render
// pass writes columns 17 to 25 for this step, and the closing column is 26.
void BrushVelk::AddStrandsToFillPolygons(StrandPositions const& positions, bool last)
{
    SvgMesh* mesh = mpSvgWriter ? mpSvgWriter->mpMesh.get() : nullptr;
    if (!mesh)
        return;
    float stepsAlong = 0.0f;
    int stepsAcross = 0;
    GetDabSteps(&stepsAlong, &stepsAcross);
    const int column = last ? int(float(mStepCount) * stepsAlong + 2.0f) : 0;
    if (column < 0 || column >= mesh->mCols)
        return;
    const int m = SkipsFirstStrand() ? 1 : 0;
    const int n = GetStrandSlotsCount();
    auto put = [&](int row, Coord2d<float> const& p) {
        if (row < 0 || row >= mesh->mRows)
            return;
        SvgMeshPoint& point = mesh->At(row, column);
        point.x = p.x;
        point.y = p.y;
        // The first column was written with positions only: it takes the colour painted next to it.
        if (last && mesh->mCols > 1) {
            SvgMeshPoint& head = mesh->At(row, 0);
            SvgMeshPoint const& from = mesh->At(row, 1);
            head.b = from.b;
            head.g = from.g;
            head.r = from.r;
            head.a = from.a;
            head.intensity = from.intensity;
        }
    };
    // A single drawn strand has no neighbour to fill towards: its one position is a line of its
    // own, with the half-pixel rule of the filled form when filling is on. In mouse-follow mode 2
    // that strand is slot 1, past the slot that is not drawn.
    const bool single = n - m <= 1;
    // Mirrors the render pass, which shifts filled strands by half a pixel unless they are
    // anti-aliased own-step fills without polygons.
    const bool fillHalf = !(mDoFill && mUseOwnSteps && mUseAntiAliasing && !mDoFillPolygons);
    // Each gap h fills rows h·across to h·across + across, so neighbouring gaps share a boundary
    // row. For example, three strands with across 2 fill rows 0 to 2, then 2 to 4, which is 5
    // rows, as BeginSvgExport sized.
    if ((mDoFill || !mUseOwnSteps) && !single) {
        const int stride = mDoFill ? 1 : std::max(1, mStep);
        const bool half = fillHalf;
        for (int h = 0; m + 1 + h < n; h += stride) {
            const int k = m + h;
            const Coord2d<float> p = positions.points[k];
            const Coord2d<float> q = positions.points[k + 1];
            const float dx = (q.x - p.x) / float(stepsAcross);
            const float dy = (q.y - p.y) / float(stepsAcross);
            const float bx = half ? p.x + 0.5f : p.x;
            const float by = half ? p.y + 0.5f : p.y;
            for (int i = 0; i <= stepsAcross; ++i)
                put(h * stepsAcross + i, Coord2d<float>(bx + float(i) * dx, by + float(i) * dy));
        }
    } else {
        // Unfilled or single strands take one row each, shifted half a pixel under fill rules, or
        // when polygon filling is on.
        const bool half = mDoFill ? fillHalf : mDoFillPolygons;
        for (int j = 0; j <= n - m - 1; ++j) {
            const Coord2d<float> p = positions.points[m + j];
            put(j, half ? Coord2d<float>(p.x + 0.5f, p.y + 0.5f) : p);
        }
    }
    // The used width ends one column past the closing column, so 26 becomes 27 in the example
    // above.
    if (last)
        mesh->mColsUsed = std::min(mesh->mCols, int(float(mStepCount) * stepsAlong + 3.0f));
}
