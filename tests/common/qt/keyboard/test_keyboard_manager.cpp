/*
 * Exercises KeyboardManager end to end: building categories from the main window's menus and the
 * built-in actions, dispatching key presses, loading shortcut sets from XML, saving them back,
 * resetting to defaults and recovering from damaged files. Each test creates a MenuWindow and a
 * FakePainter before the manager, so the menus are in place when it is built. initTestCase ties
 * settings to a temporary folder. init clears the Keyboard folder and the shortcut settings, so no
 * set or saved choice leaks between tests. Files are planted with write_file at the path user_file
 * computes, and MessageBoxRecorder counts the error boxes a load raises.
 */
#include "common/painter/app/data_locations.h"
#include "common/painter/app/settings.h"
#include "common/qt/keyboard/keyboard_action_interface.h"
#include "common/qt/keyboard/keyboard_manager.h"
#include "common/qt/widgets/message_helpers.h"
#include "support/fake_painter.h"
#include "support/menu_window.h"
#include "support/message_box_recorder.h"
#include "support/named_pipe.h"
#include "support/private_settings.h"
#include "support/watchdog.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

namespace
{

// Path of a user set under the Keyboard folder of the data location: the "active" set unless
// another name is given.
QString user_file(QString const& set = "active")
{
    return data_location() + "/Keyboard/keyboard_" + set + ".xml";
}

void write_file(QString const& path, QByteArray const& bytes)
{
    // The folder is created first, since init removes the whole Keyboard folder before each test.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// Three entries: a built-in action, a menu command and a Meta chord. Each has a non-default
// shortcut, so a successful load is visible.
QByteArray valid_set()
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<actions>\n"
           "    <action id=\"play_anim\" shortcut=\"P\"/>\n"
           "    <action id=\"menuFile_open\" shortcut=\"Ctrl+Shift+O\"/>\n"
           "    <action id=\"next_frame\" shortcut=\"Meta+F8\"/>\n"
           "</actions>\n";
}

QString shortcut_of(KeyboardManager& manager, char const* id)
{
    // "<missing>" is no real shortcut, so an absent action fails any comparison with one.
    auto action = manager.GetAction(id);
    return action ? action->mShortcut : QString("<missing>");
}

bool press(KeyboardManager& manager, int key, Qt::KeyboardModifiers mods = Qt::NoModifier,
           bool repeat = false)
{
    QKeyEvent e(QEvent::KeyPress, key, mods, QString(), repeat);
    return manager.OnKeyPress(&e);
}

} // namespace

class TestKeyboardManager : public QObject
{
    Q_OBJECT

    QTemporaryDir mDir;

private slots:
    void initTestCase()
    {
        // mDir lives as long as this object, so the folder handed to use_private_settings stays
        // for the whole run.
        QVERIFY(mDir.isValid());
        QVERIFY(use_private_settings(mDir.path()));
    }
    void init()
    {
        // Removing the folder and the "shortcut" group gives each test the built-in set and no
        // saved choice of file.
        QDir(data_location() + "/Keyboard").removeRecursively();
        Settings().remove("shortcut");
    }

    void categoriesAndOrder()
    {
        MenuWindow menus;
        FakePainter painter;
        KeyboardManager manager(&painter);
        // Shown menus in menu order, then Tools and Timeline; Edit is the Edit menu's.
        QCOMPARE(manager.GetCategories(), (QStringList{"File", "Edit", "Tools", "Timeline"}));
        // A menu whose commands are all hidden keeps its actions but is not listed.
        QVERIFY(manager.GetActions().contains("Filter"));
        QVERIFY(!manager.GetActions().contains("Empty"));
        ShortcutTable table = manager.GetPreferencesTable();
        QVERIFY(table.contains("Filter"));
        // The hidden Filter commands leave an empty list in the table.
        QVERIFY(table["Filter"].empty());
        // Edit ends with "remove", a widget action.
        auto const& edit = manager.GetActions()["Edit"];
        QCOMPARE(int(edit.size()), 2);
        QCOMPARE(edit.back()->mId, QString("remove"));
        // The type is "widget" for a built-in action and "menu" for a menu command.
        QCOMPARE(edit.back()->mType, QString("widget"));
        QCOMPARE(edit.front()->mType, QString("menu"));
        QStringList timeline;
        for (auto const& action : manager.GetActions()["Timeline"])
            timeline << action->mId;
        QCOMPARE(timeline, (QStringList{"play_anim", "add_keyframe", "prev_keyframe", "next_keyframe",
                                        "prev_frame", "next_frame"}));
        // Hidden commands get no entry; the entries carry the display form.
        QStringList file;
        for (ShortcutEntry const& entry : table["File"])
            file << entry->at(0);
        QCOMPARE(file, (QStringList{"menuFile_open", "menuFile_preferences"}));
        // An entry holds id, name, shortcut and type in that order, then a fifth field. Index 2,
        // the shortcut, is the one the other tests edit.
        QCOMPARE(*table["File"][0], (QStringList{"menuFile_open", "Open", "Ctrl+O", "menu", "1"}));
        // show_wet belongs to the action family, yet the manager registers no action with that id.
        QVERIFY(!manager.GetAction("show_wet"));
        QVERIFY(manager.GetAction("menuFile_open"));
    }

