#pragma once

#include "common/qt/dialogs/dialog_preferences_page_interface.h"

class QCheckBox;
class QFrame;
class QGroupBox;
class QRadioButton;

// "leap": the controller switch and the gesture for the left button; shown but not editable.
class DialogPreferencesPageLeap : public DialogPreferencesPageInterface
{
    Q_OBJECT
public:
    explicit DialogPreferencesPageLeap(QWidget* parent = nullptr);
    void LoadSettings() override;
    void SaveSettings() override;

    QFrame* mpFrame;
    QCheckBox* mpEnable;
    QGroupBox* mpMousePress;
    QRadioButton* mpShift;
    QRadioButton* mpTwoFingers;

public slots:
    void on_checkboxLeapEnable_toggled(bool checked);
};
