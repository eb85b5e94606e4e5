/*
 * Drives a KeySequenceEdit through synthetic key events and checks what it shows, what it stores
 * and when it emits keySequenceChanged. Press and Release build QKeyEvents and deliver them
 * synchronously with sendEvent, so a check right after them sees the widget's state without
 * running an event loop. The rule shared by the tests is that a press updates the text and the
 * stored sequence at once. The signal waits for a release or for the single-shot sequence timer.
 */
#include "common/qt/keyboard/key_sequence_edit.h"

#include <QKeyEvent>
#include <QSignalSpy>
#include <QTimer>
#include <QDeadlineTimer>
#include <QtTest>
#include <thread>

class TestKeySequenceEdit : public QObject
{
    Q_OBJECT

    static void Press(KeySequenceEdit& edit, int key, Qt::KeyboardModifiers mods = Qt::NoModifier,
                      bool repeat = false)
    {
        // The last argument marks the press as auto-repeated, which the timer test uses to restart
        // the wait.
        QKeyEvent e(QEvent::KeyPress, key, mods, QString(), repeat);
        QCoreApplication::sendEvent(&edit, &e);
    }
    static void Release(KeySequenceEdit& edit, int key, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QKeyEvent e(QEvent::KeyRelease, key, mods);
        QCoreApplication::sendEvent(&edit, &e);
    }

private slots:
    void construction()
    {
        KeySequenceEdit edit;
        QVERIFY(edit.isReadOnly());
        QCOMPARE(edit.placeholderText(), QString("Press shortcut"));
        QVERIFY(edit.GetSequenceTimer()->isSingleShot());
        QSignalSpy spy(&edit, SIGNAL(keySequenceChanged()));
        // Setting the sequence from code updates the text but does not emit, unlike a captured
        // key.
        edit.SetKeySequence("Ctrl+Z");
        QCOMPARE(edit.text(), QString("Ctrl+Z"));
        QCOMPARE(edit.GetKeySequence(), QString("Ctrl+Z"));
        QCOMPARE(spy.count(), 0);
    }

