/*
 * Renders a Gradient into a QImage. draw_gradient spreads the active stops evenly along a
 * horizontal Qt linear gradient and fills the whole image with it. When the gradient has a target
 * colour, each column is then rewritten from its top pixel, faded towards the target by the
 * column's position if applyTarget is set. apply_target_color maps the gradient's integer setting
 * onto the palette's enumeration and leaves the fading to Palette::ApplyTargetColor.
 */
#include "common/painter/image/gradient_drawing.h"

#include "common/painter/image/gradient.h"
#include "common/painter/image/palette.h"

#include <QColor>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace
{

// Target colour settings of a gradient.
constexpr int kTargetNone = 0;
constexpr int kTargetBlack = 1;

// The gradient keeps the palette's target colour as a plain int; any value but none and black
// fades to white.
QColor apply_target_color(QColor const& color, float amount, int target)
{
    // The mapping: 0 gives NONE, 1 gives BLACK, and anything else (2, 7 or -1) gives WHITE.
    PaletteGradientTargetColor::Enum const fade = target == kTargetNone ? PaletteGradientTargetColor::NONE
                                                  : target == kTargetBlack
                                                      ? PaletteGradientTargetColor::BLACK
                                                      : PaletteGradientTargetColor::WHITE;
    return Palette::ApplyTargetColor(color, amount, fade);
}

} // namespace

void draw_gradient(Gradient const& gradient, QImage* image, bool applyTarget)
{
    if (!image || image->isNull())
        return;
    int const width = image->width();
    int const height = image->height();

    QLinearGradient ramp(0, 0, width, 0);
    int const stops = int(gradient.mColors.size());
    // For nine stops the step is 1/8, so stop 4 sits at 0.5 and stop 8 at 1.
    float const step = 1.0f / float(stops - 1);
    for (int i = 0; i < stops; ++i) {
        if (gradient.mActive[i])
            ramp.setColorAt(qreal(float(i) * step), gradient.mColors[i]);
    }
    {
        // The painter is scoped so it is destroyed before pixelColor and setPixelColor work on the
        // same image.
        QPainter painter(image);
        painter.fillRect(image->rect(), QBrush(ramp));
    }

    if (gradient.mTargetColor == kTargetNone)
        return;
    // Column 0 gets amount 0 and the last column gets 1; with width 5 the amounts are 0, 0.25,
    // 0.5, 0.75 and 1.
    float const xStep = 1.0f / float(width - 1);
    for (int x = 0; x < width; ++x) {
        QColor color = image->pixelColor(x, 0);
        if (applyTarget)
            color = apply_target_color(color, float(x) * xStep, gradient.mTargetColor);
        for (int y = 0; y < height; ++y)
            image->setPixelColor(x, y, color);
    }
}