    void withoutAnEditMenuRemoveComesLast()
    {
        QMainWindow window;
        // A main window with no menus at all. It is unregistered at the end so later tests don't
        // find it.
        set_main_window_widget(&window);
        FakePainter painter;
        KeyboardManager manager(&painter);
        // With no Edit menu, Edit is still listed, after Tools and Timeline.
        QCOMPARE(manager.GetCategories(), (QStringList{"Tools", "Timeline", "Edit"}));
        unregister_main_window_widget(&window);
    }

    // Ctrl+Left ends the held canvas move first, then the previous-keyframe action takes it.
    void chordFinishesHeldActionsFirst()
    {
        MenuWindow menus;
        FakePainter painter;
        KeyboardManager manager(&painter);
        auto move = manager.GetAction("move_canvas");
        // M replaces the default so the held move can start without a modifier.
        move->SetShortcut("M", true);
        QSignalSpy prev(&painter, SIGNAL(PrevKeyframe_signal()));
        QVERIFY(press(manager, Qt::Key_M));
        QVERIFY(move->mActive);
        // A modifier alone, an auto-repeated chord and an unmodified key finish nothing.
        QVERIFY(!press(manager, Qt::Key_Control));
        // The repeated chord is still handled and fires the previous-keyframe signal, but only a
        // fresh press ends the held move.
        QVERIFY(press(manager, Qt::Key_Left, Qt::ControlModifier, true));
        QVERIFY(move->mActive);
        QCOMPARE(prev.count(), 1);
        QVERIFY(press(manager, Qt::Key_Left, Qt::ControlModifier));
        QVERIFY(!move->mActive);
        QCOMPARE(prev.count(), 2);
        // A keypad key counts as modified.
        QVERIFY(press(manager, Qt::Key_M));
        QVERIFY(move->mActive);
        // Keypad 5 carries KeypadModifier, which ends the move like any modified key.
        press(manager, Qt::Key_5, Qt::KeypadModifier);
        QVERIFY(!move->mActive);
        // Menu commands never report a key as handled.
        QVERIFY(!press(manager, Qt::Key_O, Qt::ControlModifier));
    }

    void loadingSets_data()
    {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QString>("fileSet");
        QTest::addColumn<QString>("expected");
        // Each row gives the stored setting (empty for none), the set name whose file is planted,
        // and the play_anim shortcut expected after loading.
        QTest::newRow("no setting: active") << ""
                                            << "active"
                                            << "P";
        QTest::newRow("named set") << "mine"
                                   << "mine"
                                   << "P";
        // "default" is the built-in set, "Default" a user file.
        QTest::newRow("default") << "default"
                                 << "default"
                                 << "Space";
        // "Default" differs from "default" only by case, yet it loads the user file.
        QTest::newRow("Default") << "Default"
                                 << "Default"
                                 << "P";
        // Names that are not plain fall back to "active".
        QTest::newRow("path outside") << "../../x"
                                      << "active"
                                      << "P";
        QTest::newRow("blank") << "a b"
                               << "active"
                               << "P";
    }
    void loadingSets()
    {
        QFETCH(QString, setting);
        QFETCH(QString, fileSet);
        QFETCH(QString, expected);
        // An empty row leaves the setting unset, so the manager reads the "active" set.
        if (!setting.isEmpty())
            Settings().setValue("shortcut/filename", setting);
        write_file(user_file(fileSet), valid_set());
        MessageBoxRecorder boxes;
        MenuWindow menus;
        FakePainter painter;
        KeyboardManager manager(&painter);
        QCOMPARE(shortcut_of(manager, "play_anim"), expected);
        // Neither a valid file nor a rejected set name raises a message box.
        QCOMPARE(boxes.count.load(), 0);
    }

