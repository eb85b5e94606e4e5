/*
 * Tests the keyboard shortcuts preferences page against a real KeyboardManager built over a fake
 * painter, with settings redirected into a temporary directory. Before each test, init() wipes the
 * saved keyboard data so the defaults load, then builds a fresh menu window, painter, manager and
 * page, and cleanup() destroys them in reverse order. The helpers reach into the page's generated
 * form to pick a category and row, send key clicks to the key sequence editor, and read the status
 * label and the shortcut column. The tests cover refused and clashing keys, the change flag,
 * Backspace, Delete and reset, the accept and cancel signals, and whether edits reach the manager
 * only through SaveSettings.
 */
#include "common/painter/app/data_locations.h"
#include "common/qt/app/dpi_manager.h"
#include "common/qt/dialogs/modal_answer.h"
#include "common/qt/keyboard/dialog_preferences_page_keyboard_shortcuts.h"
#include "common/qt/keyboard/key_sequence_edit.h"
#include "common/qt/keyboard/keyboard_action_interface.h"
#include "common/qt/keyboard/keyboard_manager.h"
#include "common/qt/widgets/list_widget_one_column.h"
#include "support/fake_painter.h"
#include "support/menu_window.h"
#include "support/private_settings.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

class TestKeyboardShortcutsPage : public QObject
{
    Q_OBJECT

    QTemporaryDir mDir;
    std::unique_ptr<MenuWindow> mMenus;
    std::unique_ptr<FakePainter> mPainter;
    std::unique_ptr<KeyboardManager> mManager;
    std::unique_ptr<DialogPreferencesPageKeyboardShortcuts> mPage;

    // Returns the page's generated form through its private pointer, so it is valid only between
    // init() and cleanup().
    Ui_DialogPreferencesPageKeyboardShortcuts& Ui() { return *mPage->mpUi; }
    QString Message() { return Ui().labelShortcut->text(); }
    // Column 1 holds the shortcut text and column 0 the action name ("Open" in File row 0). The
    // item must exist for that row.
    QString Cell(int row) { return Ui().tableWidgetShortcuts->item(row, 1)->text(); }

    // Shows a category (by name) and selects a row.
    void Select(QString const& category, int row)
    {
        // A name missing from mCategories makes indexOf return -1.
        Ui().categories->setCurrentRow(mPage->mCategories.indexOf(category));
        Ui().tableWidgetShortcuts->setCurrentCell(row, 0);
    }
    void Capture(int key, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        // Sends a press and release to the editor, where shortcuts are captured. The int key is
        // cast back to Qt::Key so data-driven rows can carry it as a plain int.
        QTest::keyClick(Ui().keySequenceEdit, Qt::Key(key), mods);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(mDir.isValid());
        // Settings must point at the temporary directory before any page or manager exists, so a
        // false result fails the whole run.
        QVERIFY(use_private_settings(mDir.path()));
    }
    void init()
    {
        // Deletes any keyboard_active.xml left by an earlier SaveSettings (see
        // cancelDiscardsOkAppliesOnce), so the manager starts from its defaults.
        QDir(data_location() + "/Keyboard").removeRecursively();
        mMenus = std::make_unique<MenuWindow>();
        mPainter = std::make_unique<FakePainter>();
        mManager = std::make_unique<KeyboardManager>(mPainter.get());
        mPage = std::make_unique<DialogPreferencesPageKeyboardShortcuts>();
        mPage->SetKeyboardManager(mManager.get());
        mPage->resize(600, 480);
        mPage->show();
        // Waits until the page is on screen so that key clicks reach a visible editor.
        QVERIFY(QTest::qWaitForWindowExposed(mPage.get()));
        // Loads the page from the manager. The tests expect the first category to be selected
        // afterwards and mChanged to be false.
        mPage->ResetSettings();
    }
    void cleanup()
    {
        // Reverse order of creation: the page was given the manager, and the manager was built
        // with the painter.
        mPage.reset();
        mManager.reset();
        mPainter.reset();
        mMenus.reset();
    }

    void reloadShowsTheFirstCategory()
    {
        QCOMPARE(mPage->mCategories, (QStringList{"File", "Edit", "Tools", "Timeline"}));
        QCOMPARE(Ui().categories->count(), 4);
        QCOMPARE(Ui().categories->currentRow(), 0);
        // File has two rows: Open (Ctrl+O) and, in row 1, menuFile_preferences (Ctrl+,).
        QCOMPARE(Ui().tableWidgetShortcuts->rowCount(), 2);
        QCOMPARE(Ui().tableWidgetShortcuts->item(0, 0)->text(), QString("Open"));
        QCOMPARE(Ui().keySequenceEdit->GetKeySequence(), QString("Ctrl+O"));
        QVERIFY(!mPage->mChanged);
    }

