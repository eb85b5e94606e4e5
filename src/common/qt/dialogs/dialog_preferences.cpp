/*
 * Builds the preferences dialog from pages kept in a stacked widget beside a list of matching
 * icons, where the list's current row picks the page shown. SetPainter hands the painter to every
 * page, and the pages load their settings on the GUI thread once the painter runs its queued step.
 * exec resets every page, and OK saves them all through SaveAllAndAccept. A DPI callback rescales
 * the window, the icons and the list spacing when the effective DPI changes.
 */
#include "common/qt/dialogs/dialog_preferences.h"

#include "common/painter/base/functor_call.h"
#include "common/painter/core/painter_qt_interface.h"
#include "common/qt/app/dpi_manager.h"
#include "common/qt/dialogs/dialog_preferences_page_general.h"
#include "common/qt/dialogs/dialog_preferences_page_interface.h"
#include "common/qt/keyboard/dialog_preferences_page_keyboard_shortcuts.h"
#include "common/qt/widgets/list_widget_one_column.h"
#include "common/qt/widgets/message_helpers.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QThread>
#include <QVBoxLayout>
#include <cmath>
#include <exception>

namespace {

DialogPreferencesPageInterface* page_at(QStackedWidget* pages, int index)
{
    // Null when the index is out of range or the widget there is not a preferences page.
    return qobject_cast<DialogPreferencesPageInterface*>(pages->widget(index));
}

// round(current x v / previous) in single precision, halves away from zero.
int scale_length(int v, int previous, int current, bool spacing)
{
    // Zero, negative lengths other than spacing, and a non-positive previous DPI come back
    // unchanged.
    if (v == 0 || (!spacing && v < 0) || previous <= 0)
        return v;
    const int r = int(std::round(float(current) * float(v) / float(previous)));
    if (v > 0)
        return r < 1 ? 1 : r;
    return r > -1 ? -1 : r;
}

} // namespace

DialogPreferences::DialogPreferences(QWidget* parent)
    : QDialog(parent)
{
    setObjectName("DialogPreferences");
    setWindowTitle(tr("Preferences"));
    resize(526, 510);
    setMinimumSize(500, 400);
    setMaximumSize(10000, 10000);
    auto* layout = new QVBoxLayout(this);
    layout->setObjectName("verticalLayout");
    layout->setSpacing(6);
    auto* widget = new QWidget(this);
    widget->setObjectName("widget");
    auto* row = new QHBoxLayout(widget);
    row->setObjectName("horizontalLayout");
    mpContents = new ListWidgetOneColumn(widget);
    mpContents->setObjectName("contents");
    mpContents->setViewMode(QListView::IconMode);
    mpContents->setMovement(QListView::Static);
    mpContents->setResizeMode(QListView::Adjust);
    mpContents->setLayoutMode(QListView::SinglePass);
    mpContents->setSpacing(10);
    mpContents->setIconSize(QSize(48, 48));
    mpContents->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    mpContents->setSortingEnabled(false);
    mpPages = new QStackedWidget(widget);
    mpPages->setObjectName("pages");
    mpPages->setFocusPolicy(Qt::NoFocus);
    row->addWidget(mpContents);
    row->addWidget(mpPages);
    mpButtonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Horizontal, this);
    mpButtonBox->setObjectName("buttonBox");
    mpButtonBox->setFocusPolicy(Qt::StrongFocus);
    layout->addWidget(widget);
    layout->addWidget(mpButtonBox);
    // Connects on_contents_currentRowChanged and on_buttonBox_clicked through the object names
    // "contents" and "buttonBox" set above. The button box's accepted and rejected signals stay
    // unconnected, so OK and Cancel go through on_buttonBox_clicked.
    QMetaObject::connectSlotsByName(this);
    setTabOrder(mpContents, mpButtonBox);
    setTabOrder(mpButtonBox, mpContents);

    // Both lists start empty, so position 4 appends at index 0 and position 7 then appends at
    // index 1; this is why the keyboard page is looked up at index 1 below.
    AddPage(4, new DialogPreferencesPageGeneral(this), QIcon(":/icons/preferences/general.png"), tr("General"));
    AddPage(7, new DialogPreferencesPageKeyboardShortcuts(this), QIcon(":/icons/preferences/keyboard_shortcuts.png"),
            tr("Keyboard"));
    if (DialogPreferencesPageInterface* keyboard = page_at(mpPages, 1)) {
        // Enter on the keyboard page closes the dialog the way OK does, every page saved once.
        connect(keyboard, SIGNAL(accept()), this, SLOT(SaveAllAndAccept()));
        connect(keyboard, SIGNAL(cancel()), this, SLOT(reject()));
    }
    setMinimumHeight(600);
    // Selecting row 0 emits currentRowChanged, which shows the first page.
    mpContents->setCurrentRow(0);

    // The callback may outlive the dialog; the guarded pointer turns it into a no-op once the
    // dialog is gone.
    QPointer<DialogPreferences> self(this);
    DpiManager::Instance().AddCallback(
        thread(),
        [self](int previous, int) {
            if (self)
                self->OnDpiChanged(previous);
        },
        true, this);
}

