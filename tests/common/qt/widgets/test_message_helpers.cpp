/*
 * Exercises the message-box helpers through MessageBoxRecorder, which captures each box's parent,
 * title, icon, text, text format, buttons and thread. The cases cover which widget becomes the
 * boxes' parent, that show_error, show_info and show_warning called from a worker return at once
 * and open their box later in the GUI thread, how exception texts are built, and how
 * exec_with_memory_retry frees undo actions through ActionsMemoryHolder or a given handler and
 * retries until it succeeds or nothing more can be freed.
 */
#include "common/painter/actions/actions.h"
#include "common/painter/actions/actions_memory_holder.h"
#include "common/qt/widgets/message_helpers.h"
#include "support/message_box_recorder.h"
#include "support/recording_action.h"
#include "support/worker_thread.h"

#include <QSemaphore>
#include <QWidget>
#include <QtTest>
#include <memory>
#include <new>
#include <stdexcept>

using ShowFn = void (*)(QString const&);
// Registering these types lets QTest data columns carry the function pointer, the icon and the
// exception.
Q_DECLARE_METATYPE(ShowFn)
Q_DECLARE_METATYPE(QMessageBox::Icon)
Q_DECLARE_METATYPE(std::shared_ptr<std::exception>)

class TestMessageHelpers : public QObject
{
    Q_OBJECT
    // Stand-ins for the main window; they live as long as the registration.
    QWidget mFirst, mSecond;

private slots:
    void mainWindowRegistration()
    {
        // Runs first: nothing has registered yet.
        QCOMPARE(main_window_widget(), nullptr);
        MessageBoxRecorder recorder;
        show_info("x");
        QCOMPARE(recorder.boxes.at(0).parent, nullptr);
        QCOMPARE(recorder.boxes.at(0).title, QString("Halvane 2"));

        QCOMPARE(set_main_window_widget(&mFirst), &mFirst);
        QCOMPARE(main_window_widget(), &mFirst);
        QCOMPARE(set_main_window_widget(), &mFirst);
        // Passing a widget to main_window_widget registers it just as set_main_window_widget does;
        // the call with no argument then returns it.
        QCOMPARE(main_window_widget(&mSecond), &mSecond); // one operation under two names
        QCOMPARE(set_main_window_widget(), &mSecond);
        show_info("y");
        // Boxes opened after registration take the registered widget as their parent.
        QCOMPARE(recorder.boxes.at(1).parent, &mSecond);
    }

