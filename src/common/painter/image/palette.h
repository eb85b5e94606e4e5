#pragma once

#include "common/painter/base/delayed_events.h"
#include "common/painter/base/parameters.h"
#include "common/painter/image/color_a.h"

#include <QColor>
#include <QMetaType>
#include <QObject>
#include <atomic>
#include <functional>
#include <vector>

class QPainter;

struct PaletteParameterIds
{
    enum Enum
    {
        USE_GRADIENT = 0,
        USE_GRADIENT_TIMING = 1,
        GRADIENT_SPEED = 2,
        GRADIENT_EXP_COEFF1 = 3,
        GRADIENT_EXP_COEFF2 = 4,
        GRADIENT_NORM_MAX = 5,
        GRADIENT_TARGET_COLOR = 6,
    };
};

// Which way the far end of a colour table is faded.
struct PaletteGradientTargetColor
{
    enum Enum
    {
        NONE = 0,
        BLACK = 1,
        WHITE = 2,
    };
};

// The colours renders are painted with: a table the renderers index, a basic colour for painting
// without a gradient, and the settings that shape the table. Users replace the table through the
// delayed queue, so it changes only at the start of a render pass.
class Palette : public QObject
{
    Q_OBJECT
public:
    Palette();
    ~Palette() override;

    // Copies every parameter into its variable, then runs the queued work. Render workers call it
    // at the start of each pass.
    void UpdateTargetVars();
    // Queues work for the next UpdateTargetVars; with allowImmediate it runs at once in the
    // calling thread while the queue is being processed.
    void AddDelayedEvent(std::function<void()> const& function, bool allowImmediate);

    // The colour with its lightness kept no lighter than 1 - amount (BLACK) or no darker than
    // amount (WHITE); always opaque unless target is NONE or amount negative.
    static QColor ApplyTargetColor(QColor const& color, float amount,
                                   PaletteGradientTargetColor::Enum target);
    // Fades a 3200-entry table towards the target colour and reshapes it along the curve of the
    // two coefficients, in place. Works on the variables, not on the parameters.
    std::vector<ColorAuc>& ApplyNonlinearity(std::vector<ColorAuc>& table) const;
    // Plots the remapping curve in a 100 x 100 box above (20, 120).
    void DrawCurve(QPainter* painter) const;
    // A lightness ramp of the basic colour's hue and saturation.
    void FillFromBasicColor();

    std::vector<ColorAuc> mColors;
    // Set from the GUI thread (the gradients panel) and read by the painter's renders and brushes.
    std::atomic<ColorAuc> mBasicColor{ColorAuc()};
    // Lock-free only when the colour is aligned like a word: clang calls libatomic for an
    // under-aligned one, whatever is_always_lock_free says.
    static_assert(alignof(ColorAuc) == sizeof(ColorAuc) && std::atomic<ColorAuc>::is_always_lock_free,
                  "the basic colour is one machine word");
    int mColorsCount = kColorsCount;
    bool mUseGradient = true;
    bool mUseGradientTiming = true;
    float mGradientSpeed = 17.0f;
    float mGradientTimeScale = 2.0f;
    float mGradientTime = 0.0f;
    float mGradientExpCoeff1 = 0.75f;
    float mGradientExpCoeff2 = 4.1f;
    float mGradientNormMax = 0.34f;
    PaletteGradientTargetColor::Enum mGradientTargetColor = PaletteGradientTargetColor::NONE;
    DelayedEvents mDelayedEvents;
    Parameters<PaletteParameterIds::Enum> mParameters;

    static constexpr int kColorsCount = 3200;

signals:
    void ParameterChanged(Parameter* parameter);
};
