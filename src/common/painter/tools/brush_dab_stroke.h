#pragma once

#include "common/painter/base/coord2d.h"
#include "common/painter/base/named_mutex.h"
#include "common/painter/base/parameters.h"
#include "common/painter/base/scoped_guard.h"
#include "common/painter/tools/brush.h"

#include <deque>
#include <memory>
#include <vector>

class ParameterFloat;

// The stroke of the bitmap brushes that stamp round dabs along a Catmull-Rom curve through the
// last four pointer positions: the recent points, the 1000 curve samples of a step, the step's
// box, the size steps and the circle cursor. A subclass builds the dab mask, spaces the dabs
// and stamps them.
class BrushDabStroke : public Brush
{
    Q_OBJECT
public:
    ~BrushDabStroke() override;

    // Draws the pending segment up to the last pointer sample, then ends the stroke.
    void FinishStroke() override;
    void IncreaseSize() override;
    void DecreaseSize() override;
    CursorOutline* GetCursorOutline(float x, float y, float scale) override;
    void BeginStrokeInternal(AffineTransformMapper const& toCanvas) override;
    virtual bool IsStrokeFinished() const;

    // Copies the parameters into their variables; rebuilds the mask when size, opacity or
    // hardness changed.
    void ApplyParameters();
    virtual void UpdateDabMask() = 0;

    float const* GetDabMask() const { return mDabMask.data(); }
    Coord2d<float> const& GetPosition() const { return mPosition; }

protected:
    // The order in which a cursor point's offset multiplies radius, scale and cosine (or sine).
    // Each brush keeps its own, so its outline stays the same to the last bit.
    enum class OutlineProduct
    {
        RADIUS_SCALE_TRIG,
        TRIG_RADIUS_SCALE,
    };

    // Every mask entry starts as maskFill.
    BrushDabStroke(ToolId::Enum id, Mouse const* mouse, int width, int height, float maskFill,
                   OutlineProduct outlineProduct);

    void UpdateInternal(AffineTransformMapper const& toCanvas) override;

    // Lets every parameter write its variable; true when size, opacity or hardness had changed.
    virtual bool UpdateParameterVariables() = 0;
    virtual ParameterFloat* GetSizeParameter() const = 0;
    // The spacing starts afresh at the stroke's first point.
    virtual void BeginSpacing(Coord2d<float> const& start) = 0;
    // Moves the spacing on to the curve sample in mPosition; true when a dab goes there, which it
    // always does when forced.
    virtual bool AdvanceSpacing(float spacing, bool forced) = 0;
    // Stamps the dab centred on mPosition.
    virtual void PlaceDab() = 0;

    bool mFirstStep = true;
    std::vector<float> mDabMask; // kDabMaskSide squared; 1 MB, so not inside the object
    bool mStrokeFinished = true;
    Coord2d<float> mPosition;
    float mSize = 0.0f;
    float mOpacity = 0.0f;
    float mHardness = 0.0f;
    float mStep = 0.0f;
    std::unique_ptr<std::deque<Coord2d<float>>> mpRecentPoints;

private:
    // Stamps dabs along the segment between the second and third of the recent points and
    // reports the step's box to the image.
    void DrawSegment(bool firstStep);
    void PushRecentPoint(Coord2d<float> const& p);

    OutlineProduct mOutlineProduct;
};

// Under the table's lock: notes whether SIZE, OPACITY or HARDNESS (tested in that order) differs
// from its variable, then lets every parameter write its variable. True when one had changed.
template <typename Ids> bool update_dab_parameter_variables(Parameters<Ids>& parameters)
{
    bool changed = false;
    NamedMutex& mutex = parameters.GetMutex();
    mutex.Lock();
    ScopedGuard unlock([&mutex] { mutex.Unlock(); });
    for (Ids id : {Ids::SIZE, Ids::OPACITY, Ids::HARDNESS}) {
        Parameter* p = parameters.Get(id);
        if (p && p->Changed()) {
            changed = true;
            break;
        }
    }
    parameters.ForEach([](Ids, Parameter* p) { p->UpdateTargetVar(); });
    return changed;
}
