/*
 * Checks DialogPreferences and its General and Keyboard pages against a private settings store
 * that is cleared before each test. Memory figures come from a provider installed in init and
 * cleared in cleanup, so the real machine is never read. RecordingPage logs every load and save in
 * call order. The "general" helpers reach the store's root group the way the program does. Closer
 * rejects a still-open dialog when an answer lambda returns, so exec always ends. The tests cover
 * the page list and DPI-scaled sizes, loading deferred to the painter's queued step, leaving
 * without OK, saving on OK or Enter, a shortcut file that cannot be written, the DPI slider steps,
 * general settings round trips with clamping, and the memory budget slider.
 */
#include "common/painter/app/data_locations.h"
#include "common/painter/app/settings.h"
#include "common/qt/app/dpi_manager.h"
#include "common/qt/dialogs/dialog_preferences.h"
#include "common/qt/dialogs/dialog_preferences_page_general.h"
#include "common/qt/dialogs/dialog_preferences_page_interface.h"
#include "common/qt/dialogs/modal_answer.h"
#include "common/qt/keyboard/dialog_preferences_page_keyboard_shortcuts.h"
#include "common/qt/keyboard/key_sequence_edit.h"
#include "common/qt/keyboard/keyboard_action_interface.h"
#include "common/qt/keyboard/keyboard_manager.h"
#include "common/qt/widgets/list_widget_one_column.h"
#include "common/qt/widgets/q_slider_click_n_go.h"
#include "support/fake_painter.h"
#include "support/menu_window.h"
#include "support/private_settings.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

namespace
{

// Notes each load and save in a shared log.
class RecordingPage : public DialogPreferencesPageInterface
{
public:
    // The log is not owned; it must outlive the page, which the dialog takes over once added.
    RecordingPage(QString name, QStringList* log)
        : mName(std::move(name))
        , mpLog(log)
    {}
    void LoadSettings() override { *mpLog << mName + " load"; }
    void SaveSettings() override { *mpLog << mName + " save"; }
    QString mName;
    QStringList* mpLog;
};

// Memory figures and the stored budget are counted in bytes, in units of 2^20.
constexpr quint64 kMB = 1048576;

// "general" is the root group of the store: reach it the way the program does.
QVariant general_value(QString const& key)
{
    // A new Settings object is made on each call, so the group applies only to that object and no
    // other code sees it.
    Settings settings;
    settings.beginGroup("general");
    return settings.value(key);
}
void set_general_value(QString const& key, QVariant const& value)
{
    Settings settings;
    settings.beginGroup("general");
    settings.setValue(key, value);
}
bool general_contains(QString const& key)
{
    Settings settings;
    settings.beginGroup("general");
    return settings.contains(key);
}
void remove_general_value(QString const& key)
{
    Settings settings;
    settings.beginGroup("general");
    settings.remove(key);
}

// The value is stored as the string "0" or "1", and toBool reads "0" as false.
bool stored_show_new_artwork()
{
    return general_value("show_new_artwork").toBool();
}

// Closes the dialog when an answer ended early on a failed check.
struct Closer
{
    QDialog& dialog;
    // Runs when an answer lambda returns, including early returns after a failed check, so the
    // modal loop ends instead of hanging.
    ~Closer()
    {
        if (dialog.isVisible())
            dialog.reject();
    }
};

} // namespace

class TestDialogPreferences : public QObject
{
    Q_OBJECT

    QTemporaryDir mDir;

    // The first child of that type is returned, or null if the dialog has none.
    static DialogPreferencesPageGeneral* General(DialogPreferences& dialog)
    {
        return dialog.findChild<DialogPreferencesPageGeneral*>();
    }
    static DialogPreferencesPageKeyboardShortcuts* Keyboard(DialogPreferences& dialog)
    {
        return dialog.findChild<DialogPreferencesPageKeyboardShortcuts*>();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(mDir.isValid());
        QVERIFY(use_private_settings(mDir.path()));
    }
    void init()
    {
        // Clearing the store makes each test start from the defaults.
        Settings().clear();
        // Every test sees 1000 MB in total with 500 MB available unless it installs its own
        // figures.
        DialogPreferencesPageGeneral::SetMemoryProvider([] {
            return DialogPreferencesPageGeneral::MemoryFigures{1000 * kMB, 500 * kMB};
        });
    }
    void cleanup() { DialogPreferencesPageGeneral::SetMemoryProvider({}); }

