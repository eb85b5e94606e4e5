#pragma once

#include "common/qt/dialogs/dialog_preferences_page_interface.h"

class QCheckBox;
class QSpinBox;

// "safe_boundary": size in per cent, visibility and opacity of the guide.
class DialogPreferencesPageSafeBoundary : public DialogPreferencesPageInterface
{
    Q_OBJECT
public:
    explicit DialogPreferencesPageSafeBoundary(QWidget* parent = nullptr);
    void LoadSettings() override;
    void SaveSettings() override;
    // Shows the view's live visibility; without a painter (or view) the loaded value stays.
    void ResetSettings() override;

    QCheckBox* mpVisible;
    QSpinBox* mpSize;
    QSpinBox* mpOpacity;
};
