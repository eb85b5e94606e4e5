#pragma once

#include "common/painter/image/color_a.h"

#include <QColor>
#include <type_traits>

// Conversions between the painter's colour values and QColor.

using ColorAf = ColorA<float, std::integral_constant<bool, false>>;
using ColorAfPremultiplied = ColorA<float, std::integral_constant<bool, true>>;

// The straight forms take the channels as they are; the premultiplied forms divide the colour
// channels by alpha first.
QColor to_qcolor(ColorAuc const& color);
QColor to_qcolor(ColorAf const& color);
QColor premultiplied_to_qcolor(ColorAucPremultiplied const& color);
QColor premultiplied_to_qcolor(ColorAfPremultiplied const& color);
ColorAuc from_qcolor(QColor const& color);
ColorAf from_qcolor_f(QColor const& color);
