/*
 * Converts the painter's byte and float colours, straight or premultiplied, to and from QColor.
 */
#include "common/painter/image/qcolor_conversions.h"

QColor to_qcolor(ColorAuc const& color)
{
    return QColor(color.r, color.g, color.b, color.a);
}

QColor to_qcolor(ColorAf const& color)
{
    QColor c;
    c.setRedF(color.r);
    c.setGreenF(color.g);
    c.setBlueF(color.b);
    c.setAlphaF(color.a);
    return c;
}

QColor premultiplied_to_qcolor(ColorAucPremultiplied const& color)
{
    // Zero alpha gives transparent black instead of dividing by zero.
    if (color.a == 0)
        return QColor(0, 0, 0, 0);
    // With alpha 128, red 64 becomes int(64 * 1.992) = 127.
    float const k = 255.0f / float(color.a);
    // Truncated, not rounded. A channel above alpha is no valid premultiplied colour; Qt then
    // gives an invalid QColor.
    return QColor(int(float(color.r) * k), int(float(color.g) * k), int(float(color.b) * k), color.a);
}

QColor premultiplied_to_qcolor(ColorAfPremultiplied const& color)
{
    // Zero alpha gives k = 0, so every channel comes out 0 instead of a division by zero.
    float const k = color.a == 0.0f ? 0.0f : 1.0f / color.a;
    QColor c;
    c.setRedF(color.r * k);
    c.setGreenF(color.g * k);
    c.setBlueF(color.b * k);
    c.setAlphaF(color.a);
    return c;
}

ColorAuc from_qcolor(QColor const& color)
{
    // QColor's getters return 0 to 255 here, so the narrowing casts lose nothing.
    return ColorAuc(static_cast<unsigned char>(color.red()), static_cast<unsigned char>(color.green()),
                    static_cast<unsigned char>(color.blue()), static_cast<unsigned char>(color.alpha()));
}

ColorAf from_qcolor_f(QColor const& color)
{
    // The float getters give channels in the 0 to 1 range.
    return ColorAf(float(color.redF()), float(color.greenF()), float(color.blueF()), float(color.alphaF()));
}
