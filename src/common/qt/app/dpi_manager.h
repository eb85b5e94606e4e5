#pragma once

#include <QObject>

// The DPI factor of style sheets, icons, cursors and pointer thresholds: the base DPI of the screen
// (96 until the main window reports its screen) and the multiplier of the setting
// "general/dpi_multiplier". Instance() is the one the program shares.
class DpiManager : public QObject
{
    Q_OBJECT
public:
    // Reads the multiplier from the settings; a missing, unreadable or non-positive one counts as 1.
    DpiManager();

    static DpiManager& Instance();

    static constexpr int kBaseDpi = 96;

    float GetMultiplier() const { return mMultiplier; }
    void SetMultiplier(float multiplier);
    // The screen's DPI; an equal value notifies nobody.
    void SetDpi(float dpi);
    // trunc(base DPI x multiplier).
    int GetEffectiveDpi() const;
    // round(value x effective DPI / base), halves away from zero; a non-zero value never becomes 0.
    int Scale(int value, int base = kBaseDpi) const;

signals:
    void DpiChanged(int effectiveDpi);

private:
    float mDpi = 96.0f;
    float mMultiplier = 1.0f;
};
