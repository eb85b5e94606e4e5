#pragma once

#include "common/qt/dialogs/dialog_preferences_page_interface.h"
#include "common/qt/keyboard/keyboard_manager.h"

#include <QModelIndex>

class KeySequenceEdit;
class ListWidgetOneColumn;
class QLabel;
class QPushButton;
class QTableWidget;
class QTableWidgetItem;

// The form of the keyboard shortcuts page; the page's slots are connected by these names.
struct Ui_DialogPreferencesPageKeyboardShortcuts
{
    QPushButton* buttonResetShortcut;
    ListWidgetOneColumn* categories;
    QTableWidget* tableWidgetShortcuts;
    KeySequenceEdit* keySequenceEdit;
    QPushButton* buttonResetCurrent;
    QPushButton* buttonDelete;
    QLabel* labelShortcut;

    void setupUi(QWidget* page);
};

// Lists the shown keyboard actions by category and edits their shortcuts in a working copy; the
// keyboard manager takes the copy only when the preferences are accepted.
class DialogPreferencesPageKeyboardShortcuts : public DialogPreferencesPageInterface
{
    Q_OBJECT
public:
    explicit DialogPreferencesPageKeyboardShortcuts(QWidget* parent = nullptr);
    ~DialogPreferencesPageKeyboardShortcuts() override;

    void LoadSettings() override {}
    // Hands an edited working copy to the keyboard manager.
    void SaveSettings() override;
    void ResetSettings() override { ReloadFromManager(); }

    // The manager the page edits; by default the main window's.
    void SetKeyboardManager(KeyboardManager* manager) { mpManager = manager; }
    KeyboardManager* GetKeyboardManager() const;

    Ui_DialogPreferencesPageKeyboardShortcuts* mpUi;
    QStringList mCategories;
    ShortcutTable mShortcutTable;
    bool mChanged = false;

public slots:
    void on_keySequenceEdit_keySequenceChanged();
    void on_categories_currentRowChanged(int row);
    void on_buttonResetShortcut_pressed();
    void on_buttonResetCurrent_pressed();
    void on_tableWidgetShortcuts_currentItemChanged(QTableWidgetItem* current, QTableWidgetItem* previous);
    void on_tableWidgetShortcuts_pressed(QModelIndex index);
    void on_buttonDelete_pressed();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void ReloadFromManager();
    void FillTable(QString const& category);
    void SetCurrentShortcut(QString const& text);
    void ShowRow(int row);
    void FitFirstColumn();
    // The entry of the table's current row in the current category; null without one.
    ShortcutEntry* CurrentEntry();

    KeyboardManager* mpManager = nullptr;
};
