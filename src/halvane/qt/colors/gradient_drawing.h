#pragma once

#include "common/painter/image/gradient_drawing.h"

#include <QPixmap>
#include <QSize>

class Gradient;

// The preview of a gradient with its target-colour fade, on a transparent background.
QPixmap draw_gradient_pixmap(Gradient const& gradient, QSize size);
