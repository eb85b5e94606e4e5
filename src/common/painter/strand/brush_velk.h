#pragma once

#include "common/painter/base/parameters.h"
#include "common/painter/image/image_one_frame.h"
#include "common/painter/strand/brush_velk_parameter_ids.h"
#include "common/painter/strand/strings.h"
#include "common/painter/tools/brush.h"

#include <functional>
#include <map>
#include <memory>
#include <vector>

class EditorPath;
class ImageOneFrameVelk;
class LayerManager;
class Palette;
class SvgWriter;
struct StrandPositions;

// The strand brush: a simulation of up to 300 strands follows the pointer, and every step paints
// the motion of all strands between two recent states into the one-frame image, which is then
// composited onto the layer. A stroke fades in and, after the release, fades out.
class BrushVelk : public Brush
{
    Q_OBJECT
public:
    // Draws the one-frame image onto the layer with a blending mode and returns the box it changed.
    using CompositeFunction = std::function<BoundingBox<int>(ImageOneFrameVelk*, int mode, bool)>;

    // Mesh points above this fail with std::bad_array_new_length.
    static constexpr int64_t MAX_MESH_POINTS = 133169152;

    BrushVelk(Mouse const* mouse, int width, int height, Palette* palette, LayerManager* layerManager);
    ~BrushVelk() override;

    void FinishStroke() override;
    void IncreaseSize() override;
    void DecreaseSize() override;
    CursorOutline* GetCursorOutline(float x, float y, float scale) override;
    void BeginStrokeInternal(AffineTransformMapper const& mapper) override;

    void ApplyParameters();
    void GetDabSteps(float* stepsAlong, int* stepsAcross);
    int GetStrandLinesCount(int detail);
    int GetFillPolygonsGridSize(EditorPath const* path, int detailAcross, int detailAlong, int* rows, int* cols);
    int CountFillPolygons(int detail, bool forExport);
    // Throws what the writer's constructor throws, or std::bad_array_new_length for a mesh too
    // large; the previous export state is then unchanged.
    SvgWriter* BeginSvgExport(QString const& file, int x0, int y0, int x1, int y1, EditorPath const* path,
                              int detailAcross, int detailAlong);
    void AddFirstStrandsToFillPolygons(AffineTransformMapper const& mapper);
    void AddLastStrandsToFillPolygons(AffineTransformMapper const& mapper);
    void DrawStrings(AffineTransformMapper const& mapper);
    void OnMouseFollowModeChanged(ParameterEnum* changed);

    ImageOneFrameVelk* GetImageOneFrameVelk() const;
    int GetStrandSlotsCount() const;
    bool SkipsFirstStrand() const;
    void SetCompositeFunction(CompositeFunction f) { mCompositeFunction = std::move(f); }
    // Copies every parameter value, both sets' presets and the palette's colours from another brush,
    // so that a private brush can replay what this one would paint.
    void CopySettingsFrom(BrushVelk& other);
    Palette* GetPalette() const { return mpPalette; }

    // The render pass (one brush step's painting).
    void UpdatePaint(AffineTransformMapper const& mapper);
    int GetDabsPerPass(float stepsAlong);
    float GetDabIntensity(float stepsAlong, float stepsAcross, float invScale);
    void SetupImageOneFrameMode(bool fill);
    void FadePrerender(float step);
    std::vector<float> const& GetFadeTable() const { return mFadeTable; }

    Strings mStrings;
    Parameters<BrushVelkParameterIds::Enum> mParameters;
    std::map<int, std::unique_ptr<Parameters<BrushVelkParameterIds::Enum>>> mModeParameters;
    std::map<int, std::unique_ptr<Parameters<StringsParameterIds::Enum>>> mModeStringsParameters;

    Palette* mpPalette;
    LayerManager* mpLayerManager;
    bool mDoFill = true;
    bool mDoFillPolygons = false;
    int mFillPolygonsDetail = 1;
    float mFade = 1.0f;
    float mFadeFactor = 0.0f;
    float mFadeLevel = 0.0f;
    int mFadeIndex = 0;
    int mFadeLength = 0;
    int mDetail = 1;
    float mOpacity = 0.3f;
    bool mUseSplines = true;
    int mStep = 1;
    bool mUseAntiAliasing = true;
    ImageOneFrameMixMode::Enum mBlendingMode = ImageOneFrameMixMode::NONE;
    bool mFinishing = false;
    bool mDrawStrings = false;
    bool mUseOwnSteps = true;
    float mLayerScale = 1.0f;
    SvgWriter* mpSvgWriter = nullptr;
    int mStepsAlong = 40;
    int mStepsAcross = 2;
    int mExportDetailAcross = 0;
    int mExportDetailAlong = 0;
    int mParametersLock = 0;
    // The running colour position along the palette and its step per along-step.
    float mColorPosition = 0.0f;
    float mColorStep = 0.0f;

protected:
    void UpdateInternal(AffineTransformMapper const& mapper) override;

private:
    struct PassBlock;
    void PaintStrandSegments(PassBlock const& block);
    void AddStrandsToFillPolygons(StrandPositions const& positions, bool last);
    void ComputeFadeFactor();
    bool IsExporting() const { return mpSvgWriter != nullptr || mCountingForExport; }
    bool IsCurrentLayerEditable(float* scale) const;

    CompositeFunction mCompositeFunction;
    // The mode the live values belong to; each brush keeps its own.
    int mPreviousFollowMode = 0;
    bool mCountingForExport = false;
    std::vector<float> mFadeTable;
};

// Mesh columns for a stroke path at an export detail along.
int get_stroke_polygons_count(EditorPath const* path, int detail);
