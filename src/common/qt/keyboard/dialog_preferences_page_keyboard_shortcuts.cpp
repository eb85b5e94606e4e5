/*
 * Preferences page for editing keyboard shortcuts, with a category list, a two-column table of the
 * category's actions and shortcuts, and a key-sequence editor below. The page works on
 * mShortcutTable, loaded from the KeyboardManager by ReloadFromManager and handed back by
 * SaveSettings only when mChanged is set. Choosing a category refills the table, and choosing a
 * row loads its shortcut into the editor. A new sequence from the editor is checked against
 * reserved keys, against lone modifiers for menu items and against every other shortcut before it
 * goes into both the table cell and the entry. Table rows follow the entry order of their
 * category, and CurrentEntry relies on that order.
 */
#include "common/qt/keyboard/dialog_preferences_page_keyboard_shortcuts.h"

#include "common/qt/app/dpi_manager.h"
#include "common/qt/app/main_window.h"
#include "common/qt/keyboard/key_sequence_edit.h"
#include "common/qt/widgets/list_widget_one_column.h"
#include "common/qt/widgets/message_helpers.h"

#include <QCoreApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpacerItem>
#include <QTableWidget>
#include <QVBoxLayout>
#include <cmath>

namespace
{

QString key_name(Qt::Key key)
{
    // The PortableText name of a single key, which the editor's text is compared against.
    return QKeySequence(key).toString(QKeySequence::PortableText);
}

int row_height()
{
    // Row height scales with the effective DPI: 96 gives 30 pixels and 192 gives 60, never below
    // 1.
    const int r = int(std::round(float(DpiManager::Instance().GetEffectiveDpi()) * 0.3125f));
    return r < 1 ? 1 : r;
}

QString quoted(QString const& text)
{
    return "\"" + text + "\"";
}

} // namespace

void Ui_DialogPreferencesPageKeyboardShortcuts::setupUi(QWidget* page)
{
    // The object names set below must match the on_<name>_<signal> slots, which connectSlotsByName
    // wires up at the end.
    page->setObjectName("DialogPreferencesPageKeyboardShortcuts");
    page->setWindowTitle("Form");
    page->resize(573, 479);
    auto* outer = new QVBoxLayout(page);
    outer->setObjectName("verticalLayout");
    auto* group = new QGroupBox(page);
    group->setObjectName("groupMain");
    outer->addWidget(group);
    auto* column = new QVBoxLayout(group);
    column->setObjectName("verticalLayout_8");
    column->setContentsMargins(0, 0, 0, 0);

    auto* top = new QHBoxLayout;
    top->setObjectName("horizontalLayout_4");
    // The expanding spacer pushes the Reset all button to the right.
    top->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    buttonResetShortcut = new QPushButton(
        QCoreApplication::translate("DialogPreferencesPageKeyboardShortcuts", "Reset all"), group);
    buttonResetShortcut->setObjectName("buttonResetShortcut");
    top->addWidget(buttonResetShortcut);
    column->addLayout(top);

    auto* middle = new QHBoxLayout;
    middle->setObjectName("horizontalLayout_3");
    categories = new ListWidgetOneColumn(group);
    categories->setObjectName("categories");
    categories->setFocusPolicy(Qt::ClickFocus);
    categories->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    categories->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    categories->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    categories->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    tableWidgetShortcuts = new QTableWidget(group);
    tableWidgetShortcuts->setObjectName("tableWidgetShortcuts");
    tableWidgetShortcuts->setFocusPolicy(Qt::ClickFocus);
    // Cells are never edited in place; shortcuts change only through the sequence editor.
    tableWidgetShortcuts->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tableWidgetShortcuts->setSelectionMode(QAbstractItemView::SingleSelection);
    tableWidgetShortcuts->setSelectionBehavior(QAbstractItemView::SelectRows);
    tableWidgetShortcuts->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    tableWidgetShortcuts->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    tableWidgetShortcuts->setWordWrap(false);
    tableWidgetShortcuts->horizontalHeader()->setVisible(false);
    tableWidgetShortcuts->verticalHeader()->setVisible(false);
    // The first column defaults to 280 pixels and the second stretches; FitFirstColumn later sets
    // the first to about half the width.
    tableWidgetShortcuts->horizontalHeader()->setDefaultSectionSize(280);
    tableWidgetShortcuts->horizontalHeader()->setStretchLastSection(true);
    middle->addWidget(categories);
    middle->addWidget(tableWidgetShortcuts);
    column->addLayout(middle);

    auto* bottom = new QHBoxLayout;
    bottom->setObjectName("horizontalLayout_2");
    keySequenceEdit = new KeySequenceEdit(group);
    keySequenceEdit->setObjectName("keySequenceEdit");
    keySequenceEdit->setFocusPolicy(Qt::StrongFocus);
    buttonResetCurrent = new QPushButton(
        QCoreApplication::translate("DialogPreferencesPageKeyboardShortcuts", "Reset"), group);
    buttonResetCurrent->setObjectName("buttonResetCurrent");
    buttonDelete = new QPushButton(
        QCoreApplication::translate("DialogPreferencesPageKeyboardShortcuts", "Delete"), group);
    buttonDelete->setObjectName("buttonDelete");
    bottom->addWidget(keySequenceEdit);
    bottom->addWidget(buttonResetCurrent);
    bottom->addWidget(buttonDelete);
    column->addLayout(bottom);

    labelShortcut = new QLabel(group);
    labelShortcut->setObjectName("labelShortcut");
    column->addWidget(labelShortcut);

    QWidget::setTabOrder(buttonResetShortcut, categories);
    QWidget::setTabOrder(categories, tableWidgetShortcuts);
    QWidget::setTabOrder(tableWidgetShortcuts, keySequenceEdit);
    QWidget::setTabOrder(keySequenceEdit, buttonResetCurrent);
    // Must run after every named widget exists, or their slots stay unconnected.
    QMetaObject::connectSlotsByName(page);
}

