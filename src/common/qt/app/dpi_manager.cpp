#include "common/qt/app/dpi_manager.h"

#include "common/painter/base/dpi_factor.h"

DpiManager::DpiManager()
{
    SetMultiplier(DpiFactor::MultiplierFromSettings());
}

void DpiManager::SetMultiplier(float multiplier)
{
    mMultiplier = DpiFactor::ValidMultiplier(multiplier);
    // The framework's pointer thresholds follow the front end's factor.
    DpiFactor::SetMultiplier(mMultiplier);
}

int DpiManager::GetEffectiveDpi() const
{
    return DpiFactor::EffectiveDpi(mMultiplier);
}

int DpiManager::Scale(int value, int base) const
{
    return DpiFactor::Scale(mMultiplier, value, base);
}
