/*
 * Registers the palette's settings over member variables, routes their change notices to the
 * palette's thread as a signal, and turns a colour table into the gradient the renders sample.
 * UpdateTargetVars copies each parameter into its variable and then drains the delayed queue.
 * ApplyNonlinearity, DrawCurve and FillFromBasicColor read only those variables, never the
 * parameters. ApplyNonlinearity fades the table toward the target colour, then repaints it through
 * a Qt linear gradient whose stop positions follow the two-coefficient cubic.
 */
#include "common/painter/image/palette.h"

#include "common/painter/base/parameter_bool.h"
#include "common/painter/base/parameter_enum.h"
#include "common/painter/base/parameter_float.h"
#include "common/painter/image/qcolor_conversions.h"

#include <QBrush>
#include <QImage>
#include <QLinearGradient>
#include <QMutexLocker>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QPointer>
#include <QThread>
#include <algorithm>
#include <cmath>

namespace
{
// Index of the last table entry, 3199; entry i sits at i / kLast along the ramp.
constexpr int kLast = Palette::kColorsCount - 1;

// The remapping curve 0.5 * ((c2 - c1 - 3) u^3 + (2 c1 - c2 + 4) u^2 + (1 - c1) u) at u = i / 3199,
// in the single-precision order the stored tables were made with.
float curve_at_entry(int i, float c1, float c2)
{
    float const k1 = (1.0f - c1) / 3199.0f;
    float const k2 = 2.0f * c1 - c2 + 4.0f;
    float const k3 = (c2 - c1 - 3.0f) / 3199.0f;
    // i * i is at most 3199^2 = 10233601, inside int and exact in float, so u2 runs from 0 to 1.
    float const u2 = float(i * i) * (1.0f / 10233601.0f); // 1 / 3199^2
    // k3 * u2 * i is the cubic term and k1 * i the linear one. The three brackets sum to 2, so the
    // curve is 0 at i = 0 and 1 at i = 3199 for any coefficients; with the defaults 0.75 and 4.1,
    // entry 1600 gives about 0.26.
    return ((k3 * u2 + k1) * float(i) + u2 * k2) * 0.5f;
}
} // namespace

Palette::Palette()
    : mDelayedEvents("")
{
    // Lets ParameterChanged carry a Parameter* through queued connections between threads.
    qRegisterMetaType<Parameter*>("Parameter*");

    {
        QMutexLocker lock(mParameters.GetMutex().GetMutex());
        mParameters.Add(PaletteParameterIds::USE_GRADIENT,
                        new ParameterBool(&mUseGradient, PaletteParameterIds::USE_GRADIENT,
                                          "PaletteParameterIds::USE_GRADIENT", true));
        mParameters.Add(PaletteParameterIds::USE_GRADIENT_TIMING,
                        new ParameterBool(&mUseGradientTiming, PaletteParameterIds::USE_GRADIENT_TIMING,
                                          "PaletteParameterIds::USE_GRADIENT_TIMING", true));
        // The three numbers are the range ends and the starting value; each starting value matches
        // its member's initialiser (17 here).
        mParameters.Add(PaletteParameterIds::GRADIENT_SPEED,
                        new ParameterFloat(&mGradientSpeed, PaletteParameterIds::GRADIENT_SPEED,
                                           "PaletteParameterIds::GRADIENT_SPEED", 2.0f, 50.0f, 17.0f));
        mParameters.Add(PaletteParameterIds::GRADIENT_EXP_COEFF1,
                        new ParameterFloat(&mGradientExpCoeff1, PaletteParameterIds::GRADIENT_EXP_COEFF1,
                                           "PaletteParameterIds::GRADIENT_EXP_COEFF1", -8.0f, 8.0f, 0.75f));
        mParameters.Add(PaletteParameterIds::GRADIENT_EXP_COEFF2,
                        new ParameterFloat(&mGradientExpCoeff2, PaletteParameterIds::GRADIENT_EXP_COEFF2,
                                           "PaletteParameterIds::GRADIENT_EXP_COEFF2", -7.0f, 9.0f, 4.1f));
        // Runs from 1 down to 0 on purpose: the control shows it reversed.
        mParameters.Add(PaletteParameterIds::GRADIENT_NORM_MAX,
                        new ParameterFloat(&mGradientNormMax, PaletteParameterIds::GRADIENT_NORM_MAX,
                                           "PaletteParameterIds::GRADIENT_NORM_MAX", 1.0f, 0.0f, 0.34f));
        // The enumeration parameter spans NONE to WHITE and starts at NONE.
        mParameters.Add(PaletteParameterIds::GRADIENT_TARGET_COLOR,
                        new ParameterEnumTarget<PaletteGradientTargetColor::Enum>(
                            &mGradientTargetColor, PaletteParameterIds::GRADIENT_TARGET_COLOR,
                            "PaletteParameterIds::GRADIENT_TARGET_COLOR", PaletteGradientTargetColor::NONE,
                            PaletteGradientTargetColor::NONE, PaletteGradientTargetColor::WHITE));
    }

    // Changes made in any thread are announced in the palette's own thread. A call posted there
    // may arrive after the palette is gone, hence the guard.
    QPointer<Palette> self(this);
    mParameters.AddCallback(
        QThread::currentThread(),
        [self](Parameter* parameter) {
            if (self)
                emit self->ParameterChanged(parameter);
        },
        true);

    // Every entry starts opaque white, at the 3200 entries ApplyNonlinearity requires.
    mColors.assign(size_t(kColorsCount), ColorAuc(255, 255, 255, 255));
}

Palette::~Palette() = default;

