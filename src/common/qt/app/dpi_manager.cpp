#include "common/qt/app/dpi_manager.h"

#include "common/painter/app/settings.h"

#include <cmath>

DpiManager::DpiManager()
{
    bool ok = false;
    const float multiplier = Settings().value("general/dpi_multiplier").toFloat(&ok);
    SetMultiplier(ok ? multiplier : 1.0f);
}

void DpiManager::SetMultiplier(float multiplier)
{
    // Zero, negative or absurd factors would make every threshold 0 or overflow it.
    mMultiplier = (multiplier > 0.0f && multiplier <= 16.0f) ? multiplier : 1.0f;
}

int DpiManager::GetEffectiveDpi() const
{
    return int(float(kBaseDpi) * mMultiplier);
}

int DpiManager::Scale(int value, int base) const
{
    if (value == 0 || base == 0)
        return 0;
    const int scaled = int(std::round(double(value) * GetEffectiveDpi() / base));
    if (scaled == 0)
        return value > 0 ? 1 : -1;
    return scaled;
}