    void freshDialog()
    {
        DialogPreferences dialog;
        QCOMPARE(dialog.windowTitle(), QString("Preferences"));
        QCOMPARE(dialog.GetContents()->count(), 2);
        QCOMPARE(dialog.GetContents()->item(0)->text(), QString("General"));
        QCOMPARE(dialog.GetContents()->item(1)->text(), QString("Keyboard"));
        QCOMPARE(dialog.GetPages()->count(), 2);
        QCOMPARE(dialog.GetPages()->widget(0), General(dialog));
        QCOMPARE(dialog.GetPages()->widget(1), Keyboard(dialog));
        QCOMPARE(dialog.GetPages()->currentIndex(), 0);
        dialog.GetContents()->setCurrentRow(1);
        QCOMPARE(dialog.GetPages()->currentIndex(), 1);
        QStringList log;
        // Position 9 is past the end, so the page is appended as the third row.
        dialog.AddPage(9, new RecordingPage("x", &log), QIcon(), "X");
        QCOMPARE(dialog.GetContents()->item(2)->text(), QString("X"));
        QCOMPARE(dialog.GetPages()->count(), 3);
        // At the default multiplier of 1.0 the minimum size is the unscaled 500 by 600.
        QCOMPARE(dialog.minimumSize(), QSize(500, 600));
    }

    void sizesFollowTheDpi_data()
    {
        QTest::addColumn<float>("multiplier");
        QTest::addColumn<QSize>("minimum");
        QTest::addColumn<int>("icon");
        QTest::addColumn<int>("spacing");
        QTest::addColumn<QSize>("item");
        QTest::newRow("96") << 1.0f << QSize(500, 600) << 48 << 10 << QSize(64, 70);
        // At 1.5 every design size grows by half: 500 by 600 becomes 750 by 900, the icon 48
        // becomes 72, spacing 10 becomes 15.
        QTest::newRow("144") << 1.5f << QSize(750, 900) << 72 << 15 << QSize(96, 105);
    }
    void sizesFollowTheDpi()
    {
        QFETCH(float, multiplier);
        QFETCH(QSize, minimum);
        QFETCH(int, icon);
        QFETCH(int, spacing);
        QFETCH(QSize, item);
        DpiManager::Instance().SetDpiMultiplier(multiplier);
        DialogPreferences dialog;
        QCOMPARE(dialog.minimumSize(), minimum);
        QCOMPARE(dialog.GetContents()->iconSize(), QSize(icon, icon));
        QCOMPARE(dialog.GetContents()->spacing(), spacing);
        // The cell is the scaled design size, grown where a page's name needs more in the font.
        QListWidget* contents = dialog.GetContents();
        const QSize cell = contents->item(0)->sizeHint();
        QVERIFY(cell.width() >= item.width() && cell.height() >= item.height());
        for (int i = 0; i < contents->count(); ++i)
            QVERIFY(contents->fontMetrics().horizontalAdvance(contents->item(i)->text()) <= cell.width());
        // DpiManager is a shared instance, so the multiplier is put back for later tests.
        DpiManager::Instance().SetDpiMultiplier(1.0f);
    }

    // The pages load once the painter ran the queued step, in the GUI thread.
    void pagesLoadAfterThePainterRan()
    {
        FakePainter painter;
        DialogPreferences dialog;
        QStringList log;
        dialog.AddPage(2, new RecordingPage("r", &log), QIcon(), "R");
        // The painter is handed to the pages at once, but loading is queued in the painter's
        // before-main-loop events, not posted to Qt's event loop.
        dialog.SetPainter(&painter);
        // Processing Qt events alone does not load anything.
        QCoreApplication::processEvents();
        QVERIFY(log.isEmpty());
        QCOMPARE(qobject_cast<DialogPreferencesPageInterface*>(dialog.GetPages()->widget(2))->mpPainter,
                 static_cast<PainterQtInterface*>(&painter));
        painter.mBeforeMainLoopEvents.Process();
        // The load can arrive through the event loop after the queued step runs, so the comparison
        // retries until it shows up.
        QTRY_COMPARE(log, QStringList{"r load"});
    }