    void refusals_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("mods");
        QTest::addColumn<QString>("text");
        // The modifiers travel as int. The text column is the spelling that the refusal message
        // quotes.
        QTest::newRow("Ctrl+Tab") << int(Qt::Key_Tab) << int(Qt::ControlModifier) << "Ctrl+Tab";
        QTest::newRow("Shift+Enter") << int(Qt::Key_Enter) << int(Qt::ShiftModifier) << "Shift+Enter";
        QTest::newRow("Alt+Return") << int(Qt::Key_Return) << int(Qt::AltModifier) << "Alt+Return";
    }
    void refusals()
    {
        QFETCH(int, key);
        QFETCH(int, mods);
        QFETCH(QString, text);
        Select("File", 0);
        Capture(key, Qt::KeyboardModifiers(mods));
        QCOMPARE(Message(), "Sorry, \"" + text + "\" can't be used as shortcut");
        // A refused key leaves the editor, the cell and mChanged as they were.
        QCOMPARE(Ui().keySequenceEdit->GetKeySequence(), QString("Ctrl+O"));
        QCOMPARE(Cell(0), QString("Ctrl+O"));
        QVERIFY(!mPage->mChanged);
    }

    void clashNamesTheOwner()
    {
        Select("File", 0);
        Capture(Qt::Key_Z, Qt::ControlModifier);
        // The message names the action that owns the key. The cell keeps its old value.
        QCOMPARE(Message(), QString("Shortcut \"Ctrl+Z\" is already used in action \"Undo\"."));
        QCOMPARE(Cell(0), QString("Ctrl+O"));
        QVERIFY(!mPage->mChanged);
        // The next capture clears the message; the row's own shortcut changes nothing.
        Capture(Qt::Key_O, Qt::ControlModifier);
        QCOMPARE(Message(), QString());
        QVERIFY(!mPage->mChanged);
        Capture(Qt::Key_F8, Qt::MetaModifier);
        // The Meta modifier is shown as "Win+F8" in the table but stored as "Meta+F8" (see
        // cancelDiscardsOkAppliesOnce).
        QCOMPARE(Cell(0), QString("Win+F8"));
        QVERIFY(mPage->mChanged);
    }

    void lonelyModifierForMenuCommandsOnly()
    {
        Select("File", 0);
        Capture(Qt::Key_Control);
        // A bare modifier is refused on menu rows. Tools row 0 is a widget action, so the same key
        // is accepted there.
        QCOMPARE(Message(), QString("Sorry, shortcut \"Ctrl\" can't be used for menu items"));
        QCOMPARE(Cell(0), QString("Ctrl+O"));
        Select("Tools", 0); // move_canvas, a widget action
        Capture(Qt::Key_Control);
        QCOMPARE(Message(), QString());
        QCOMPARE(Cell(0), QString("Ctrl"));
    }

    void backspace()
    {
        // On a row with a shortcut Backspace deletes it...
        Select("File", 0);
        Capture(Qt::Key_Backspace);
        QCOMPARE(Cell(0), QString());
        // Backspace clears the cell and the editor and sets mChanged.
        QCOMPARE(Ui().keySequenceEdit->GetKeySequence(), QString());
        QVERIFY(mPage->mChanged);
        // ...on a row without one it becomes the shortcut.
        Select("Tools", 0);
        QCOMPARE(Cell(0), QString());
        Capture(Qt::Key_Backspace);
        // The same key becomes the shortcut when the row is already empty.
        QCOMPARE(Cell(0), QString("Backspace"));
    }

    void escapeAndEnterAskTheDialog()
    {
        // The string-based SIGNAL form requires the page to declare accept() and cancel() as
        // signals.
        QSignalSpy accept(mPage.get(), SIGNAL(accept()));
        QSignalSpy cancel(mPage.get(), SIGNAL(cancel()));
        Capture(Qt::Key_Escape);
        QCOMPARE(cancel.count(), 1);
        Capture(Qt::Key_Return);
        Capture(Qt::Key_Enter);
        // Return and Enter each emit accept, so the spy counts two after one Escape emitted
        // cancel.
        QCOMPARE(accept.count(), 2);
        // The page leaves saving to the dialog's OK path.
        QVERIFY(!QFileInfo::exists(data_location() + "/Keyboard/keyboard_active.xml"));
    }

    void deleteAndReset()
    {
        Select("Timeline", 0);
        QCOMPARE(Cell(0), QString("Space"));
        // Delete clears the cell. Reset current then restores that row's default in both the table
        // and the editor.
        Ui().buttonDelete->click();
        QCOMPARE(Cell(0), QString());
        Ui().buttonResetCurrent->click();
        QCOMPARE(Cell(0), QString("Space"));
        QCOMPARE(Ui().keySequenceEdit->GetKeySequence(), QString("Space"));
    }

    void resetAll_data()
    {
        QTest::addColumn<bool>("ok");
        QTest::newRow("Cancel") << false;
        QTest::newRow("Ok") << true;
    }
    void resetAll()
    {
        QFETCH(bool, ok);
        Select("Timeline", 2);
        // Timeline row 2 defaults to Ctrl+Left, so F7 marks a user edit that the reset may undo.
        Capture(Qt::Key_F7);
        QCOMPARE(Cell(2), QString("F7"));
        QString title;
        // The answer is registered before the click that opens the box. The title is copied out so
        // it can be checked after the click returns.
        answer_next_modal([&](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            QVERIFY(box);
            title = box->windowTitle();
            QCOMPARE(box->text(), QString("All shortcuts will be set to the default values."));
            QCOMPARE(box->defaultButton(), box->button(QMessageBox::Ok));
            box->button(ok ? QMessageBox::Ok : QMessageBox::Cancel)->click();
        });
        Ui().buttonResetShortcut->click();
        QCOMPARE(title, QString("Reset shortcuts"));
        // Cancel keeps the F7 edit. Ok restores every default and leaves row 0 current.
        QCOMPARE(Cell(2), ok ? QString("Ctrl+Left") : QString("F7"));
        if (ok)
            QCOMPARE(Ui().tableWidgetShortcuts->currentRow(), 0);
    }

    // Edits reach the manager only through SaveSettings, once; a reload drops them.
    void cancelDiscardsOkAppliesOnce()
    {
        // File row 1 is the menuFile_preferences action.
        Select("File", 1);
        Capture(Qt::Key_F8, Qt::MetaModifier);
        QCOMPARE(Cell(1), QString("Win+F8"));
        // A reload without saving drops the edit: the manager still holds Ctrl+, and mChanged is
        // false.
        mPage->ResetSettings();
        QCOMPARE(mManager->GetAction("menuFile_preferences")->mShortcut, QString("Ctrl+,"));
        QVERIFY(!mPage->mChanged);
        Select("File", 1);
        QCOMPARE(Cell(1), QString("Ctrl+,"));
        Capture(Qt::Key_F8, Qt::MetaModifier);
        // SaveSettings pushes the edit into the manager and also writes keyboard_active.xml in the
        // Meta spelling.
        mPage->SaveSettings();
        QCOMPARE(mManager->GetAction("menuFile_preferences")->mShortcut, QString("Meta+F8"));
        QFile file(data_location() + "/Keyboard/keyboard_active.xml");
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll().contains("shortcut=\"Meta+F8\""));
        // A reload after saving shows the saved value, again in the Win spelling.
        mPage->ResetSettings();
        Select("File", 1);
        QCOMPARE(Cell(1), QString("Win+F8"));
    }

    void rowHeightsFollowTheDpi_data()
    {
        QTest::addColumn<float>("multiplier");
        QTest::addColumn<int>("row");
        QTest::addColumn<QSize>("item");
        // At multiplier 1 rows are 30 high and category items 80x30. At 2 both double, to 60 and
        // 160x60.
        QTest::newRow("96") << 1.0f << 30 << QSize(80, 30);
        QTest::newRow("192") << 2.0f << 60 << QSize(160, 60);
    }
    void rowHeightsFollowTheDpi()
    {
        QFETCH(float, multiplier);
        QFETCH(int, row);
        QFETCH(QSize, item);
        // DpiManager is a process-wide singleton, so the old multiplier is kept and put back at
        // the end.
        const float before = DpiManager::Instance().GetDpiMultiplier();
        DpiManager::Instance().SetDpiMultiplier(multiplier);
        // The reload rebuilds the rows and category items, which picks up the new multiplier.
        mPage->ResetSettings();
        QCOMPARE(Ui().tableWidgetShortcuts->rowHeight(0), row);
        QCOMPARE(Ui().categories->item(0)->sizeHint(), item);
        DpiManager::Instance().SetDpiMultiplier(before);
    }
};

// QTEST_MAIN supplies main() and the application object. The .moc include is needed because the
// Q_OBJECT class lives in a .cpp file.
QTEST_MAIN(TestKeyboardShortcutsPage)
#include "test_keyboard_shortcuts_page.moc"