    void fileDetails()
    {
        // One file with a nested group, a missing attribute, a duplicated id, an unknown id and a
        // menu command.
        write_file(user_file(), "<?xml version=\"1.0\"?>\n<actions>\n"
                                "  <group><action id=\"play_anim\" shortcut=\"P\"/></group>\n"
                                "  <action id=\"next_frame\"/>\n"
                                "  <action id=\"prev_frame\" shortcut=\"A\"/>\n"
                                "  <action id=\"prev_frame\" shortcut=\"B\"/>\n"
                                "  <action id=\"unknown\" shortcut=\"C\"/>\n"
                                "  <action id=\"menuFile_open\" shortcut=\"Meta+O\"/>\n"
                                "</actions>\n");
        MenuWindow menus;
        FakePainter painter;
        KeyboardManager manager(&painter);
        QCOMPARE(shortcut_of(manager, "play_anim"), QString("P"));    // nested
        QCOMPARE(shortcut_of(manager, "next_frame"), QString(""));    // no attribute: no shortcut
        QCOMPARE(shortcut_of(manager, "prev_frame"), QString("B"));   // the later one
        QCOMPARE(shortcut_of(manager, "add_keyframe"), QString("S")); // not mentioned
        QCOMPARE(shortcut_of(manager, "menuFile_open"), QString("Meta+O"));
        QAction* open = nullptr;
        // The menu command's QAction is found by its "id" property, to show that the loaded
        // shortcut reached it.
        for (QAction* a : menus.window.findChildren<QAction*>())
            if (a->property("id") == "menuFile_open")
                open = a;
        QCOMPARE(open->shortcut(), QKeySequence(Qt::META | Qt::Key_O));
    }

