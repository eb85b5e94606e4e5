/*
 * Builds the real main window and checks its keyboard manager: which actions it registers, the
 * shortcut suffixes that panels and timeline buttons show, how a modifier chord ends a held
 * action, how a saved shortcut set is reloaded after a restart, and how a damaged set is reported
 * at start-up. Settings are pointed at one temporary directory for the whole run. Before each test
 * the saved Keyboard folder is deleted, so every test starts from the built-in keys. Tests that
 * send keys call Ready first.
 */
#include "common/painter/app/app_info.h"
#include "common/painter/app/data_locations.h"
#include "common/painter/app/settings.h"
#include "common/painter/core/painter_qt_interface.h"
#include "common/qt/app/application.h"
#include "common/qt/app/main_window.h"
#include "common/qt/dialogs/dialog_preferences.h"
#include "common/qt/keyboard/dialog_preferences_page_keyboard_shortcuts.h"
#include "common/qt/keyboard/key_sequence_edit.h"
#include "common/qt/keyboard/keyboard_action_interface.h"
#include "common/qt/keyboard/keyboard_manager.h"
#include "common/qt/layers/panel_layers.h"
#include "common/qt/layers/panel_layers_form.h"
#include "common/qt/panels/shortcut_tooltip.h"
#include "common/qt/timeline/timeline_dock.h"
#include "common/qt/widgets/list_widget_one_column.h"
#include "halvane/register_program.h"
#include "support/message_box_recorder.h"
#include "support/private_settings.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

// Keyboard actions and shortcut sets over the real main window and its menus.
class TestMainWindowShortcuts : public QObject
{
    Q_OBJECT

    QTemporaryDir mDir;

    // Turns off the new-artwork prompt and marks the tutorial as seen for this version, so neither
    // opens a popup. Then it shows and activates the window. Returns true only if the window
    // becomes active and the painter core finishes initializing within 20 seconds.
    static bool Ready(MainWindow& window)
    {
        window.mShowNewArtworkAtStartup = false;
        // A user who has seen the tutorial: its popup would keep the keyboard.
        Settings().setValue("tutorial/shown_v" + app_version(), true);
        window.show();
        window.activateWindow();
        return QTest::qWaitForWindowActive(&window) &&
               QTest::qWaitFor([&] { return window.IsPainterCoreInitialized(); }, 20000);
    }
    // Linear search over every QAction child by its "id" property; the first match wins. Returns
    // nullptr when none matches, and callers dereference the result without checking.
    static QAction* ActionById(MainWindow& window, QString const& id)
    {
        for (QAction* action : window.findChildren<QAction*>())
            if (action->property("id").toString() == id)
                return action;
        return nullptr;
    }
    // Path of the saved user set; the tests read and write this file directly.
    static QString UserFile() { return data_location() + "/Keyboard/keyboard_active.xml"; }

private slots:
    void initTestCase()
    {
        // Runs once, before any test: the temporary directory must exist before its path is handed
        // to use_private_settings, and either failed check stops the run.
        QVERIFY(mDir.isValid());
        QVERIFY(use_private_settings(mDir.path()));
    }
    // Runs before each test function, so no saved set carries over from an earlier test.
    void init() { QDir(data_location() + "/Keyboard").removeRecursively(); }

    void registryOverTheRealMenus()
    {
        MainWindow window;
        KeyboardManager* manager = window.GetKeyboardManager();
        QVERIFY(manager);
        // Compared as an ordered list, so adding or moving a category means changing this line.
        QCOMPARE(manager->GetCategories(), (QStringList{"File", "Edit", "Scene", "Filter", "View", "Window",
                                                        "Help", "Tools", "Timeline"}));
        auto const& edit = manager->GetActions()["Edit"];
        QCOMPARE(edit.back()->mId, QString("remove"));
        QCOMPARE(edit.front()->mId, QString("menuEdit_undo"));
        QVERIFY(manager->GetAction("menuView_zoom_in"));
        QVERIFY(manager->GetAction("prev_keyframe"));
        QVERIFY(manager->GetAction("next_keyframe"));
        // fast_dry must not be registered at all.
        QVERIFY(!manager->GetAction("fast_dry"));
        // Panels take their tool tips from the actions, those without a menu command too.
        QString suffix;
        QVERIFY(shortcut_tooltip("remove", &suffix));
        QCOMPARE(suffix, QString("(Del)"));
        // Meta is shown as "Win" in the tooltip suffix, as the next check expects.
        manager->GetAction("remove")->SetShortcut("Meta+Del", true);
        QVERIFY(shortcut_tooltip("remove", &suffix));
        QCOMPARE(suffix, QString("(Win+Del)"));
        // show_wet has no action, so no suffix is produced.
        QVERIFY(!shortcut_tooltip("show_wet", &suffix));
        // Hidden commands are dispatched and saved but not listed.
        ShortcutTable table = manager->GetPreferencesTable();
        for (ShortcutEntry const& entry : table["File"])
            QVERIFY(entry->at(0) != "menuFile_quit");
    }

