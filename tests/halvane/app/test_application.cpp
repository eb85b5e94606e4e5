#include "common/painter/base/critical_error.h"
#include "common/painter/app/app_info.h"
#include "common/painter/app/settings.h"
#include "common/painter/core/painter.h"
#include "common/qt/app/application.h"
#include "common/qt/app/main_window.h"
#include "common/qt/canvas/glwidget.h"
#include "halvane/register_program.h"
#include "support/drain_queues.h"
#include "support/message_box_recorder.h"
#include "support/private_settings.h"

#include <QDialog>
#include <QDockWidget>
#include <QFileOpenEvent>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <new>

namespace
{
// Counts the keys that reach it.
class KeyTarget : public QWidget
{
public:
    explicit KeyTarget(QWidget* parent)
        : QWidget(parent)
    {
        setFocusPolicy(Qt::ClickFocus);
    }
    int presses = 0;

protected:
    void keyPressEvent(QKeyEvent*) override { ++presses; }
};

// Throws from its event handler.
class Thrower : public QObject
{
public:
    enum Kind
    {
        MEMORY,
        CRITICAL,
    };
    explicit Thrower(Kind kind)
        : mKind(kind)
    {}

protected:
    bool event(QEvent* e) override
    {
        if (e->type() != QEvent::User)
            return QObject::event(e);
        if (mKind == MEMORY)
            throw std::bad_alloc();
        throw critical_error("Fatal: the artwork is gone");
    }

private:
    Kind mKind;
};
// Declines every modal dialog (a question asked at start) while the timer lives.
void decline_modal_dialogs(QTimer& closer)
{
    closer.setInterval(50);
    QObject::connect(&closer, &QTimer::timeout, [] {
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
            dialog->reject();
    });
    closer.start();
}
} // namespace

