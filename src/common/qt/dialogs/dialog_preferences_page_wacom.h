#pragma once

#include "common/qt/dialogs/dialog_preferences_page_interface.h"

#include <QHash>
#include <QString>
#include <vector>

class QCheckBox;
class QSpinBox;
class QTabWidget;

// "wacom": whether pen pressure is used, and per brush parameter whether and how strongly.
class DialogPreferencesPageWacom : public DialogPreferencesPageInterface
{
    Q_OBJECT
public:
    explicit DialogPreferencesPageWacom(QWidget* parent = nullptr);
    void LoadSettings() override;
    void SaveSettings() override;

    struct Row
    {
        QCheckBox* check;
        QSpinBox* value;
    };
    QCheckBox* mpUsePressure;
    QTabWidget* mpTabs;
    // Each row's check box and the id name of its brush parameter.
    QHash<QCheckBox*, QString> mParameterNames;
    std::vector<Row> mRows;

public slots:
    void on_checkboxWacomUsePressure_toggled(bool checked);
    void on_buttonWacomReset_clicked();
    void OnWacomSliderDoubleClicked();
};
