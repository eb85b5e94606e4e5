/*
 * Declares the tools page with its single check box. Resetting it reloads the stored value.
 */
#pragma once

#include "common/qt/dialogs/dialog_preferences_page_interface.h"

class QCheckBox;

// "tools/automatic_brush_selection".
class DialogPreferencesPageTools : public DialogPreferencesPageInterface
{
    Q_OBJECT
public:
    explicit DialogPreferencesPageTools(QWidget* parent = nullptr);
    void LoadSettings() override;
    void SaveSettings() override;
    void ResetSettings() override { LoadSettings(); }

    QCheckBox* mpAutomaticBrushSelection;
};
