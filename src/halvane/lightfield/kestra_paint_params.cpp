/*
 * Holds how a light-field layer is coloured, moving it between the painter and the record.
 * SetFromPainter reads the gradient panel and the palette and passes them to Set, which also marks
 * the record valid; Assign stores the same values but leaves mValid alone. ApplyToPalette writes
 * the gradient and target colour back to the painter. The stream operator prints the record for
 * debugging.
 */
#include "halvane/lightfield/kestra_paint_params.h"

#include "common/painter/base/parameter_enum.h"
#include "common/painter/core/painter_qt_interface.h"
#include "common/painter/image/qcolor_conversions.h"

#include <ostream>

// The gradient starts from a colour with alpha 0.
KestraPaintParams::KestraPaintParams()
    : mGradient(QColor(0, 0, 0, 0))
{}

KestraPaintParams& KestraPaintParams::operator=(KestraPaintParams const& other)
{
    // Self-assignment returns at once; otherwise all four members are copied.
    if (&other == this)
        return *this;
    mValid = other.mValid;
    mGradient = other.mGradient;
    mUseGradient = other.mUseGradient;
    mTargetColor = other.mTargetColor;
    return *this;
}

void KestraPaintParams::Set(Gradient const& gradient, QColor const& basicColor, bool useGradient,
                            PaletteGradientTargetColor::Enum target)
{
    mGradient = gradient;
    mUseGradient = useGradient;
    // The passed gradient is stored first and then overwritten by the basic colour's ramp, so
    // without the gradient only the basic colour counts.
    if (!useGradient)
        mGradient.SetDefaultFromColor(basicColor);
    mValid = true;
    mTargetColor = target;
}

void KestraPaintParams::SetFromPainter(PainterQtInterface* painter)
{
    Palette* palette = painter->GetPalette();
    // The basic colour is loaded atomically and converted to QColor. The palette's enum parameter
    // value is cast to the target colour enum.
    Set(painter->GetGuiGradient(), to_qcolor(palette->mBasicColor.load()), palette->mUseGradient,
        PaletteGradientTargetColor::Enum(
            palette->mParameters.GetEnum(PaletteParameterIds::GRADIENT_TARGET_COLOR)->GetValue()));
}

void KestraPaintParams::Assign(Gradient const& gradient, QColor const& basicColor, bool useGradient,
                               PaletteGradientTargetColor::Enum target)
{
    mUseGradient = useGradient;
    // Unlike Set, the passed gradient is stored only when it is used.
    if (useGradient)
        mGradient = gradient;
    else
        mGradient.SetDefaultFromColor(basicColor);
    mTargetColor = target;
}

void KestraPaintParams::ApplyToPalette(PainterQtInterface* painter) const
{
    painter->SetGuiGradient(mGradient);
    Palette* palette = painter->GetPalette();
    palette->mParameters.GetEnum(PaletteParameterIds::GRADIENT_TARGET_COLOR)->SetValue(int(mTargetColor));
}

std::ostream& operator<<(std::ostream& os, KestraPaintParams const& params)
{
    os << "  use gradient: " << int(params.mUseGradient) << std::endl;
    os << "  gradient: ";
    Gradient const& g = params.mGradient;
    for (int i = 0; i < Gradient::kStops; ++i) {
        // A stop past the end of mActive or mColors prints as OFF with a default QColor instead of
        // reading out of range.
        const bool active = size_t(i) < g.mActive.size() && g.mActive[size_t(i)];
        const QColor c = size_t(i) < g.mColors.size() ? g.mColors[size_t(i)] : QColor();
        os << i << ":" << (active ? "ON" : "OFF") << ":(" << c.red() << ", " << c.green() << ", " << c.blue()
           << ", " << c.alpha() << ") ";
    }
    os << std::endl;
    os << "  target color: ";
    switch (params.mTargetColor) {
    case PaletteGradientTargetColor::BLACK:
        os << "BLACK";
        break;
    case PaletteGradientTargetColor::WHITE:
        os << "WHITE";
        break;
    // Any target other than BLACK or WHITE prints as NONE.
    default:
        os << "NONE";
        break;
    }
    return os;
}
