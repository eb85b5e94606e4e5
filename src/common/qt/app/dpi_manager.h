#pragma once

// The DPI factor of style sheets, icons, cursors and pointer thresholds: a base of 96 DPI and the
// multiplier of the setting "general/dpi_multiplier". Every unit that needs it keeps its own
// function-local instance.
class DpiManager
{
public:
    // Reads the multiplier from the settings; a missing, unreadable or non-positive one counts as 1.
    DpiManager();

    static constexpr int kBaseDpi = 96;

    float GetMultiplier() const { return mMultiplier; }
    void SetMultiplier(float multiplier);
    // trunc(96 x multiplier).
    int GetEffectiveDpi() const;
    // round(value x effective DPI / base), halves away from zero; a non-zero value never becomes 0.
    int Scale(int value, int base = kBaseDpi) const;

private:
    float mMultiplier = 1.0f;
};