DialogPreferencesPageKeyboardShortcuts::DialogPreferencesPageKeyboardShortcuts(QWidget* parent)
    : DialogPreferencesPageInterface(parent)
    , mpUi(new Ui_DialogPreferencesPageKeyboardShortcuts)
{
    mpUi->setupUi(this);
    // The callback can outlive the list, so it holds a guarded pointer and does nothing once the
    // list is gone.
    QPointer<ListWidgetOneColumn> list(mpUi->categories);
    DpiManager::Instance().AddCallback(
        thread(),
        [list](int previous, int) {
            if (list)
                list->UpdateSizeForDpi(previous);
        },
        true, this);
}

DialogPreferencesPageKeyboardShortcuts::~DialogPreferencesPageKeyboardShortcuts()
{
    delete mpUi;
}

KeyboardManager* DialogPreferencesPageKeyboardShortcuts::GetKeyboardManager() const
{
    // A manager set on the page takes precedence over the main window's. The result is null when
    // neither exists, and every caller checks for that.
    if (mpManager)
        return mpManager;
    auto* window = qobject_cast<MainWindow*>(main_window_widget());
    return window ? window->GetKeyboardManager() : nullptr;
}

void DialogPreferencesPageKeyboardShortcuts::SaveSettings()
{
    KeyboardManager* manager = GetKeyboardManager();
    // Nothing is written back unless an edit, a delete or a reset set mChanged.
    if (mChanged && manager)
        manager->ApplyPreferencesTable(mShortcutTable);
}

void DialogPreferencesPageKeyboardShortcuts::ReloadFromManager()
{
    KeyboardManager* manager = GetKeyboardManager();
    // Edits go into mShortcutTable, and SaveSettings hands it to the manager.
    mShortcutTable = manager ? manager->GetPreferencesTable() : ShortcutTable();
    mChanged = false;
    // Signals stay blocked until the function returns, so neither clear nor setCurrentRow(0)
    // reaches on_categories_currentRowChanged. FillTable is therefore called directly below.
    QSignalBlocker block(mpUi->categories);
    mpUi->categories->clear();
    mCategories = manager ? manager->GetCategories() : QStringList();
    for (QString const& name : mCategories) {
        auto* item = new QListWidgetItem(name);
        item->setSizeHint(QSize(80, 30));
        mpUi->categories->addItem(item);
    }
    mpUi->categories->UpdateSizeForDpi(0);
    mpUi->categories->setCurrentRow(0);
    // value(0) gives an empty name when there are no categories.
    FillTable(mCategories.value(0));
}

void DialogPreferencesPageKeyboardShortcuts::FillTable(QString const& category)
{
    mpUi->labelShortcut->clear();
    QTableWidget* table = mpUi->tableWidgetShortcuts;
    {
        // Blocked only while the old rows are cleared, so the table's change signals do not run
        // ShowRow on items being removed. The inserts below are not blocked.
        QSignalBlocker block(table);
        table->clear();
        table->setRowCount(0);
        table->setColumnCount(2);
    }
    const int height = row_height();
    for (ShortcutEntry const& entry : mShortcutTable.value(category)) {
        const int row = table->rowCount();
        table->insertRow(row);
        // Column 0 shows the action's name (element 1 of the entry), and column 1 shows its
        // shortcut (element 2), the element that SetCurrentShortcut writes.
        table->setItem(row, 0, new QTableWidgetItem(entry->value(1)));
        table->setItem(row, 1, new QTableWidgetItem(entry->value(2)));
        table->setRowHeight(row, height);
    }
    // If selectRow left no current item, setCurrentCell makes row 0 current, and through
    // currentItemChanged that loads its shortcut into the editor.
    table->selectRow(0);
    if (table->rowCount() > 0 && !table->currentItem())
        table->setCurrentCell(0, 0);
    // Focus returns to the editor so that the next keys typed define the shortcut.
    mpUi->keySequenceEdit->setFocus();
}

