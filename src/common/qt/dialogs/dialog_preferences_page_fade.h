/*
 * Declares the fade page; its widgets are public members, and on_checkboxFadeEnable_toggled is
 * connected by name to the checkbox called "checkboxFadeEnable".
 */
#pragma once

#include "common/qt/dialogs/dialog_preferences_page_interface.h"

class QCheckBox;
class QGroupBox;
class QSpinBox;

// "fade": whether the active layer fades, its colour values and speed.
class DialogPreferencesPageFade : public DialogPreferencesPageInterface
{
    Q_OBJECT
public:
    explicit DialogPreferencesPageFade(QWidget* parent = nullptr);
    void LoadSettings() override;
    void SaveSettings() override;

    QCheckBox* mpEnable;
    QGroupBox* mpParams;
    QSpinBox* mpRed;
    QSpinBox* mpGreen;
    QSpinBox* mpBlue;
    QSpinBox* mpSpeed;

public slots:
    void on_checkboxFadeEnable_toggled(bool checked);
};