    // The layers panel shows the shortcuts of the window's keyboard actions from the start and
    // follows a change made in the preferences.
    void layerPanelTooltipsFollowTheShortcuts()
    {
        MainWindow window;
        auto* panel = window.findChild<PanelLayers*>();
        QVERIFY(panel);
        Ui_PanelLayers* ui = panel->GetForm();
        QCOMPARE(ui->buttonClean->toolTip(), QString("Clean Layer (Del)"));
        // Not a keyboard action of this program: the form's text stays.
        QCOMPARE(ui->buttonShowWet->toolTip(), QString("Show Wet (H)"));
        KeyboardManager* manager = window.GetKeyboardManager();
        ShortcutTable table = manager->GetPreferencesTable();
        for (ShortcutEntry& entry : table["Edit"])
            if (entry->at(0) == "remove")
                (*entry)[2] = "Win+F9";
        manager->ApplyPreferencesTable(table);
        // The tooltips are checked only after the window's accept handler has run.
        window.OnPreferencesAccepted();
        QCOMPARE(ui->buttonClean->toolTip(), QString("Clean Layer (Win+F9)"));
    }

    // The timeline's buttons show the shortcuts of the window's keyboard actions from the start
    // and follow a change made in the preferences; Go to Start has no action and keeps its text.
    void timelineTooltipsFollowTheShortcuts()
    {
        MainWindow window;
        auto* dock = window.findChild<TimelineDock*>();
        QVERIFY(dock);
        Ui_TimelineDock* ui = dock->GetUi();
        QCOMPARE(ui->buttonPlay->toolTip(), QString("Play (Space)"));
        QCOMPARE(ui->buttonAddKeyframe->toolTip(), QString("Add Keyframe (S)"));
        QCOMPARE(ui->buttonPrevKf->toolTip(), QString("Previous Keyframe (Ctrl+Left)"));
        QCOMPARE(ui->buttonRemoveKeyframe->toolTip(), QString("Remove Keyframes (Del)"));
        QCOMPARE(ui->buttonStartPos->toolTip(), QString("Go to Start"));
        KeyboardManager* manager = window.GetKeyboardManager();
        ShortcutTable table = manager->GetPreferencesTable();
        for (ShortcutEntry& entry : table["Timeline"]) {
            if (entry->at(0) == "play_anim")
                (*entry)[2] = "P";
            if (entry->at(0) == "add_keyframe")
                (*entry)[2] = "";
        }
        manager->ApplyPreferencesTable(table);
        window.OnPreferencesAccepted();
        QCOMPARE(ui->buttonPlay->toolTip(), QString("Play (P)"));
        QCOMPARE(ui->buttonAddKeyframe->toolTip(), QString("Add Keyframe "));
    }

    // Ctrl+Left through the window: held actions end, then the previous-keyframe action takes it.
    void chordThroughTheWindow()
    {
        MainWindow window;
        QVERIFY(Ready(window));
        KeyboardManager* manager = window.GetKeyboardManager();
        auto move = manager->GetAction("move_canvas");
        // Binds the held move action to a plain key, so pressing M starts it.
        move->SetShortcut("M", true);
        QSignalSpy prev(window.GetPainter(), SIGNAL(PrevKeyframe_signal()));
        QKeyEvent m(QEvent::KeyPress, Qt::Key_M, Qt::NoModifier);
        QVERIFY(window.OnKeyPress(&m));
        QVERIFY(move->mActive);
        QKeyEvent left(QEvent::KeyPress, Qt::Key_Left, Qt::ControlModifier);
        // One event must do two things: end the held move and emit PrevKeyframe_signal exactly
        // once.
        QVERIFY(window.OnKeyPress(&left));
        QVERIFY(!move->mActive);
        QCOMPARE(prev.count(), 1);
        // Ends the held action before the window is destroyed.
        move->FinishAction();
    }

