/*
 * Holds the program's one DPI state. The constructor passes the saved multiplier through
 * SetMultiplier, and SetMultiplier and SetDpi each store their value and emit DpiChanged with the
 * effective DPI only when it changes. Scale turns a length given at a base DPI into one at the
 * effective DPI.
 */
#include "common/qt/app/dpi_manager.h"

#include "common/painter/base/dpi_factor.h"

#include <cmath>

DpiManager::DpiManager()
{
    SetMultiplier(DpiFactor::MultiplierFromSettings());
}

DpiManager& DpiManager::Instance()
{
    static DpiManager instance;
    return instance;
}

void DpiManager::SetMultiplier(float multiplier)
{
    const float valid = DpiFactor::ValidMultiplier(multiplier);
    const bool changed = valid != mMultiplier;
    mMultiplier = valid;
    // The framework's pointer thresholds follow the front end's factor.
    DpiFactor::SetMultiplier(mMultiplier);
    if (changed)
        emit DpiChanged(GetEffectiveDpi());
}

void DpiManager::SetDpi(float dpi)
{
    if (dpi == mDpi || !(dpi > 0.0f))
        return;
    mDpi = dpi;
    emit DpiChanged(GetEffectiveDpi());
}

int DpiManager::GetEffectiveDpi() const
{
    return int(mDpi * mMultiplier);
}

int DpiManager::Scale(int value, int base) const
{
    if (value == 0 || base == 0)
        return 0;
    const float product = float(GetEffectiveDpi()) * float(value);
    const int scaled = int(std::round(product / float(base)));
    // At effective DPI 40 and base 96, value 1 gives round(0.42) = 0, which is turned into 1;
    // value -1 gives -1 the same way.
    if (scaled == 0)
        return value > 0 ? 1 : -1;
    return scaled;
}
