/*
 * Tests the main window's input decisions, written as free functions and a small stash type so
 * they run without a window. They cover which keys go to the focused widget, how a shortcut
 * override is resolved, arrow-key nudge offsets, holding an editor mode while Control is down,
 * what a window resize should do, and which screen holds a point. Make creates bare widgets from a
 * type name, so rows can name the focus as text. Each _data slot lists rows, and the slot of the
 * same name compares one result with them.
 */
#include "common/qt/app/main_window_input.h"
#include "common/qt/widgets/qxt_span_slider.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTextEdit>
#include <QtTest>
#include <memory>

// The main window's key and geometry decisions.
class TestMainWindowInput : public QObject
{
    Q_OBJECT

    static std::unique_ptr<QWidget> Make(QString const& kind)
    {
        // Maps a row's type name to a new widget with no parent. Any name not listed, the empty
        // one included, returns nullptr, which the tested functions receive as no focus.
        if (kind == "QLineEdit") return std::make_unique<QLineEdit>();
        if (kind == "QPlainTextEdit") return std::make_unique<QPlainTextEdit>();
        if (kind == "QTextEdit") return std::make_unique<QTextEdit>();
        if (kind == "QComboBox") return std::make_unique<QComboBox>();
        if (kind == "QSlider") return std::make_unique<QSlider>();
        if (kind == "QSpinBox") return std::make_unique<QSpinBox>();
        if (kind == "QDoubleSpinBox") return std::make_unique<QDoubleSpinBox>();
        if (kind == "QxtSpanSlider") return std::make_unique<QxtSpanSlider>();
        if (kind == "QPushButton") return std::make_unique<QPushButton>();
        return nullptr;
    }

private slots:
    void keyForFocusedWidget_data()
    {
        QTest::addColumn<QString>("focus");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("forWidget");
        // An unknown key is expected to count as the widget's even with no focus. Any other key
        // with no focus never does.
        QTest::newRow("unknown key") << "" << int(Qt::Key_unknown) << 0 << true;
        QTest::newRow("no focus") << "" << int(Qt::Key_S) << 0 << false;
        // Text inputs and combo boxes take every key, Tab included. Slider-like widgets take only
        // the listed navigation keys, and only without modifiers, so Shift+Up is not theirs. A
        // push button takes none of them.
        for (char const* text : {"QLineEdit", "QPlainTextEdit", "QTextEdit", "QComboBox"}) {
            QTest::addRow("%s S", text) << text << int(Qt::Key_S) << 0 << true;
            QTest::addRow("%s Tab", text) << text << int(Qt::Key_Tab) << 0 << true;
        }
        for (char const* slider : {"QSlider", "QSpinBox", "QDoubleSpinBox", "QxtSpanSlider"}) {
            QTest::addRow("%s Up", slider) << slider << int(Qt::Key_Up) << 0 << true;
            QTest::addRow("%s Del", slider) << slider << int(Qt::Key_Delete) << 0 << true;
            QTest::addRow("%s PgDown", slider) << slider << int(Qt::Key_PageDown) << 0 << true;
            QTest::addRow("%s Backspace", slider) << slider << int(Qt::Key_Backspace) << 0 << true;
            QTest::addRow("%s S", slider) << slider << int(Qt::Key_S) << 0 << false;
            QTest::addRow("%s Shift+Up", slider) << slider << int(Qt::Key_Up) << int(Qt::ShiftModifier) << false;
        }
        QTest::newRow("button Up") << "QPushButton" << int(Qt::Key_Up) << 0 << false;
    }
    void keyForFocusedWidget()
    {
        QFETCH(QString, focus);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(bool, forWidget);
        std::vector<QKeySequence> keys;
        // PortableText parses the English key names. This list is the set a slider-like widget may
        // keep.
        for (char const* k : {"Left", "Right", "Up", "Down", "PgUp", "PgDown", "Del", "Backspace"})
            keys.push_back(QKeySequence(QString::fromLatin1(k), QKeySequence::PortableText));
        std::unique_ptr<QWidget> widget = Make(focus);
        QKeyEvent e(QEvent::KeyPress, key, Qt::KeyboardModifiers(modifiers));
        QCOMPARE(is_key_for_focused_widget(&e, widget.get(), keys), forWidget);
    }

