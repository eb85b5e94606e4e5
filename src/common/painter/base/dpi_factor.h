#pragma once

// The display's DPI factor, a base of 96 DPI and a multiplier, as a process-wide value that
// pointer thresholds in the framework read. The front end's DpiManager sets it; until then the
// multiplier comes from the setting "general/dpi_multiplier".
class DpiFactor
{
public:
    static constexpr int kBaseDpi = 96;

    static float GetMultiplier();
    // A zero, negative or absurd multiplier counts as 1.
    static void SetMultiplier(float multiplier);
    // trunc(96 x multiplier).
    static int GetEffectiveDpi();
    // round(value x effective DPI / base), halves away from zero; a non-zero value never becomes 0.
    static int Scale(int value, int base = kBaseDpi);

    // The same rules for a given multiplier.
    static float ValidMultiplier(float multiplier);
    static float MultiplierFromSettings();
    static int EffectiveDpi(float multiplier);
    static int Scale(float multiplier, int value, int base);
};
