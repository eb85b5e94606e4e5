#include "common/qt/panels/zoom_slider_map.h"

#include <cmath>

namespace zoom_slider_map
{

float SliderToScale(int position, int minimum)
{
    float const x = float(position - minimum) * 1.0f;
    return float(std::pow(double(x), 2.0)) * 0.0001f + kMinScale;
}

int ScaleToSlider(float scale, int minimum)
{
    // In float, as the other direction: with a double 0.01 the minimum scale gave the root of a
    // tiny negative number.
    float d = (scale - kMinScale) * 10000.0f;
    if (!(d > 0.0f))
        d = 0.0f;
    float root = std::sqrt(d) * 1.0f;
    if (root > 1.0e6f)
        root = 1.0e6f;
    return int(std::lround(root)) + minimum;
}

int ScaleToPercent(float scale)
{
    float p = 100.0f * scale;
    if (!(p > -1.0e9f))
        p = -1.0e9f;
    if (p > 1.0e9f)
        p = 1.0e9f;
    return int(std::lround(p));
}

float NormalizeAngle(float degrees)
{
    if (!std::isfinite(degrees))
        return 0.0f;
    float a = std::fmod(degrees, 360.0f);
    if (a > 180.0f)
        a -= 360.0f;
    else if (a < -180.0f)
        a += 360.0f;
    return a;
}

} // namespace zoom_slider_map