    void captures_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("mods");
        QTest::addColumn<QString>("sequence");
        // A modifier key's own press carries no modifier: QKeyEvent adds it.
        QTest::newRow("Shift alone") << int(Qt::Key_Shift) << 0 << "Shift";
        QTest::newRow("Ctrl alone") << int(Qt::Key_Control) << 0 << "Ctrl";
        QTest::newRow("Alt alone") << int(Qt::Key_Alt) << 0 << "Alt";
        // Both Meta and the Super keys are shown as "Win".
        QTest::newRow("Meta alone") << int(Qt::Key_Meta) << 0 << "Win";
        QTest::newRow("Super alone") << int(Qt::Key_Super_L) << 0 << "Win";
        QTest::newRow("Win+Shift+F5")
            << int(Qt::Key_F5) << int(Qt::MetaModifier | Qt::ShiftModifier) << "Win+Shift+F5";
        QTest::newRow("Ctrl+Alt+F") << int(Qt::Key_F) << int(Qt::AltModifier | Qt::ControlModifier)
                                    << "Ctrl+Alt+F";
        // The keypad modifier does not appear in the captured text.
        QTest::newRow("keypad digit") << int(Qt::Key_7) << int(Qt::KeypadModifier) << "7";
        QTest::newRow("Del") << int(Qt::Key_Delete) << 0 << "Del";
        QTest::newRow("Ctrl+Shift+Z")
            << int(Qt::Key_Z) << int(Qt::ControlModifier | Qt::ShiftModifier) << "Ctrl+Shift+Z";
    }
    void captures()
    {
        QFETCH(int, key);
        QFETCH(int, mods);
        QFETCH(QString, sequence);
        KeySequenceEdit edit;
        QSignalSpy spy(&edit, SIGNAL(keySequenceChanged()));
        Press(edit, key, Qt::KeyboardModifiers(mods));
        QCOMPARE(edit.GetKeySequence(), sequence);
        QCOMPARE(edit.text(), sequence);
        QVERIFY(edit.isReadOnly());
        // Nothing is announced on the press itself; the release below emits exactly once.
        QCOMPARE(spy.count(), 0);
        Release(edit, key);
        QCOMPARE(spy.count(), 1);
    }

    void ctrlThenSFiresOnceOnTheReleaseOfS()
    {
        KeySequenceEdit edit;
        QSignalSpy spy(&edit, SIGNAL(keySequenceChanged()));
        Press(edit, Qt::Key_Control);
        QCOMPARE(edit.text(), QString("Ctrl"));
        Press(edit, Qt::Key_S, Qt::ControlModifier);
        QCOMPARE(edit.text(), QString("Ctrl+S"));
        Release(edit, Qt::Key_S, Qt::ControlModifier);
        QCOMPARE(spy.count(), 1);
        // The Ctrl release after the S release adds no second signal and leaves "Ctrl+S" stored.
        Release(edit, Qt::Key_Control, Qt::ControlModifier);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(edit.GetKeySequence(), QString("Ctrl+S"));
    }

    void shiftWhileCtrlHeldClearsOnlyTheDisplay()
    {
        KeySequenceEdit edit;
        QSignalSpy spy(&edit, SIGNAL(keySequenceChanged()));
        Press(edit, Qt::Key_Control);
        Press(edit, Qt::Key_Shift, Qt::ControlModifier);
        // Pressing Shift while Ctrl is held blanks the text, yet the stored sequence stays the
        // earlier "Ctrl".
        QCOMPARE(edit.text(), QString());
        QCOMPARE(edit.GetKeySequence(), QString("Ctrl"));
        Release(edit, Qt::Key_Shift, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(edit.GetKeySequence(), QString("Ctrl"));
    }

    void typingDoesNotEdit()
    {
        KeySequenceEdit edit;
        edit.show();
        QTest::keyClicks(&edit, "abc");
        // The edit stays read-only. Each click replaces the captured sequence, so only the last
        // key remains, shown as "C".
        QCOMPARE(edit.text(), QString("C"));
    }

    // Without a release the signal comes 2000 ms after the last press; repeats restart the wait.
    void timerFiresWithoutARelease()
    {
        KeySequenceEdit edit;
        QSignalSpy spy(&edit, SIGNAL(keySequenceChanged()));
        Press(edit, Qt::Key_Right);
        QTimer* timer = edit.GetSequenceTimer();
        QVERIFY(timer->isActive());
        QCOMPARE(timer->interval(), 2000);
        // Once the wait has run down a little, a repeat gives it back whole. No event is delivered
        // meanwhile, so the first wait cannot end in between, however long this takes.
        QDeadlineTimer spin(20000);
        // Busy-wait until 200 ms of the 2000 ms have gone. The 20-second deadline makes a timer
        // that never runs down fail the check below instead of hanging.
        while (timer->remainingTime() >= 1800 && !spin.hasExpired())
            std::this_thread::yield();
        QVERIFY(timer->remainingTime() < 1800);
        // A repeated press restarts the single-shot timer, so its remaining time climbs back above
        // 1800.
        Press(edit, Qt::Key_Right, Qt::NoModifier, true);
        QVERIFY(timer->remainingTime() > 1800);
        QCOMPARE(spy.count(), 0);
        // wait runs the event loop, the only place the timer can fire; 4000 ms leaves room for the
        // full 2000 ms wait.
        QVERIFY(spy.wait(4000));
        QCOMPARE(spy.count(), 1);
        // A release after the timer elapsed emits nothing.
        Release(edit, Qt::Key_Right);
        QCOMPARE(spy.count(), 1);
        // The elapsed timer announces even an empty sequence.
        KeySequenceEdit empty;
        QSignalSpy emptySpy(&empty, SIGNAL(keySequenceChanged()));
        // The slot is called directly on a fresh edit that never saw a key.
        empty.sequenceTimerElapsed();
        QCOMPARE(emptySpy.count(), 1);
    }
};

QTEST_MAIN(TestKeySequenceEdit)
#include "test_key_sequence_edit.moc"
