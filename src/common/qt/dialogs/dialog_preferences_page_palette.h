/*
 * Declares the palette page: three exclusive tracing-size buttons and a sensitivity slider paired
 * with a spin box. ResetSettings simply reloads the stored values.
 */
#pragma once

#include "common/qt/dialogs/dialog_preferences_page_interface.h"

class QRadioButton;
class QSliderClickNGo;
class QSpinBox;

// "palette/tracing_size" (1, 3 x 3 or 5 x 5 pixels) and "palette/mixmode_sensitivity".
class DialogPreferencesPagePalette : public DialogPreferencesPageInterface
{
    Q_OBJECT
public:
    explicit DialogPreferencesPagePalette(QWidget* parent = nullptr);
    void LoadSettings() override;
    void SaveSettings() override;
    void ResetSettings() override { LoadSettings(); }

    QRadioButton* mpRadio1x1;
    QRadioButton* mpRadio3x3;
    QRadioButton* mpRadio5x5;
    QSliderClickNGo* mpSliderMixmodeSensitivity;
    QSpinBox* mpSpinboxMixmodeSensitivity;

public slots:
    // Each slot copies its value into the other widget.
    void on_sliderMixmodeSensitivity_valueChanged(int v);
    void on_spinboxMixmodeSensitivity_valueChanged(int v);
};