    // A set saved through the preferences comes back after a restart, and its keys run the menus once.
    void savedSetSurvivesARestart()
    {
        auto* app = qobject_cast<Application*>(QCoreApplication::instance());
        {
            MainWindow window;
            KeyboardManager* manager = window.GetKeyboardManager();
            ShortcutTable table = manager->GetPreferencesTable();
            for (ShortcutEntry& entry : table["File"])
                if (entry->at(0) == "menuFile_preferences")
                    (*entry)[2] = "Win+F8";
            manager->ApplyPreferencesTable(table);
            QCOMPARE(ActionById(window, "menuFile_preferences")->shortcut(),
                     QKeySequence(Qt::META | Qt::Key_F8));
        }
        QFile file(UserFile());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        // The file stores "Meta+F8" although the table was given "Win+F8". Unchanged keys (remove)
        // and hidden commands (menuFile_quit) are written too.
        QVERIFY(text.contains("<action id=\"menuFile_preferences\" shortcut=\"Meta+F8\"/>"));
        QVERIFY(text.contains("<action id=\"remove\" shortcut=\"Del\"/>"));
        QVERIFY(text.contains("<action id=\"menuFile_quit\""));
        MainWindow window;
        QVERIFY(Ready(window));
        // Points the application at this window for the key click; it is cleared at the end,
        // before the window goes out of scope.
        app->mpMainWindow = &window;
        QAction* preferences = ActionById(window, "menuFile_preferences");
        QCOMPARE(preferences->shortcut(), QKeySequence(Qt::META | Qt::Key_F8));
        QCOMPARE(window.GetKeyboardManager()->GetAction("menuFile_preferences")->mShortcut,
                 QString("Meta+F8"));
        // The key runs the command once: the manager never takes a menu command's key.
        QSignalSpy triggered(preferences, &QAction::triggered);
        // If the shortcut opens the preferences dialog modally, the outer timer runs once that
        // dialog's event loop spins, and the inner one rejects the dialog 50 ms later so keyClick
        // can return.
        QTimer::singleShot(0,
                           [&] { QTimer::singleShot(50, [&] { window.GetDialogPreferences()->reject(); }); });
        QTest::keyClick(&window, Qt::Key_F8, Qt::MetaModifier);
        // A count of one shows the key reached the menu command only, without a second dispatch.
        QCOMPARE(triggered.count(), 1);
        app->mpMainWindow = nullptr;
    }

    // A damaged set never stops the program: one message with its path, the built-in keys stay.
    void damagedSetAtStartUp_data()
    {
        // bytes is written as the saved file; when folder is true, a directory is created at the
        // file's path instead.
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("folder");
        QTest::newRow("truncated") << QByteArray(
                                          "<?xml version=\"1.0\"?><actions><action id=\"play_anim\" sho")
                                   << false;
        // Nested entity definitions in the DOCTYPE: the expected outcome matches the other rows,
        // one message and play_anim left on Space.
        QTest::newRow("entity bomb")
            << QByteArray(
                   "<!DOCTYPE actions [<!ENTITY a \"xxxxxxxx\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;\">]>"
                   "<actions><action id=\"play_anim\" shortcut=\"&b;\"/></actions>")
            << false;
        QTest::newRow("a folder in its place") << QByteArray() << true;
    }
    void damagedSetAtStartUp()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, folder);
        // init deleted the Keyboard folder, so its parent is recreated before writing.
        QDir().mkpath(QFileInfo(UserFile()).absolutePath());
        if (folder) {
            QVERIFY(QDir().mkpath(UserFile()));
        } else {
            QFile file(UserFile());
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(bytes);
        }
        // Created before the window so it captures message boxes shown during construction.
        MessageBoxRecorder boxes;
        MainWindow window;
        QCOMPARE(boxes.count.load(), 1);
        // The message shows the path with native separators.
        QVERIFY(boxes.boxes[0].text.contains(QDir::toNativeSeparators(UserFile())));
        QCOMPARE(window.GetKeyboardManager()->GetAction("play_anim")->mShortcut, QString("Space"));
        QCOMPARE(ActionById(window, "menuFile_preferences")->shortcut(), QKeySequence("Ctrl+,"));
        // Even after the error, the window still shows and initializes.
        QVERIFY(Ready(window));
    }
};

int main(int argc, char** argv)
{
    // Falls back to the offscreen platform so the tests run without a display, and keeps any value
    // already set.
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    Application app(argc, argv);
    // Program registration happens after the Application exists and before any test builds a
    // window.
    register_program();
    TestMainWindowShortcuts test;
    return QTest::qExec(&test, argc, argv);
}
#include "test_main_window_shortcuts.moc"