    void defaultResourceHas58Entries()
    {
        std::vector<KeyboardManager::FileEntry> entries;
        QString error;
        QVERIFY(KeyboardManager::ReadShortcutFile(KeyboardManager::DefaultSetPath(), &entries, &error));
        // The count, the front, index 25 and the back together pin the file order of the built-in
        // set.
        QCOMPARE(int(entries.size()), 58);
        QCOMPARE(entries.front().id, QString("play_anim"));
        QCOMPARE(entries[25].id, QString("menuFile_preferences"));
        QCOMPARE(entries[25].shortcut, QString("Ctrl+,"));
        QCOMPARE(entries.back().id, QString("menuWindow_stay_on_top"));
        QFile file(KeyboardManager::DefaultSetPath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The raw resource uses CRLF line ends and a four-space indent.
        QVERIFY(file.readAll().contains("\r\n    <action id=\"add_keyframe\" shortcut=\"S\"/>\r\n"));
    }

    void savedSetReloadsToTheSameShortcuts()
    {
        QStringList saved;
        {
            MenuWindow menus;
            FakePainter painter;
            KeyboardManager manager(&painter);
            // Index 2 of an entry is its shortcut. File[1] is menuFile_preferences and Timeline[0]
            // is play_anim.
            ShortcutTable table = manager.GetPreferencesTable();
            (*table["File"][1])[2] = "Win+F8";
            (*table["Timeline"][0])[2] = "";
            manager.ApplyPreferencesTable(table);
            // The display form "Win" is stored as "Meta".
            QCOMPARE(shortcut_of(manager, "menuFile_preferences"), QString("Meta+F8"));
            for (auto const& action : manager.GetActions()["File"])
                saved << action->mId + "=" + action->mShortcut;
        }
        // The manager from the block is gone by now, and the set file has been written.
        QFile file(user_file());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        QVERIFY(text.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
        QVERIFY(text.contains("    <action id=\"menuFile_preferences\" shortcut=\"Meta+F8\"/>"));
        // An emptied shortcut is written as an empty attribute rather than left out, so it
        // survives the reload below.
        QVERIFY(text.contains("<action id=\"play_anim\" shortcut=\"\"/>"));
        QVERIFY(text.contains("<action id=\"menuFile_quit\"")); // hidden ones too
        // No temporary file is left beside the set after saving.
        QVERIFY(!QFileInfo::exists(user_file() + ".tmp"));
        MenuWindow menus;
        FakePainter painter;
        KeyboardManager manager(&painter);
        QStringList loaded;
        for (auto const& action : manager.GetActions()["File"])
            loaded << action->mId + "=" + action->mShortcut;
        QCOMPARE(loaded, saved);
        // The empty attribute wins over play_anim's built-in Space.
        QCOMPARE(shortcut_of(manager, "play_anim"), QString(""));
    }

    void savingIntoAnUnwritableFolderThrows()
    {
        MenuWindow menus;
        FakePainter painter;
        KeyboardManager manager(&painter);
        // A file where the folder should be: nothing can be written below it.
        QDir(data_location() + "/Keyboard").removeRecursively();
        // A plain file named Keyboard blocks creating the folder under it.
        write_file(data_location() + "/Keyboard", "x");
        try {
            manager.SaveShortcuts("active");
            QFAIL("no error");
        } catch (std::runtime_error const& e) {
            QCOMPARE(QString(e.what()), "Can not open file '" + user_file() + "'");
        }
        // init only removes a Keyboard folder, so the plain file is deleted here.
        QFile::remove(data_location() + "/Keyboard");
    }

    void resets()
    {
        MenuWindow menus;
        FakePainter painter;
        KeyboardManager manager(&painter);
        ShortcutTable table = manager.GetPreferencesTable();
        (*table["Timeline"][0])[2] = "X";
        (*table["Tools"][0])[2] = "Y";
        // Built like a real entry, with Q as its shortcut.
        auto extra =
            std::make_shared<QStringList>(QStringList{"menuWindow_panel_parameters", "P", "Q", "menu", "1"});
        table["File"].push_back(extra);
        ShortcutEntry one = table["Timeline"][0];
        // The entry is reset through its shared pointer, so the change shows in the table and in
        // one alike.
        manager.ResetEntryToDefault(one);
        QCOMPARE(one->at(2), QString("Space"));
        manager.ResetTableToDefaults(table);
        // The first Tools action has an empty default, so "Y" is cleared.
        QCOMPARE(table["Tools"][0]->at(2), QString(""));
        QCOMPARE(extra->at(2), QString("Q")); // no default element
    }

    // Damaged or hostile sets: one message naming the file, every built-in shortcut kept.
    void damagedFiles_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("place");
        const QByteArray good = valid_set();
        QByteArray flipped = good;
        // The first match of "<action" is the root's own "<actions" tag, so one flipped bit there
        // leaves the root unmatched by "</actions>".
        flipped[good.indexOf("<action") + 3] = char(flipped[good.indexOf("<action") + 3] ^ 0x40);
        // Cut inside the second entry's id attribute, leaving that element and the root unclosed.
        QTest::newRow("truncated") << good.left(good.indexOf("menuFile_open")) << "file";
        QTest::newRow("bit-flipped") << flipped << "file";
        QTest::newRow("not XML") << QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16) << "file";
        QTest::newRow("empty") << QByteArray() << "file";
        QTest::newRow("wrong root") << QByteArray(
                                           "<shortcuts><action id=\"play_anim\" shortcut=\"P\"/></shortcuts>")
                                    << "file";
        // Entity a is 16 characters, and each of b to k expands to four copies of the one before.
        // So &k; would grow to 16 × 4^10 = 16,777,216 characters.
        QByteArray bomb = "<?xml version=\"1.0\"?>\n<!DOCTYPE actions [\n<!ENTITY a \"aaaaaaaaaaaaaaaa\">\n";
        for (char c = 'b'; c <= 'k'; ++c)
            bomb += QByteArray("<!ENTITY ") + c + " \"" + QByteArray("&") + char(c - 1) + ";" + "&" +
                    char(c - 1) + ";&" + char(c - 1) + ";&" + char(c - 1) + ";\">\n";
        bomb += "]>\n<actions><action id=\"play_anim\" shortcut=\"&k;\"/></actions>\n";
        QTest::newRow("entity bomb") << bomb << "file";
        QByteArray huge = "<actions>";
        // About 110,000 copies of a 38-byte entry. Everything stays well-formed and names a real
        // action, so the expected error can come from the size alone.
        while (huge.size() < 4 * 1024 * 1024)
            huge += "<action id=\"play_anim\" shortcut=\"P\"/>\n";
        huge += "</actions>";
        QTest::newRow("several megabytes") << huge << "file";
        QTest::newRow("a folder in its place") << QByteArray() << "folder";
        // Opening a pipe waited for a writer for ever, at every start-up.
        QTest::newRow("a pipe in its place") << QByteArray() << "pipe";
    }
    void damagedFiles()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, place);
        if (place == "folder") {
            // mkpath makes a directory with the set file's own name.
            QVERIFY(QDir().mkpath(user_file()));
        } else if (place == "pipe") {
            QVERIFY(QDir().mkpath(QFileInfo(user_file()).absolutePath()));
            QVERIFY(MakeNamedPipe(user_file()));
        } else {
            write_file(user_file(), bytes);
        }
        // The watchdog bounds the whole load, so a read that blocks fails the test instead of
        // hanging it.
        Watchdog watchdog("reading the shortcut set", 30);
        MessageBoxRecorder boxes;
        MenuWindow menus;
        FakePainter painter;
        KeyboardManager manager(&painter);
        // Exactly one critical box, naming the file with native separators.
        QCOMPARE(boxes.count.load(), 1);
        QCOMPARE(boxes.boxes[0].icon, QMessageBox::Critical);
        QVERIFY2(boxes.boxes[0].text.contains(QDir::toNativeSeparators(user_file())),
                 qPrintable(boxes.boxes[0].text));
        // Built-in defaults stay in force for widget actions and menu commands alike.
        QCOMPARE(shortcut_of(manager, "play_anim"), QString("Space"));
        QCOMPARE(shortcut_of(manager, "next_frame"), QString("Right"));
        QCOMPARE(shortcut_of(manager, "menuFile_open"), QString("Ctrl+O"));
    }
};

QTEST_MAIN(TestKeyboardManager)
#include "test_keyboard_manager.moc"
