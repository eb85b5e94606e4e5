/*
 * Keeps the process-wide DPI multiplier in an atomic and derives the effective DPI and scaled
 * pixel values from it. The first read fills it from the settings, and SetMultiplier replaces it.
 * Both paths pass through ValidMultiplier.
 */
#include "common/painter/base/dpi_factor.h"

#include "common/painter/app/settings.h"

#include <atomic>
#include <cmath>

namespace
{
// Zero until set or first read.
std::atomic<float> gMultiplier{0.0f};
} // namespace

float DpiFactor::ValidMultiplier(float multiplier)
{
    // Zero, negative or absurd factors would make every threshold 0 or overflow it.
    return (multiplier > 0.0f && multiplier <= 16.0f) ? multiplier : 1.0f;
}

float DpiFactor::MultiplierFromSettings()
{
    bool ok = false;
    // A missing or non-numeric setting leaves ok false, and the multiplier falls back to 1.
    const float multiplier = Settings().value("general/dpi_multiplier").toFloat(&ok);
    return ValidMultiplier(ok ? multiplier : 1.0f);
}

float DpiFactor::GetMultiplier()
{
    float multiplier = gMultiplier.load();
    if (multiplier == 0.0f) {
        float expected = 0.0f;
        // If SetMultiplier stored a value after the load, the exchange fails and that value stays,
        // so the settings never overwrite a set multiplier.
        gMultiplier.compare_exchange_strong(expected, MultiplierFromSettings());
        multiplier = gMultiplier.load();
    }
    return multiplier;
}

void DpiFactor::SetMultiplier(float multiplier)
{
    gMultiplier.store(ValidMultiplier(multiplier));
}

int DpiFactor::GetEffectiveDpi()
{
    return EffectiveDpi(GetMultiplier());
}

int DpiFactor::Scale(int value, int base)
{
    return Scale(GetMultiplier(), value, base);
}

int DpiFactor::EffectiveDpi(float multiplier)
{
    // Truncates: a multiplier of 1.3 gives 124.8, which becomes 124.
    return int(float(kBaseDpi) * multiplier);
}

int DpiFactor::Scale(float multiplier, int value, int base)
{
    if (value == 0 || base == 0)
        return 0;
    const int scaled = int(std::round(double(value) * EffectiveDpi(multiplier) / base));
    // Value 1 at multiplier 0.25 gives round(24 / 96) = round(0.25) = 0, which becomes 1 so that a
    // threshold never vanishes.
    if (scaled == 0)
        return value > 0 ? 1 : -1;
    return scaled;
}