void Palette::UpdateTargetVars()
{
    mParameters.ForEach(
        [](PaletteParameterIds::Enum, Parameter* parameter) { parameter->UpdateTargetVar(); });
    // Queued work runs after the variables are refreshed, so it sees this pass's settings.
    mDelayedEvents.Process();
}

void Palette::AddDelayedEvent(std::function<void()> const& function, bool allowImmediate)
{
    mDelayedEvents.Add(function, allowImmediate);
}

QColor Palette::ApplyTargetColor(QColor const& color, float amount, PaletteGradientTargetColor::Enum target)
{
    if (target == PaletteGradientTargetColor::NONE || amount < 0.0f)
        return color;
    // NaN gets past the negative test and becomes 0, which keeps the lightness for either target
    // but still makes the colour opaque.
    if (std::isnan(amount))
        amount = 0.0f;
    amount = std::min(amount, 1.0f);
    float const lightness = float(color.lightnessF());
    // Lightness 0.8 with amount 0.3 gives 0.7 for BLACK and stays 0.8 for WHITE.
    float result = target == PaletteGradientTargetColor::BLACK ? std::min(lightness, 1.0f - amount)
                                                               : std::max(lightness, amount);
    result = std::min(std::max(result, 0.0f), 1.0f);
    // Rebuilt from HSL with alpha 1, so the input's alpha is dropped.
    return QColor::fromHslF(color.hslHueF(), color.hslSaturationF(), qreal(result), 1.0);
}

std::vector<ColorAuc>& Palette::ApplyNonlinearity(std::vector<ColorAuc>& table) const
{
    // The curve is sampled at fixed entries of a 3200-entry table; any other size would be read
    // and written out of bounds.
    if (table.size() != size_t(kColorsCount))
        return table;

    if (mGradientTargetColor != PaletteGradientTargetColor::NONE) {
        // Entry i gets amount i / 3199: entry 0 keeps its lightness and entry 3199 is forced to
        // black or white.
        float const step = 1.0f / float(kLast);
        for (int i = 0; i < kColorsCount; ++i)
            table[size_t(i)] = from_qcolor(
                ApplyTargetColor(to_qcolor(table[size_t(i)]), float(i) * step, mGradientTargetColor));
    }

    // Format_ARGB32 holds straight, not premultiplied, colour, which the qRed / qAlpha reads below
    // expect.
    QImage image(kColorsCount, 1, QImage::Format_ARGB32);
    // Translucent stops blend onto what the row holds; start from nothing.
    image.fill(Qt::transparent);
    QLinearGradient ramp(0, 0, kColorsCount, 0);
    // Every tenth entry, 320 stops in all, is placed at the curve's value for it, so entry i's
    // colour lands near pixel 3200 p; entry 3199 itself is never a stop.
    for (int i = 0; i < kColorsCount; i += 10) {
        float p = curve_at_entry(i, mGradientExpCoeff1, mGradientExpCoeff2);
        // The test is written as !(p > 0) so a NaN also becomes 0; coefficients away from the
        // defaults can push the cubic outside the 0 to 1 range stops must keep to.
        if (!(p > 0.0f))
            p = 0.0f;
        else if (p > 1.0f)
            p = 1.0f;
        ramp.setColorAt(qreal(p), to_qcolor(table[size_t(i)]));
    }
    {
        // The painter ends with this scope, before the scan line is read.
        QPainter painter(&image);
        painter.fillRect(image.rect(), QBrush(ramp));
    }

    QRgb const* row = reinterpret_cast<QRgb const*>(image.constScanLine(0));
    for (int i = 0; i < kColorsCount; ++i) {
        QRgb const pixel = row[i];
        // Every entry is overwritten with its painted pixel; entries beyond the outermost stops
        // take the nearest stop's colour.
        table[size_t(i)] =
            ColorAuc(static_cast<unsigned char>(qRed(pixel)), static_cast<unsigned char>(qGreen(pixel)),
                     static_cast<unsigned char>(qBlue(pixel)), static_cast<unsigned char>(qAlpha(pixel)));
    }
    return table;
}

void Palette::DrawCurve(QPainter* painter) const
{
    float const c1 = mGradientExpCoeff1;
    float const c2 = mGradientExpCoeff2;
    // The curve is unclamped and its y grows upward, so p = 1 meets y = 20 and values outside 0 to
    // 1 leave the box.
    QPainterPath path(QPointF(20, 120));
    for (int i = 0; i < 100; ++i) {
        float const u = float(i) / 99.0f;
        float const p =
            0.5f * ((c2 - c1 - 3.0f) * u * u * u + (2.0f * c1 - c2 + 4.0f) * u * u + (1.0f - c1) * u);
        path.lineTo(qreal(20.0f + 100.0f * u), qreal(120.0f - 100.0f * p));
    }
    painter->strokePath(path, QPen(Qt::white, 1));
}

void Palette::FillFromBasicColor()
{
    // One atomic load, so the whole fill uses a single colour even if the GUI thread sets a new
    // one meanwhile.
    QColor const basic = to_qcolor(mBasicColor.load());
    float hue = float(basic.hslHueF());
    // A grey basic colour reports hue -1; subtracting the floor turns it into 0, as it does a hue
    // of exactly 1.
    hue -= std::floor(hue);
    float const saturation = float(basic.hslSaturationF());
    size_t const count = mColors.size();
    for (size_t i = 0; i < count; ++i) {
        float const position = count > 1 ? float(i) / float(count - 1) : 0.0f;
        // Lightness runs from 0.1 at the first entry to 1.0 at the last; a one-entry table gets
        // 0.1 and an empty one nothing.
        float const lightness = std::min(std::max(0.1f + 0.9f * position, 0.1f), 1.0f);
        mColors[i] = from_qcolor(QColor::fromHslF(qreal(hue), qreal(saturation), qreal(lightness), 1.0));
    }
}