void DialogPreferencesPageKeyboardShortcuts::ShowRow(int row)
{
    mpUi->labelShortcut->clear();
    // A negative row, or a row without a shortcut cell, shows an empty sequence.
    QTableWidgetItem* item = row >= 0 ? mpUi->tableWidgetShortcuts->item(row, 1) : nullptr;
    {
        // Blocked so that loading the row's text is not taken as a new shortcut by
        // on_keySequenceEdit_keySequenceChanged.
        QSignalBlocker block(mpUi->keySequenceEdit);
        mpUi->keySequenceEdit->SetKeySequence(item ? item->text() : QString());
    }
    mpUi->keySequenceEdit->setFocus();
}

void DialogPreferencesPageKeyboardShortcuts::on_tableWidgetShortcuts_currentItemChanged(
    QTableWidgetItem* current, QTableWidgetItem*)
{
    // Without a current item, row 0 is shown.
    ShowRow(current ? current->row() : 0);
}

void DialogPreferencesPageKeyboardShortcuts::on_tableWidgetShortcuts_pressed(QModelIndex index)
{
    ShowRow(index.isValid() ? index.row() : 0);
}

void DialogPreferencesPageKeyboardShortcuts::on_categories_currentRowChanged(int row)
{
    QListWidgetItem* item = mpUi->categories->item(row);
    // A row with no item, such as -1, fills the table from an empty category name.
    FillTable(item ? item->text() : QString());
    // The table has been refilled, so the first column is fitted again.
    FitFirstColumn();
}

ShortcutEntry* DialogPreferencesPageKeyboardShortcuts::CurrentEntry()
{
    QListWidgetItem* category = mpUi->categories->currentItem();
    const int row = mpUi->tableWidgetShortcuts->currentRow();
    // Returns null when no category or row is selected, or when the row lies beyond that
    // category's entries.
    if (!category || row < 0)
        return nullptr;
    auto it = mShortcutTable.find(category->text());
    if (it == mShortcutTable.end() || row >= int(it->size()))
        return nullptr;
    // The pointer leads into mShortcutTable, so writes through it change what SaveSettings hands
    // on.
    return &(*it)[size_t(row)];
}

void DialogPreferencesPageKeyboardShortcuts::SetCurrentShortcut(QString const& text)
{
    // The page is marked changed even when no entry is current.
    mChanged = true;
    if (ShortcutEntry* entry = CurrentEntry())
        (**entry)[2] = text;
}

