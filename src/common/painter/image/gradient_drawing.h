#pragma once

class Gradient;
class QImage;

// Paints the gradient over the whole image as a horizontal ramp: active stop i of the nine sits at
// i / 8, inactive stops are left out. With a target colour set, every column then takes the colour
// of its top pixel, drawn towards the target from left (not at all) to right (fully) when
// applyTarget is true.
void draw_gradient(Gradient const& gradient, QImage* image, bool applyTarget);
