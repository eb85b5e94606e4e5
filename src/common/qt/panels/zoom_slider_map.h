#pragma once

// The navigator's zoom slider: a square law, so the slider is fine at small scales and coarse at
// large ones. Position `minimum` stands for the smallest scale, 0.01.
namespace zoom_slider_map
{
constexpr float kMinScale = 0.01f;

float SliderToScale(int position, int minimum);
// Scales at or below the minimum give `minimum`; results are bounded, so any finite or infinite
// input gives a usable position (not-a-number counts as the minimum).
int ScaleToSlider(float scale, int minimum);
// round(100 · scale), halves away from zero, kept within the int range.
int ScaleToPercent(float scale);
// The view's angle in degrees brought into -180..180 (its remainder by 360 follows its sign).
float NormalizeAngle(float degrees);
} // namespace zoom_slider_map
