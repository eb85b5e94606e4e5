#pragma once

#include "common/qt/dialogs/dialog_preferences_page_interface.h"

#include <array>
#include <cstdint>
#include <functional>

class QCheckBox;
class QLabel;
class QSliderClickNGo;
class QSpinBox;

// Start-up screen, zoom at cursor, JPEG quality, interface scale, animation memory and grid.
class DialogPreferencesPageGeneral : public DialogPreferencesPageInterface
{
    Q_OBJECT
public:
    struct MemoryFigures
    {
        uint64_t total = 0;
        uint64_t available = 0;
    };
    // The physical memory in bytes; tests put in their own figures. An empty function restores
    // the system's.
    static void SetMemoryProvider(std::function<MemoryFigures()> provider);

    explicit DialogPreferencesPageGeneral(QWidget* parent = nullptr);

    void LoadSettings() override;
    void SaveSettings() override;
    void ResetSettings() override { LoadSettings(); }

    std::array<float, 12> mDpiMultipliers;
    uint64_t mTotalMemory = 0;
    uint64_t mAvailableMemory = 0;
    uint64_t mAnimationMemory = 0;

    QCheckBox* mpShowNewArtwork;
    QCheckBox* mpZoomAtCursor;
    QSliderClickNGo* mpSliderJpegQuality;
    QSpinBox* mpSpinboxJpegQuality;
    QSliderClickNGo* mpSliderDpi;
    QLabel* mpLabelDpiVal;
    QLabel* mpLabelRamTotal;
    QLabel* mpLabelRamAvail;
    QSliderClickNGo* mpSliderMemory;
    QLabel* mpLabelRamUsed;
    QSpinBox* mpSpinboxHorizontalLines;
    QSpinBox* mpSpinboxVerticalLines;

public slots:
    void on_sliderDpi_valueChanged(int i);
    void on_sliderJpegQuality_valueChanged(int v);
    void on_spinboxJpegQuality_valueChanged(int v);
    void on_sliderMemory_valueChanged(int p);

private:
    void UpdateRamUsed();
};