    void boxesFromAWorkerOpenInTheGuiThread_data()
    {
        QTest::addColumn<ShowFn>("show");
        QTest::addColumn<QMessageBox::Icon>("icon");
        QTest::newRow("error") << ShowFn(&show_error) << QMessageBox::Critical;
        QTest::newRow("info") << ShowFn(&show_info) << QMessageBox::Information;
        QTest::newRow("warning") << ShowFn(&show_warning) << QMessageBox::Warning;
    }
    void boxesFromAWorkerOpenInTheGuiThread()
    {
        QFETCH(ShowFn, show);
        QFETCH(QMessageBox::Icon, icon);
        MessageBoxRecorder recorder;
        WorkerThread w;
        QSemaphore returned;
        // The worker only calls show and releases the semaphore; if show waited for the GUI
        // thread, which is blocked in tryAcquire below, the acquire would time out.
        exec_in_thread(
            &w.thread,
            [&] {
                show("From the painter");
                returned.release();
            },
            false, "");
        // The worker's call returns without waiting for the GUI thread, which is busy here.
        QVERIFY(returned.tryAcquire(1, 10000));
        // No box yet: the GUI thread has not run its event loop since the call was queued.
        QCOMPARE(int(recorder.count), 0);
        // QTRY_COMPARE spins the event loop, which delivers the queued box.
        QTRY_COMPARE(int(recorder.count), 1);
        MessageBoxRecorder::Box const& box = recorder.boxes[0];
        QCOMPARE(box.thread, qApp->thread());
        QCOMPARE(box.icon, icon);
        QCOMPARE(box.title, QString("Halvane 2"));
        QCOMPARE(box.text, QString("From the painter"));
        QCOMPARE(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    }

    void aBoxInTheGuiThreadOpensBeforeTheCallReturns()
    {
        MessageBoxRecorder recorder;
        show_warning(QString());
        // Called in the GUI thread, the box is recorded before the call returns, and an empty text
        // is passed through unchanged.
        QCOMPARE(int(recorder.count), 1);
        QCOMPARE(recorder.boxes[0].text, QString());
    }

    void outsideTextsAreShownAsPlainText()
    {
        // A file name that looks like markup must reach the user as it is.
        MessageBoxRecorder recorder;
        QString const name = "Unable to import the file '<img src=x><b>bold</b>.png'.";
        show_error(name);
        // Plain-text format keeps the tags from being rendered as markup.
        QCOMPARE(recorder.boxes[0].format, Qt::PlainText);
        QCOMPARE(recorder.boxes[0].text, name);
    }

    void exceptionTexts_data()
    {
        QTest::addColumn<std::shared_ptr<std::exception>>("error");
        QTest::addColumn<QString>("message");
        QTest::newRow("runtime error")
            << std::shared_ptr<std::exception>(new std::runtime_error("disk full")) << QString("disk full");
        QTest::newRow("UTF-8 text") << std::shared_ptr<std::exception>(
                                           new std::runtime_error("Datei \xc3\xbc"))
                                    << QString::fromUtf8("Datei \xc3\xbc");
        QTest::newRow("out of memory")
            << std::shared_ptr<std::exception>(new std::bad_alloc) << QString("Not enough memory");
        // std::bad_array_new_length derives from std::bad_alloc, so it gets the same memory
        // message.
        QTest::newRow("derived from out of memory")
            << std::shared_ptr<std::exception>(new std::bad_array_new_length) << QString("Not enough memory");
    }
    void exceptionTexts()
    {
        QFETCH(std::shared_ptr<std::exception>, error);
        QFETCH(QString, message);
        QCOMPARE(exception_message(*error), message);
        MessageBoxRecorder recorder;
        // The context is used verbatim, with no arg() applied, so %1 stays in it; a blank line and
        // "Error: " with the message follow.
        show_exception_error(*error, "Unable to save 'a%1b'.");
        QCOMPARE(recorder.boxes[0].icon, QMessageBox::Critical);
        // A marker in the context is text, not a place for the error.
        QCOMPARE(recorder.boxes[0].text, "Unable to save 'a%1b'.\n\nError: " + message);
    }

    void memoryRetryFreesOldActionsThenReports()
    {
        RecordingAction::Log log; // outlives the stack, whose actions write into it
        Actions actions;
        for (int i = 0; i < 10; ++i)
            QVERIFY(actions.AddAction(std::make_unique<RecordingAction>("a", &log, nullptr, 0, 1)));
        int runs = 0;
        auto allocation = [&] {
            ++runs;
            throw std::bad_alloc();
        };
        // Without a registered stack there is nothing to free, so the first failure is reported
        // after one run.
        QVERIFY(!exec_with_memory_retry(allocation)); // no stack registered: nothing to free
        QCOMPARE(runs, 1);

        ActionsMemoryHolder::Instance().SetActions(&actions);
        // Succeeds once one release made room.
        runs = 0;
        QVERIFY(exec_with_memory_retry([&] {
            if (++runs == 1)
                throw std::bad_alloc();
        }));
        // The first run threw, one release took the count from 10 to 8, and the second run
        // succeeded.
        QCOMPARE(runs, 2);
        QCOMPARE(actions.GetCount(), 8);

        // Keeps freeing (8 -> 6 -> 5 -> 4 -> 3 -> 2) until nothing more can go, then reports.
        runs = 0;
        QVERIFY(!exec_with_memory_retry(allocation));
        // Six runs with five releases between them (8 to 2); the sixth failure finds nothing more
        // to free and returns false.
        QCOMPARE(runs, 6);
        QCOMPARE(actions.GetCount(), 2);
        // Unregisters the local stack before it is destroyed at the end of this test.
        ActionsMemoryHolder::Instance().SetActions(nullptr);
    }

    void memoryRetryWithItsOwnHandler()
    {
        int runs = 0, frees = 0;
        QVERIFY(!exec_with_memory_retry(
            [&] {
                ++runs;
                throw std::bad_array_new_length();
            },
            [&] { return ++frees < 3; }));
        // Each failed run asks the handler once: frees 1 and 2 return true and allow another run,
        // free 3 returns false, so 3 runs end in false.
        QCOMPARE(runs, 3);
        QCOMPARE(frees, 3);
        // Only memory exceptions are caught; any other exception leaves exec_with_memory_retry.
        QVERIFY_EXCEPTION_THROWN(exec_with_memory_retry([] { throw std::runtime_error("other"); }),
                                 std::runtime_error);
    }
};

QTEST_MAIN(TestMessageHelpers)
#include "test_message_helpers.moc"
