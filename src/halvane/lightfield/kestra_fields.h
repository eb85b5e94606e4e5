#pragma once

#include "common/painter/base/callbacks.h"
#include "common/painter/base/coord2d.h"
#include "common/painter/base/parameters.h"
#include "common/painter/image/color_a.h"
#include "common/painter/image/image_effects_tint_direction.h"
#include "halvane/lightfield/kestra_brush_parameter_ids.h"
#include "halvane/lightfield/kestra_field.h"
#include "halvane/lightfield/kestra_fields_parameter_ids.h"
#include "halvane/lightfield/kestra_paint_params.h"

#include <QObject>
#include <array>
#include <atomic>
#include <functional>
#include <iosfwd>
#include <memory>
#include <unordered_set>

class QThread;

// The content of a light-field layer: twelve fields, the order in which they are shown (the first
// mCount positions are the active fields), the layer's render parameters, the field brush's
// parameters and the paint parameters. The members named after parameters mirror them and follow
// only on UpdateTargetVars, so render code reads them without locks.
//
// One change list reports every change of a set parameter (index -1) or of a field parameter
// (the field's storage slot); brush parameters are not reported.
class KestraFields : public QObject
{
    Q_OBJECT
public:
    static constexpr int kMaxFields = 12;

    KestraFields();
    // A copy has no listeners of its own and default paint parameters.
    KestraFields(KestraFields const& other);
    // Tells the listeners of GoingCallbacks first, while the set is still whole.
    ~KestraFields() override;

    // Listeners told that a set is about to be destroyed, called in the destroying thread before
    // anything of it goes (register with any_thread()): whoever keeps a plain pointer to a set lets
    // go of it there.
    static Callbacks<KestraFields const*>& GoingCallbacks();

    // Takes the other's fields, order, count, parameters and seed; the paint parameters and the
    // listeners stay as they are.
    KestraFields& operator=(KestraFields const& other);
    // Seed, count, fields, order and parameter values; not the canvas size or the paint parameters.
    bool operator==(KestraFields const& other) const;
    bool operator!=(KestraFields const& other) const { return !(*this == other); }

    bool FieldsEqual(KestraFields const& other) const;
    void CopyFieldsFrom(KestraFields const& other);
    void UpdateTargetVars();
    // With callNow the new listener hears every set parameter (-1) and then, for all twelve
    // positions, the parameters of the field shown there (the position, not the slot).
    void AddCallback(QThread* thread, std::function<void(int, Parameter*)> const& callback, bool callNow);
    // New random fields for a width x height canvas, seeded from the time of day. The mean mass of
    // the slots randomised so far never becomes negative. COUNT and the order stay.
    void Randomize(int width, int height);
    // Adapts the fields and their keyframes to a new canvas size: scaled by the smaller size ratio
    // (masses, depths and lengths by its square), or moved so they keep their place relative to the
    // centre.
    void Resize(int oldWidth, int oldHeight, int newWidth, int newHeight, bool scaleContent);
    // Deactivates the fields at the given active positions; they follow the kept ones, in the
    // positions' iteration order, and keep their values.
    void RemoveFields(std::unordered_set<int> const& positions);
    void RemoveField(int position);
    void MoveFieldToEnd(int position);
    bool SwapFields(int a, int b);
    // Mean position parameter of the active fields (not-a-number with none active).
    Coord2d<float> GetFieldsCenter() const;

    std::array<KestraField, kMaxFields> mFields;
    // Slot of the field at each position. Written in the painter thread (an undo, a reorder) while
    // the canvas's field editor reads it in the GUI thread.
    std::array<std::atomic<int>, kMaxFields> mOrder;
    int mSeed = 0;
    int mWidth = 0;
    int mHeight = 0;
    int mCount = 0;
    float mOpacity = 0.0f;
    int mTargetIterations = 0;
    bool mTargetIterationsOverride = false;
    bool mDoTint = false;
    bool mDoGlow = false;
    bool mDoBlur = false;
    float mTintStrength = 0.0f;
    ImageEffectsTintDirection::Enum mTintDirection = ImageEffectsTintDirection::UP;
    float mGlowStrength = 0.0f;
    float mGlowRadius = 0.0f;
    float mBlurRadius = 0.0f;
    ColorAuc mTintColor;
    std::unique_ptr<Parameters<KestraFieldsParameterIds::Enum>> mpParameters;
    KestraPaintParams mPaintParams;
    Callbacks<int, Parameter*> mCallbacks;
    KestraBrushVariationsType::Enum mVariationsType = KestraBrushVariationsType::RANDOM;
    int mVariationsNumber = 0;
    float mVariationsScale = 0.0f;
    KestraBrushWaveType::Enum mWaveType = KestraBrushWaveType::NONE;
    float mWaveLength = 0.0f;
    float mWaveAmplitude = 0.0f;
    std::unique_ptr<Parameters<KestraBrushParameterIds::Enum>> mpBrushParameters;

private:
    void Init();
};

// One line per active position: "field#<p>: <field>".
std::ostream& operator<<(std::ostream& os, KestraFields const& fields);
