#include "common/painter/app/app_info.h"
#include "common/painter/app/settings.h"
#include "common/qt/app/application.h"
#include "common/qt/app/main_window.h"
#include "common/qt/canvas/glwidget.h"
#include "halvane/register_program.h"
#include "support/private_settings.h"

#include <QAction>
#include <QDialog>
#include <QDockWidget>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenuBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

// Keys and geometry of the real main window.
class TestMainWindowKeys : public QObject
{
    Q_OBJECT

    static bool Ready(MainWindow& window)
    {
        // No modal new-artwork dialog at the first show.
        window.mShowNewArtworkAtStartup = false;
        window.show();
        window.activateWindow();
        return QTest::qWaitForWindowActive(&window) &&
               QTest::qWaitFor([&] { return window.IsPainterCoreInitialized(); }, 20000);
    }

    static QAction* ActionById(MainWindow& window, QString const& id)
    {
        for (QAction* action : window.findChildren<QAction*>())
            if (action->property("id").toString() == id)
                return action;
        return nullptr;
    }

    static bool Press(MainWindow& window, int key, Qt::KeyboardModifiers mods = Qt::NoModifier,
                      bool autoRepeat = false)
    {
        QKeyEvent e(QEvent::KeyPress, key, mods, QString(), autoRepeat);
        return window.OnKeyPress(&e);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(mDir.isValid());
        QVERIFY(use_private_settings(mDir.path()));
        // A user who has seen the tutorial: its popup would keep the keyboard.
        Settings().setValue("tutorial/shown_v" + app_version(), true);
    }

    void guardsLetKeysThrough()
    {
        MainWindow window;
        // Before the core is ready no key is taken.
        QVERIFY(!Press(window, Qt::Key_Escape));
        QVERIFY(Ready(window));
        QVERIFY(Press(window, Qt::Key_Escape));
        // A focused text field keeps every key.
        auto* edit = new QLineEdit(&window);
        edit->show();
        edit->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), edit);
        QVERIFY(!Press(window, Qt::Key_Escape));
        QVERIFY(!Press(window, Qt::Key_Tab));
        delete edit;
        // Any key while a dialog is modal.
        QDialog dialog(&window);
        dialog.setModal(true);
        dialog.show();
        QTRY_VERIFY(QApplication::activeModalWidget());
        QVERIFY(!Press(window, Qt::Key_Escape));
    }

    void escapeLeavesFullScreenAndShowsTheMenuBar()
    {
        MainWindow window;
        QVERIFY(Ready(window));
        window.setWindowState(Qt::WindowFullScreen);
        window.GetMenuBar()->hide();
        QVERIFY(Press(window, Qt::Key_Escape));
        QVERIFY(!(window.windowState() & Qt::WindowFullScreen));
        QVERIFY(!window.GetMenuBar()->isHidden());
    }

    void tabHeldDownTogglesOnce()
    {
        MainWindow window;
        QVERIFY(Ready(window));
        QDockWidget* dock = nullptr;
        for (QDockWidget* d : window.GetDocks())
            if (d->isVisible())
                dock = d;
        QVERIFY(dock);
        QVERIFY(Press(window, Qt::Key_Tab));
        QVERIFY(!dock->isVisible());
        for (int i = 0; i < 5; ++i)
            Press(window, Qt::Key_Tab, Qt::NoModifier, true);
        QVERIFY(!dock->isVisible());
        QVERIFY(Press(window, Qt::Key_Tab));
        QVERIFY(dock->isVisible());
    }

    // The window's key handling and the action's own shortcut do not both run it.
    void menuShortcutRunsOnce()
    {
        MainWindow window;
        QVERIFY(Ready(window));
        auto* app = qobject_cast<Application*>(QCoreApplication::instance());
        app->mpMainWindow = &window;
        QAction* action = ActionById(window, "menuTools_edit");
        QVERIFY(action);
        QCOMPARE(action->shortcut(), QKeySequence("e"));
        QSignalSpy triggered(action, &QAction::triggered);
        QTest::keyClick(&window, Qt::Key_E);
        QCOMPARE(triggered.count(), 1);
        app->mpMainWindow = nullptr;
    }

    // Geometry is stored only from the normal state.
    void geometryStoredFromTheNormalState()
    {
        MainWindow window;
        QVERIFY(Ready(window));
        window.setWindowState(Qt::WindowNoState);
        window.resize(700, 500);
        QResizeEvent normal(QSize(700, 500), QSize(600, 400));
        QCoreApplication::sendEvent(&window, &normal);
        QByteArray stored;
        {
            Settings settings;
            stored = settings.value("mainwindow/geometry").toByteArray();
        }
        QCOMPARE(stored, window.saveGeometry());
        window.setWindowState(Qt::WindowMaximized);
        QResizeEvent maximized(QSize(1200, 900), QSize(700, 500));
        QCoreApplication::sendEvent(&window, &maximized);
        QVERIFY(window.WasMaximized());
        {
            Settings settings;
            QCOMPARE(settings.value("mainwindow/geometry").toByteArray(), stored);
        }
        window.setWindowState(Qt::WindowNoState);
        QCoreApplication::sendEvent(&window, &normal);
        QVERIFY(!window.WasMaximized());
    }

private:
    QTemporaryDir mDir;
};

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    Application app(argc, argv);
    register_program();
    TestMainWindowKeys test;
    return QTest::qExec(&test, argc, argv);
}
#include "test_main_window_keys.moc"