class TestApplication : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(mDir.isValid());
        QVERIFY(use_private_settings(mDir.path()));
        // No modal new-artwork dialog over these windows: the tests drive the window itself.
        Settings settings;
        settings.setValue("general/show_new_artwork", false);
    }

    // A file the system asks for opens once the painter core is ready, once, and the latest of
    // the requests that waited wins: asked before the window is registered, before the core is
    // ready, or after (then at once).
    void fileOpenRequestOpensOnceWhenTheCoreIsReady_data()
    {
        QTest::addColumn<int>("askedWhen");
        QTest::newRow("before the window") << 0;
        QTest::newRow("before the core") << 1;
        QTest::newRow("after the core") << 2;
    }
    void fileOpenRequestOpensOnceWhenTheCoreIsReady()
    {
        QFETCH(int, askedWhen);
        auto* app = qobject_cast<Application*>(QCoreApplication::instance());
        QVERIFY(app && !app->mpMainWindow);
        Settings().setValue("tutorial/shown_v" + app_version(), true);
        QTimer closer;
        decline_modal_dialogs(closer);
        MessageBoxRecorder boxes;
        auto opened = [&boxes] {
            QStringList files;
            for (MessageBoxRecorder::Box const& box : boxes.boxes)
                if (box.text.startsWith("File does not exist"))
                    files << box.text;
            return files;
        };
        QTemporaryDir dir;
        QString const first = dir.filePath("first.hlv");
        QString const second = dir.filePath("second.hlv");
        auto ask = [app, first, second] {
            QFileOpenEvent a(first);
            QFileOpenEvent b(second);
            QVERIFY(QCoreApplication::sendEvent(app, &a));
            QVERIFY(QCoreApplication::sendEvent(app, &b));
            QCOMPARE(app->mPendingFile, second);
        };
        if (askedWhen == 0) {
            ask();
            // Kept for the window: nothing the requests posted opens a file meanwhile.
            drain_gui_queue();
            QVERIFY(opened().isEmpty());
        }
        {
            MainWindow window;
            app->mpMainWindow = &window;
            if (askedWhen == 1) {
                ask();
                QVERIFY(!window.IsPainterCoreInitialized());
            }
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            QTRY_VERIFY_WITH_TIMEOUT(window.IsPainterCoreInitialized(), 20000);
            if (askedWhen == 2) {
                // Served at once: nothing is left waiting.
                QFileOpenEvent b(second);
                QVERIFY(QCoreApplication::sendEvent(app, &b));
                QVERIFY(app->mPendingFile.isEmpty());
            }
            QTRY_VERIFY_WITH_TIMEOUT(!opened().isEmpty(), 20000);
            // One file opens: once the open's jobs and what they queued have run, no other follows.
            QVERIFY(drain_queues(window.GetCanvas()->GetPainter()));
            app->mpMainWindow = nullptr;
        }
        QCOMPARE(opened().size(), 1);
        QVERIFY2(opened().first().contains(second), qPrintable(opened().first()));
        QVERIFY(app->mPendingFile.isEmpty());
    }

    void consumedKeyNeverReachesTheFocusWidget_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("presses");
        QTest::newRow("Tab toggles the panels") << int(Qt::Key_Tab) << 0;
        QTest::newRow("A reaches the widget") << int(Qt::Key_A) << 1;
    }
    void consumedKeyNeverReachesTheFocusWidget()
    {
        QFETCH(int, key);
        QFETCH(int, presses);
        auto* app = qobject_cast<Application*>(QCoreApplication::instance());
        // A question the window asks at start (an auto-save left by the window before) is declined:
        // this test is about keys, and a modal dialog would keep them.
        QTimer closer;
        decline_modal_dialogs(closer);
        // A user who has seen the tutorial: its popup would keep the keyboard.
        Settings().setValue("tutorial/shown_v" + app_version(), true);
        MainWindow window;
        auto* target = new KeyTarget(window.GetDocks()[0]->widget());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The window takes no key before the painter core is ready.
        QTRY_VERIFY_WITH_TIMEOUT(window.IsPainterCoreInitialized(), 20000);
        app->mpMainWindow = &window;
        // A question declined meanwhile may take the focus back with it: ask again until it holds.
        QTRY_VERIFY_WITH_TIMEOUT((window.activateWindow(), target->setFocus(),
                                  QApplication::focusWidget() == static_cast<QWidget*>(target)),
                                 20000);
        QTest::keyClick(target, Qt::Key(key));
        app->mpMainWindow = nullptr;
        QCOMPARE(target->presses, presses);
        QCOMPARE(window.GetDocks()[0]->isVisible(), key != Qt::Key_Tab);
    }

    void outOfMemoryInAHandlerGoesOn()
    {
        MessageBoxRecorder boxes;
        auto* app = qobject_cast<Application*>(QCoreApplication::instance());
        Thrower thrower(Thrower::MEMORY);
        QEvent event(QEvent::User);
        QCOMPARE(QCoreApplication::sendEvent(&thrower, &event), false);
        QCOMPARE(boxes.count.load(), 1);
        QCOMPARE(boxes.boxes.front().text, QString("Not enough memory"));
        QVERIFY(!app->IsExitRequested());
    }

    void criticalErrorInAHandlerEndsWithOne()
    {
        MessageBoxRecorder boxes;
        auto* app = qobject_cast<Application*>(QCoreApplication::instance());
        Thrower thrower(Thrower::CRITICAL);
        QEvent event(QEvent::User);
        QCOMPARE(QCoreApplication::sendEvent(&thrower, &event), false);
        QCOMPARE(boxes.count.load(), 1);
        QCOMPARE(boxes.boxes.front().text, QString("Fatal: the artwork is gone"));
        QVERIFY(app->IsExitRequested());
        QCOMPARE(app->GetRequestedExitCode(), 1);
    }

private:
    QTemporaryDir mDir;
};

int main(int argc, char** argv)
{
    Application app(argc, argv);
    register_program();
    TestApplication test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_application.moc"