    void closingWithoutOkLeavesTheStore_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("Cancel") << "cancel";
        QTest::newRow("Escape") << "escape";
        QTest::newRow("close") << "close";
    }
    void closingWithoutOkLeavesTheStore()
    {
        QFETCH(QString, how);
        set_general_value("show_new_artwork", "0");
        DialogPreferences dialog;
        // The answer runs inside exec, once the dialog itself is the modal widget.
        answer_next_modal([&](QWidget* modal) {
            Closer closer{dialog};
            QCOMPARE(modal, static_cast<QWidget*>(&dialog));
            QVERIFY(!General(dialog)->mpShowNewArtwork->isChecked());
            General(dialog)->mpShowNewArtwork->setChecked(true);
            if (how == "cancel")
                dialog.GetButtonBox()->button(QDialogButtonBox::Cancel)->click();
            else if (how == "escape")
                QTest::keyClick(&dialog, Qt::Key_Escape);
            else
                dialog.close();
        });
        QCOMPARE(dialog.exec(), int(QDialog::Rejected));
        QVERIFY(!stored_show_new_artwork());
        // Reopening shows the stored value again.
        answer_next_modal([&](QWidget*) {
            Closer closer{dialog};
            QVERIFY(!General(dialog)->mpShowNewArtwork->isChecked());
            dialog.reject();
        });
        dialog.exec();
    }

    // OK and Enter on the keyboard page take the same path: every page saved once, in page order.
    void okAndEnterSaveEveryPageOnce_data()
    {
        QTest::addColumn<int>("key");
        // A key of 0 means pressing the OK button instead of a key.
        QTest::newRow("OK button") << 0;
        QTest::newRow("Return on the keyboard page") << int(Qt::Key_Return);
        QTest::newRow("Enter on the keyboard page") << int(Qt::Key_Enter);
    }
    void okAndEnterSaveEveryPageOnce()
    {
        QFETCH(int, key);
        MenuWindow menus;
        FakePainter painter;
        KeyboardManager manager(&painter);
        DialogPreferences dialog;
        Keyboard(dialog)->SetKeyboardManager(&manager);
        QStringList log;
        dialog.AddPage(0, new RecordingPage("first", &log), QIcon(), "First");
        // "first" goes to the front and "last" is appended, so saves are logged in that page
        // order.
        dialog.AddPage(9, new RecordingPage("last", &log), QIcon(), "Last");
        QSignalSpy accepted(&dialog, SIGNAL(accepted()));
        answer_next_modal([&](QWidget*) {
            Closer closer{dialog};
            General(dialog)->mpShowNewArtwork->setChecked(false);
            // With "first" inserted at row 0, General is row 1 and Keyboard is row 2.
            dialog.GetContents()->setCurrentRow(2);
            DialogPreferencesPageKeyboardShortcuts* keyboard = Keyboard(dialog);
            keyboard->mpUi->tableWidgetShortcuts->setCurrentCell(1, 0); // File > Preferences
            QTest::keyClick(keyboard->mpUi->keySequenceEdit, Qt::Key_F8, Qt::MetaModifier);
            if (key)
                QTest::keyClick(keyboard->mpUi->keySequenceEdit, Qt::Key(key));
            else
                dialog.GetButtonBox()->button(QDialogButtonBox::Ok)->click();
        });
        // Return or Enter in the key sequence edit accepts the dialog rather than becoming the
        // shortcut, since the stored shortcut stays Meta+F8.
        QCOMPARE(dialog.exec(), int(QDialog::Accepted));
        QCOMPARE(accepted.count(), 1);
        QCOMPARE(log, (QStringList{"first save", "last save"}));
        QVERIFY(!stored_show_new_artwork());
        QCOMPARE(manager.GetAction("menuFile_preferences")->mShortcut, QString("Meta+F8"));
    }

    void okReportsAShortcutSetThatCannotBeWritten()
    {
        MenuWindow menus;
        FakePainter painter;
        KeyboardManager manager(&painter);
        DialogPreferences dialog;
        Keyboard(dialog)->SetKeyboardManager(&manager);
        // A plain file named Keyboard takes the folder's place, so writing keyboard_active.xml
        // fails.
        QDir(data_location() + "/Keyboard").removeRecursively();
        QDir().mkpath(data_location());
        {
            QFile blocker(data_location() + "/Keyboard");
            QVERIFY(blocker.open(QIODevice::WriteOnly));
        }
        QString error;
        // The hook captures the message box text so its content can be checked afterwards.
        set_message_box_hook([&](QMessageBox& box) { error = box.text(); });
        answer_next_modal([&](QWidget*) {
            Closer closer{dialog};
            // With no extra pages, row 1 is the keyboard page.
            dialog.GetContents()->setCurrentRow(1);
            QTest::keyClick(Keyboard(dialog)->mpUi->keySequenceEdit, Qt::Key_F9);
            dialog.GetButtonBox()->button(QDialogButtonBox::Ok)->click();
            // A failed shortcut save keeps the dialog open, so it is rejected by hand.
            QVERIFY(dialog.isVisible()); // not accepted
            dialog.reject();
        });
        QCOMPARE(dialog.exec(), int(QDialog::Rejected));
        // The hook and the blocking file are both removed so later tests are not affected.
        set_message_box_hook({});
        QVERIFY2(error.contains("keyboard_active.xml"), qPrintable(error));
        QFile::remove(data_location() + "/Keyboard");
    }

    // Slider position p shows 90 + 10p percent. A multiplier is placed on the nearest step (1.04
    // gives 1, 1.06 gives 2), and anything outside 90% to 200% takes the end step, 0 or 11.
    void scalePositions_data()
    {
        QTest::addColumn<float>("multiplier");
        QTest::addColumn<int>("position");
        QTest::addColumn<QString>("label");
        QTest::newRow("1.0") << 1.0f << 1 << "100%";
        QTest::newRow("0.9") << 0.9f << 0 << "90%";
        QTest::newRow("0.5") << 0.5f << 0 << "90%";
        QTest::newRow("3.0") << 3.0f << 11 << "200%";
        QTest::newRow("1.04") << 1.04f << 1 << "100%";
        QTest::newRow("1.06") << 1.06f << 2 << "110%";
        QTest::newRow("1.7") << 1.7f << 8 << "170%";
    }
    void scalePositions()
    {
        QFETCH(float, multiplier);
        QFETCH(int, position);
        QFETCH(QString, label);
        const float before = DpiManager::Instance().GetDpiMultiplier();
        DpiManager::Instance().SetDpiMultiplier(multiplier);
        DialogPreferencesPageGeneral page;
        page.LoadSettings();
        QCOMPARE(page.mpSliderDpi->value(), position);
        QCOMPARE(page.mpLabelDpiVal->text(), label);
        DpiManager::Instance().SetDpiMultiplier(before);
    }

    void anEqualMultiplierNotifiesNobody()
    {
        DpiManager::Instance().SetDpiMultiplier(1.0f);
        // With no stored multiplier and the slider left at 100%, saving must neither signal nor
        // write the key.
        remove_general_value("dpi_multiplier");
        DialogPreferencesPageGeneral page;
        page.LoadSettings();
        QSignalSpy changed(&DpiManager::Instance(), SIGNAL(DpiChanged(int)));
        page.SaveSettings();
        QCOMPARE(changed.count(), 0);
        QVERIFY(!general_contains("dpi_multiplier"));
        // Position 2 is 110%, so saving changes the multiplier to 1.1 and signals once.
        page.mpSliderDpi->setValue(2);
        page.SaveSettings();
        QCOMPARE(changed.count(), 1);
        QCOMPARE(DpiManager::Instance().GetDpiMultiplier(), 1.1f);
        DpiManager::Instance().SetDpiMultiplier(1.0f);
    }

    void generalRoundTrip()
    {
        set_general_value("show_new_artwork", "0");
        // 150 is beyond the spin box range and loads as 100.
        Settings().setValue("guidelines/horizontal", 150);
        DialogPreferencesPageGeneral page;
        page.LoadSettings();
        QVERIFY(!page.mpShowNewArtwork->isChecked());
        // The store was cleared, so JPEG quality shows its default of 99.
        QCOMPARE(page.mpSliderJpegQuality->value(), 99);
        QCOMPARE(page.mpSpinboxHorizontalLines->value(), 100);
        // A value past int takes the nearer bound, not its low 32 bits (50 and 3).
        set_general_value("jpeg_quality", "4294967346");
        Settings().setValue("guidelines/vertical", "-4294967293");
        page.LoadSettings();
        QCOMPARE(page.mpSliderJpegQuality->value(), page.mpSliderJpegQuality->maximum());
        QCOMPARE(page.mpSpinboxVerticalLines->value(), page.mpSpinboxVerticalLines->minimum());
        page.mpShowNewArtwork->setChecked(true);
        // The slider and spin box for JPEG quality follow each other in both directions.
        page.mpSliderJpegQuality->setValue(50);
        QCOMPARE(page.mpSpinboxJpegQuality->value(), 50);
        page.mpSpinboxJpegQuality->setValue(75);
        QCOMPARE(page.mpSliderJpegQuality->value(), 75);
        page.SaveSettings();
        // The tick is saved as the string "1", the same form stored_show_new_artwork reads.
        QCOMPARE(general_value("show_new_artwork").toString(), QString("1"));
        QCOMPARE(general_value("jpeg_quality").toInt(), 75);
        // The horizontal lines value is written back as the clamped 100, even though it was not
        // edited.
        QCOMPARE(Settings().value("guidelines/horizontal").toInt(), 100);
    }

    // The slider is the budget as a percentage of the total, kept within 10 to 80. 100 of 1000 MB
    // is 10, 50 MB is raised to 10, and 950 MB is lowered to 80. 200 MB out of 150 available turns
    // the label red. 5120 of 16384 MB is 31.25%, which gives 31.
    void memoryBudget_data()
    {
        QTest::addColumn<quint64>("total");
        QTest::addColumn<quint64>("available");
        QTest::addColumn<quint64>("stored");
        QTest::addColumn<int>("position");
        QTest::addColumn<quint64>("saved");
        QTest::addColumn<bool>("red");
        QTest::newRow("10 %") << 1000 * kMB << 500 * kMB << 100 * kMB << 10 << quint64(104857600) << false;
        QTest::newRow("5 % raised") << 1000 * kMB << 500 * kMB << 50 * kMB << 10 << quint64(104857600)
                                    << false;
        QTest::newRow("95 % lowered")
            << 1000 * kMB << 900 * kMB << 950 * kMB << 80 << quint64(838860800) << false;
        QTest::newRow("above available")
            << 1000 * kMB << 150 * kMB << 200 * kMB << 20 << quint64(209715200) << true;
        // 64-bit figures: a budget of 4 GiB or more reads back whole.
        QTest::newRow("5 GiB of 16 GiB") << 16384 * kMB << 8192 * kMB << 5120 * kMB << 31
                                         << quint64(float(16384 * kMB) * 0.01f * 31.0f) << false;
        // A total of 0 is never divided by.
        QTest::newRow("no total") << quint64(0) << quint64(0) << 100 * kMB << 10 << quint64(0) << false;
    }
    void memoryBudget()
    {
        QFETCH(quint64, total);
        QFETCH(quint64, available);
        QFETCH(quint64, stored);
        QFETCH(int, position);
        QFETCH(quint64, saved);
        QFETCH(bool, red);
        // Figures are captured by value because the provider outlives this call until cleanup
        // resets it.
        DialogPreferencesPageGeneral::SetMemoryProvider([=] {
            return DialogPreferencesPageGeneral::MemoryFigures{total, available};
        });
        // The budget is stored as a 64-bit number, so values of 4 GiB or more keep every bit.
        Settings().setValue("animation/memory", qulonglong(stored));
        DialogPreferencesPageGeneral page;
        page.LoadSettings();
        QCOMPARE(page.mpSliderMemory->value(), position);
        QCOMPARE(page.mpLabelRamTotal->text(), QString("%1 MB").arg(total / kMB));
        QCOMPARE(page.mpLabelRamUsed->styleSheet(), red ? QString("color: red;") : QString());
        page.SaveSettings();
        // The saved budget is total × 0.01 × position: 1000 MB at 10 gives 104857600 bytes, and a
        // total of 0 gives 0.
        QCOMPARE(Settings().value("animation/memory").toULongLong(), saved);
        if (red) {
            // At 10% a 100 MB budget fits the 150 MB available, so the red colour goes away.
            page.mpSliderMemory->setValue(10);
            QCOMPARE(page.mpLabelRamUsed->styleSheet(), QString());
            QCOMPARE(page.mpLabelRamUsed->text(), QString("100 MB"));
        }
    }
};

QTEST_MAIN(TestDialogPreferences)
#include "test_dialog_preferences.moc"