    // A shortcut override: an open popup keeps every key; a spin box keeps its keys but the
    // application's undo and redo.
    void shortcutOverride_data()
    {
        QTest::addColumn<bool>("popup");
        QTest::addColumn<QString>("focus");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<int>("rule");
        const int deliver = ShortcutOverrideRule::DELIVER;
        const int keep = ShortcutOverrideRule::KEEP_KEY;
        const int run = ShortcutOverrideRule::RUN_SHORTCUT;
        // With a popup open every key is kept, even over a spin box. Without one, the undo and
        // redo keys run as application shortcuts when the focus is a spin box or the line edit
        // inside it. Other keys on a spin box, such as a digit or Ctrl+A, are delivered normally,
        // as is undo in a plain line edit or with no focus.
        QTest::newRow("popup, a letter") << true << "" << "E" << keep;
        QTest::newRow("popup over a spin box, undo") << true << "QDoubleSpinBox" << "Ctrl+Z" << keep;
        QTest::newRow("spin box, undo") << false << "QDoubleSpinBox" << "Ctrl+Z" << run;
        QTest::newRow("spin box, redo") << false << "QSpinBox" << "Ctrl+Shift+Z" << run;
        QTest::newRow("spin box's line edit, undo") << false << "edit in QSpinBox" << "Ctrl+Z" << run;
        QTest::newRow("spin box, a digit") << false << "QSpinBox" << "7" << deliver;
        QTest::newRow("spin box, select all") << false << "QDoubleSpinBox" << "Ctrl+A" << deliver;
        QTest::newRow("text field, undo") << false << "QLineEdit" << "Ctrl+Z" << deliver;
        QTest::newRow("no focus, undo") << false << "" << "Ctrl+Z" << deliver;
    }
    void shortcutOverride()
    {
        QFETCH(bool, popup);
        QFETCH(QString, focus);
        QFETCH(QString, keys);
        QFETCH(int, rule);
        const std::vector<QKeySequence> undoKeys{QKeySequence("Ctrl+Z"), QKeySequence("Ctrl+Shift+Z")};
        // section(' ', -1) takes the last word, so "edit in QSpinBox" makes a QSpinBox, and its
        // inner QLineEdit then becomes the target.
        std::unique_ptr<QWidget> widget = Make(focus.section(' ', -1));
        QWidget* target = widget.get();
        if (focus.startsWith("edit in"))
            target = widget->findChild<QLineEdit*>();
        // Fails the row if a named widget has no matching child. Only an empty focus name may
        // leave the target null.
        QVERIFY(focus.isEmpty() || target);
        const QKeySequence sequence(keys);
        // The first element of the sequence holds key and modifiers together. The masks split them
        // to build the event, so Ctrl+Z gives Key_Z with ControlModifier.
        QKeyEvent e(QEvent::ShortcutOverride, sequence[0] & ~Qt::KeyboardModifierMask,
                    Qt::KeyboardModifiers(sequence[0] & Qt::KeyboardModifierMask));
        QCOMPARE(int(shortcut_override_rule(&e, popup, target, undoKeys)), rule);
    }