DialogPreferences::~DialogPreferences() = default;

void DialogPreferences::OnDpiChanged(int previousDpi)
{
    const int current = DpiManager::Instance().GetEffectiveDpi();
    auto s = [&](int v) { return scale_length(v, previousDpi, current, false); };
    // The minimum is scaled before the resize because resize clamps to the minimum: when the DPI
    // falls, the old minimum would block the shrink.
    setMinimumSize(s(minimumWidth()), s(minimumHeight()));
    resize(s(width()), s(height()));
    const QSize icon = mpContents->iconSize();
    mpContents->setIconSize(QSize(s(icon.width()), s(icon.height())));
    mpContents->setSpacing(scale_length(mpContents->spacing(), previousDpi, current, true));
    mpContents->UpdateSizeForDpi(previousDpi);
}

void DialogPreferences::AddPage(int position, DialogPreferencesPageInterface* page, QIcon const& icon,
                                QString const& text)
{
    auto* item = new QListWidgetItem(icon, text);
    item->setSizeHint(QSize(64, 70));
    mpContents->insertItem(position, item);
    mpPages->insertWidget(position, page);
}

void DialogPreferences::SetPainter(PainterQtInterface* painter)
{
    mpPainter = painter;
    // Pages get the painter even when it is null; only the loading step is skipped then.
    for (int i = 0; i < mpPages->count(); ++i)
        if (DialogPreferencesPageInterface* page = page_at(mpPages, i))
            page->mpPainter = painter;
    if (!painter)
        return;
    QPointer<DialogPreferences> self(this);
    QThread* gui = QCoreApplication::instance()->thread();
    painter->AddBeforeMainLoopEvent(
        [self, gui] {
            // The page widgets belong to the application's thread, so the load is run there rather
            // than inside the painter's step.
            exec_in_thread(
                gui,
                [self] {
                    if (self)
                        self->LoadAllPages();
                },
                true, "");
        },
        true);
}

void DialogPreferences::LoadAllPages()
{
    for (int i = 0; i < mpPages->count(); ++i)
        if (DialogPreferencesPageInterface* page = page_at(mpPages, i))
            page->LoadSettings();
}

int DialogPreferences::exec()
{
    for (int i = 0; i < mpPages->count(); ++i)
        if (DialogPreferencesPageInterface* page = page_at(mpPages, i))
            page->ResetSettings();
    return QDialog::exec();
}

void DialogPreferences::on_contents_currentRowChanged(int row)
{
    mpPages->setCurrentIndex(row);
}

void DialogPreferences::on_buttonBox_clicked(QAbstractButton* button)
{
    if (button == mpButtonBox->button(QDialogButtonBox::Ok))
        SaveAllAndAccept();
    else if (button == mpButtonBox->button(QDialogButtonBox::Cancel))
        reject();
}

void DialogPreferences::SaveAllAndAccept()
{
    try {
        for (int i = 0; i < mpPages->count(); ++i)
            if (DialogPreferencesPageInterface* page = page_at(mpPages, i))
                page->SaveSettings();
    } catch (std::exception const& e) {
        // Pages saved before the failing one stay saved; later pages are not saved.
        show_error(exception_message(e));
        return;
    }
    accept();
}