void DialogPreferencesPageKeyboardShortcuts::on_keySequenceEdit_keySequenceChanged()
{
    KeySequenceEdit* edit = mpUi->keySequenceEdit;
    const QString s = edit->GetKeySequence();
    // Escape alone cancels and Enter or Return alone accepts. These tests come before the refusal
    // below, which catches the same keys inside longer sequences such as Ctrl+Return.
    if (s == key_name(Qt::Key_Escape)) {
        emit cancel();
        return;
    }
    if (s == key_name(Qt::Key_Enter) || s == key_name(Qt::Key_Return)) {
        // The dialog saves every page, this one included, and accepts.
        emit accept();
        return;
    }
    mpUi->labelShortcut->clear();
    ShortcutEntry* entry = CurrentEntry();
    // The row is read here because its shortcut cell is both the one restored on refusal and the
    // one written at the end.
    const int row = mpUi->tableWidgetShortcuts->currentRow();
    if (!entry)
        return;
    QTableWidgetItem* cell = mpUi->tableWidgetShortcuts->item(row, 1);
    const QString c = cell ? cell->text() : QString();
    // Element 3 marks menu actions, which may not take a lone modifier key.
    const bool menu = (*entry)->value(3) == QLatin1String("menu");
    // A substring test: any sequence whose text contains one of these key names is refused, and
    // the editor reverts to the cell's shortcut. Example: Ctrl+Tab contains Tab.
    for (Qt::Key refused : {Qt::Key_Enter, Qt::Key_Return, Qt::Key_Tab, Qt::Key_Escape})
        if (s.contains(key_name(refused))) {
            edit->SetKeySequence(c);
            mpUi->labelShortcut->setText(tr("Sorry, %1 can't be used as shortcut").arg(quoted(s)));
            return;
        }
    // Backspace alone clears an existing shortcut instead of being assigned. With no shortcut yet,
    // it is assigned like any other key.
    if (s.compare(key_name(Qt::Key_Backspace), Qt::CaseInsensitive) == 0 && !c.isEmpty()) {
        on_buttonDelete_pressed();
        return;
    }
    // Reloading the same text is no change, and it is not reported as a duplicate of itself.
    if (s == c)
        return;
    // An empty sequence restores the current shortcut; clearing goes through Delete or Backspace.
    if (s.isEmpty()) {
        edit->SetKeySequence(c);
        return;
    }
    static const QStringList lone{"Win", "Ctrl", "Alt", "Shift", "Cmd"};
    if (menu && lone.contains(s)) {
        mpUi->labelShortcut->setText(tr("Sorry, shortcut %1 can't be used for menu items").arg(quoted(s)));
        return;
    }
    // Every category is searched, so a shortcut belongs to at most one action in the whole table.
    // On a clash the editor keeps the refused text while the message shows.
    for (auto it = mShortcutTable.begin(); it != mShortcutTable.end(); ++it)
        for (ShortcutEntry const& other : *it)
            if (other->value(2) == s) {
                mpUi->labelShortcut->setText(
                    tr("Shortcut %1 is already used in action %2.").arg(quoted(s), quoted(other->value(1))));
                return;
            }
    // The cell and the entry are updated together, so the table view and mShortcutTable agree.
    if (cell)
        cell->setText(s);
    SetCurrentShortcut(s);
}

void DialogPreferencesPageKeyboardShortcuts::on_buttonDelete_pressed()
{
    const int row = mpUi->tableWidgetShortcuts->currentRow();
    if (!CurrentEntry())
        return;
    // The cell is cleared before the editor, so if the keySequenceChanged handler runs, the
    // editor's text equals the cell's and it stops.
    if (QTableWidgetItem* cell = mpUi->tableWidgetShortcuts->item(row, 1))
        cell->setText(QString());
    mpUi->keySequenceEdit->SetKeySequence(QString());
    SetCurrentShortcut(QString());
}

void DialogPreferencesPageKeyboardShortcuts::on_buttonResetCurrent_pressed()
{
    ShortcutEntry* entry = CurrentEntry();
    KeyboardManager* manager = GetKeyboardManager();
    if (!entry)
        return;
    // Without a manager the entry keeps its text, yet the page is still marked changed.
    if (manager)
        manager->ResetEntryToDefault(*entry);
    const QString text = (*entry)->value(2);
    // setItem replaces the row's old shortcut item, and the table deletes it.
    mpUi->tableWidgetShortcuts->setItem(mpUi->tableWidgetShortcuts->currentRow(), 1,
                                        new QTableWidgetItem(text));
    mpUi->keySequenceEdit->SetKeySequence(text);
    mChanged = true;
}

void DialogPreferencesPageKeyboardShortcuts::on_buttonResetShortcut_pressed()
{
    QMessageBox box(QMessageBox::Information, tr("Reset shortcuts"),
                    tr("All shortcuts will be set to the default values."),
                    QMessageBox::Ok | QMessageBox::Cancel, this);
    box.setDefaultButton(QMessageBox::Ok);
    // Any answer but Ok, closing the box included, leaves the shortcuts as they are.
    if (box.exec() != QMessageBox::Ok)
        return;
    if (KeyboardManager* manager = GetKeyboardManager())
        manager->ResetTableToDefaults(mShortcutTable);
    QListWidgetItem* item = mpUi->categories->currentItem();
    // Only the visible category is refilled; the others are read from mShortcutTable when they are
    // selected.
    FillTable(item ? item->text() : QString());
    mChanged = true;
}

void DialogPreferencesPageKeyboardShortcuts::FitFirstColumn()
{
    QTableWidget* table = mpUi->tableWidgetShortcuts;
    // Half the width less 10 pixels: a 570-pixel table gives a 280-pixel first column, and the
    // stretched second column takes the rest.
    table->setColumnWidth(0, (table->width() - 10) / 2);
}

void DialogPreferencesPageKeyboardShortcuts::resizeEvent(QResizeEvent* event)
{
    DialogPreferencesPageInterface::resizeEvent(event);
    // Refits on every resize, as showEvent does when the page appears.
    FitFirstColumn();
}

void DialogPreferencesPageKeyboardShortcuts::showEvent(QShowEvent* event)
{
    DialogPreferencesPageInterface::showEvent(event);
    FitFirstColumn();
}