    void nudge_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QPoint>("offset");
        // A plain arrow moves by 1, and Shift, Control or Alt make the step 10. Left and Up are
        // negative. The keypad modifier leaves the step at 1. Any non-arrow key gives a null
        // point.
        QTest::newRow("right") << int(Qt::Key_Right) << 0 << QPoint(1, 0);
        QTest::newRow("shift right") << int(Qt::Key_Right) << int(Qt::ShiftModifier) << QPoint(10, 0);
        QTest::newRow("ctrl left") << int(Qt::Key_Left) << int(Qt::ControlModifier) << QPoint(-10, 0);
        QTest::newRow("alt up") << int(Qt::Key_Up) << int(Qt::AltModifier) << QPoint(0, -10);
        QTest::newRow("down") << int(Qt::Key_Down) << 0 << QPoint(0, 1);
        QTest::newRow("keypad down") << int(Qt::Key_Down) << int(Qt::KeypadModifier) << QPoint(0, 1);
        QTest::newRow("other key") << int(Qt::Key_A) << 0 << QPoint();
    }
    void nudge()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QPoint, offset);
        QCOMPARE(nudge_offset(key, Qt::KeyboardModifiers(modifiers)), offset);
    }

    void controlStash()
    {
        EditorControlStash stash;
        int mode = -1;
        // Mode 3 is held in mode 4 while Control is down, then restored; auto-repeat does not restore.
        QVERIFY(stash.Press(true, 3, &mode));
        QCOMPARE(mode, 4);
        QVERIFY(!stash.Release(true, 4, true, &mode));
        // Arguments are path, current mode and auto-repeat. The old mode comes back only while the
        // current mode is still the one Press set, 4 here.
        QVERIFY(stash.Release(true, 4, false, &mode));
        QCOMPARE(mode, 3);
        // Only once.
        QVERIFY(!stash.Release(true, 4, false, &mode));
        // Modes other than 2 and 3, and no path, change nothing.
        QVERIFY(!stash.Press(true, 1, &mode));
        QVERIFY(!stash.Press(false, 2, &mode));
        // A mode changed meanwhile by other means is left alone, and the stash stays.
        QVERIFY(stash.Press(true, 2, &mode));
        QVERIFY(!stash.Release(true, 5, false, &mode));
        QVERIFY(stash.mStashed);
    }

    void resizePlan_data()
    {
        QTest::addColumn<bool>("wasMaximized");
        QTest::addColumn<int>("state");
        QTest::addColumn<bool>("viewport");
        QTest::addColumn<bool>("store");
        QTest::addColumn<bool>("fit");
        QTest::addColumn<bool>("fitIfZoomedOut");
        QTest::addColumn<bool>("after");
        // After the row name come the old maximized flag, the new window state and whether a
        // viewport exists. Then come the expected storeGeometry, fit, fitIfZoomedOut and new
        // wasMaximized. Geometry is stored only in normal or minimized state. Maximized or full
        // screen asks for a fit if zoomed out and sets the flag. Going from maximized back to
        // normal asks for a full fit and clears it. Without a viewport nothing is fitted and the
        // old flag is kept.
        QTest::newRow("normal resize") << false << int(Qt::WindowNoState) << true << true << false << false << false;
        QTest::newRow("maximizing") << false << int(Qt::WindowMaximized) << true << false << false << true << true;
        QTest::newRow("still maximized") << true << int(Qt::WindowMaximized) << true << false << false << true << true;
        QTest::newRow("restoring") << true << int(Qt::WindowNoState) << true << true << true << false << false;
        QTest::newRow("full screen") << false << int(Qt::WindowFullScreen) << true << false << false << true << true;
        QTest::newRow("minimized keeps geometry") << false << int(Qt::WindowMinimized) << true << true << false << false << false;
        QTest::newRow("no viewport yet") << true << int(Qt::WindowNoState) << false << true << false << false << true;
    }
    void resizePlan()
    {
        QFETCH(bool, wasMaximized);
        QFETCH(int, state);
        QFETCH(bool, viewport);
        QFETCH(bool, store);
        QFETCH(bool, fit);
        QFETCH(bool, fitIfZoomedOut);
        QFETCH(bool, after);
        const WindowResizePlan plan = plan_window_resize(wasMaximized, Qt::WindowStates(state), viewport);
        QCOMPARE(plan.storeGeometry, store);
        QCOMPARE(plan.fit, fit);
        QCOMPARE(plan.fitIfZoomedOut, fitIfZoomedOut);
        QCOMPARE(plan.wasMaximized, after);
    }

    void screenForDpi_data()
    {
        QTest::addColumn<QPoint>("centre");
        QTest::addColumn<int>("screen");
        // Rectangles are half-open. The first covers x 0 to 1919 and y 0 to 1079, so x 1920 is the
        // second's first column and y 1439 its last row. A point outside every rectangle gives -1,
        // including below the first screen, where the taller second screen does not reach.
        QTest::newRow("inside the first") << QPoint(500, 500) << 0;
        QTest::newRow("inside the second") << QPoint(2500, 300) << 1;
        QTest::newRow("last column of the first") << QPoint(1919, 10) << 0;
        QTest::newRow("first column of the second") << QPoint(1920, 10) << 1;
        QTest::newRow("bottom edge of the second") << QPoint(2000, 1439) << 1;
        QTest::newRow("below the first") << QPoint(500, 1200) << -1;
        QTest::newRow("left of all") << QPoint(-5, 10) << -1;
    }
    void screenForDpi()
    {
        QFETCH(QPoint, centre);
        QFETCH(int, screen);
        const std::vector<QRect> screens{QRect(0, 0, 1920, 1080), QRect(1920, 0, 2560, 1440)};
        QCOMPARE(screen_index_at(centre, screens), screen);
    }
};

QTEST_MAIN(TestMainWindowInput)
#include "test_main_window_input.moc"
