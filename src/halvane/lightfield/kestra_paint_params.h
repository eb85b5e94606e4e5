#pragma once

#include "common/painter/image/gradient.h"
#include "common/painter/image/palette.h"

#include <QColor>
#include <iosfwd>

class PainterQtInterface;

// How a light-field layer was coloured: the gradient with its active stops, whether the gradient or
// a ramp of a single basic colour is used, and the colour the palette runs towards. The artwork file
// restores a picture's palette through it.
class KestraPaintParams
{
public:
    KestraPaintParams();
    KestraPaintParams(KestraPaintParams const& other) = default;
    KestraPaintParams& operator=(KestraPaintParams const& other);

    // Takes the painter's current colouring and marks the parameters valid. Without the gradient,
    // the stops become the basic colour's default ramp.
    void Set(Gradient const& gradient, QColor const& basicColor, bool useGradient,
             PaletteGradientTargetColor::Enum target);
    // Set from the colouring the painter shows now: the gradient of the gradient panel, the
    // palette's basic colour, use-gradient flag and target colour.
    void SetFromPainter(PainterQtInterface* painter);
    // The same, leaving the valid mark as it is.
    void Assign(Gradient const& gradient, QColor const& basicColor, bool useGradient,
                PaletteGradientTargetColor::Enum target);
    // Hands the gradient to the painter and writes the target colour into its palette's
    // GRADIENT_TARGET_COLOR. The use-gradient flag is not handed back.
    void ApplyToPalette(PainterQtInterface* painter) const;

    bool mValid = false;
    Gradient mGradient;
    bool mUseGradient = false;
    PaletteGradientTargetColor::Enum mTargetColor = PaletteGradientTargetColor::NONE;
};

// Three debug lines: use-gradient flag, the nine stops, the target colour (no line end after it).
std::ostream& operator<<(std::ostream& os, KestraPaintParams const& params);
