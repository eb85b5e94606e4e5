#include "common/painter/app/app_info.h"
#include "common/painter/app/settings.h"
#include "common/painter/core/painter.h"
#include "common/painter/layers/layer_editable.h"
#include "common/painter/layers/layer_manager.h"
#include "common/painter/strand/editor_path.h"
#include "common/painter/tools/bounding_box_editor.h"
#include "common/painter/tools/editor.h"
#include "common/qt/app/application.h"
#include "common/qt/app/main_window.h"
#include "common/qt/canvas/glwidget.h"
#include "common/qt/canvas/gui_new_brush_icon.h"
#include "halvane/lightfield/kestra_fields.h"
#include "halvane/lightfield/layer_kestra.h"
#include "halvane/register_program.h"
#include "support/private_settings.h"

#include <QAction>
#include <QDialog>
#include <QDockWidget>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <atomic>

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

    // An editable layer with a path of five points becomes current, and the canvas's editor edits it.
    static bool AddCurrentEditableLayer(GLWidget* canvas, std::atomic<LayerEditable*>& layer)
    {
        Painter* painter = canvas->GetPainter();
        if (!QTest::qWaitFor([&] { return painter->IsArtworkInitialized(); }, 20000))
            return false;
        painter->ExecKeepState(
            [&] {
                auto* editable = static_cast<LayerEditable*>(painter->GetLayerManager()->AddNewLayerEditable());
                for (int i = 0; i < 5; ++i)
                    editable->GetPath()->AddPoint(40.0f + 40.0f * float(i), 90.0f, 0.5f, 0, 1);
                EditorPath::BuildSpline(11, editable->GetPath()->mPoints, &editable->GetPath()->mSpline, 0);
                painter->GetLayerManager()->SetCurrentLayerById(editable->GetId(), true);
                layer = editable;
            },
            "");
        if (!QTest::qWaitFor([&] { return layer.load() != nullptr; }, 20000))
            return false;
        Editor* editor = canvas->GetEditor();
        return editor && QTest::qWaitFor([&] { return editor->GetEditedPath() == layer.load()->GetPath(); }, 20000);
    }

    // Runs once everything handed to the painter thread before it has run.
    static bool PainterQueueRan(Painter* painter)
    {
        auto ran = std::make_shared<std::atomic<bool>>(false);
        painter->ExecKeepState([ran] { *ran = true; }, "");
        return QTest::qWaitFor([&] { return ran->load(); }, 20000);
    }

    // The light field renders towards a target it will not reach while the test runs.
    static LayerKestra* StartLongRender(Painter* painter)
    {
        if (!QTest::qWaitFor([&] { return painter->IsArtworkInitialized(); }, 20000))
            return nullptr;
        std::atomic<LayerKestra*> field{nullptr};
        painter->ExecKeepState(
            [&] {
                auto* layer = dynamic_cast<LayerKestra*>(painter->GetLayerManager()->GetLayerByType(LayerType::KESTRA));
                if (!layer)
                    return;
                layer->GetKestraFields()->mpParameters->GetInt(KestraFieldsParameterIds::TARGET_ITERATIONS)->SetValue(999999);
                layer->mRestart = true;
                field = layer;
            },
            "");
        if (!QTest::qWaitFor([&] { return field.load() != nullptr; }, 20000))
            return nullptr;
        LayerKestra* layer = field;
        return QTest::qWaitFor([&] { return layer->mIterations.load() >= 3; }, 30000) ? layer : nullptr;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(mDir.isValid());
        QVERIFY(use_private_settings(mDir.path()));
        // A user who has seen the tutorial: its popup would keep the keyboard.
        Settings().setValue("tutorial/shown_v" + app_version(), true);
    }

    // While a brush preset's icon is drawn, Return saves it and Escape cancels the drawing, and
    // nothing else.
    void brushIconKeys()
    {
        MainWindow window;
        QVERIFY(Ready(window));
        GLWidget* canvas = window.GetCanvas();
        GuiNewBrushIcon* icon = canvas->GetNewBrushIcon();
        QSignalSpy saves(icon, &GuiNewBrushIcon::SaveRequested);
        canvas->GetPainter()->SetIsDrawingBrushIcon(true);
        QTRY_VERIFY_WITH_TIMEOUT(icon->IsActive() && icon->GetControls()->isVisible(), 20000);
        window.GetMenuBar()->hide();
        QVERIFY(Press(window, Qt::Key_Return));
        QCOMPARE(saves.count(), 1);
        QCOMPARE(saves.at(0).at(0).toString(), QString("brush name"));
        QVERIFY(Press(window, Qt::Key_Escape));
        QTRY_VERIFY_WITH_TIMEOUT(!icon->IsActive() && !icon->GetControls()->isVisible(), 20000);
        QVERIFY(window.GetMenuBar()->isHidden());
        QCOMPARE(saves.count(), 1);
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

    // Keys while the light field renders, on the canvas or with the File menu open. An open menu
    // takes the keys first: Escape closes it, the arrows move in the menus and never step the
    // timeline. No key ends the render: it goes on counting with the Render button lit.
    void keysLeaveTheRenderRunning_data()
    {
        QTest::addColumn<bool>("menuOpen");
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("menuOpenAfter");
        QTest::newRow("Escape on the canvas") << false << int(Qt::Key_Escape) << false;
        QTest::newRow("Escape closes the menu") << true << int(Qt::Key_Escape) << false;
        QTest::newRow("Right in the menu") << true << int(Qt::Key_Right) << true;
        QTest::newRow("Left in the menu") << true << int(Qt::Key_Left) << true;
    }
    void keysLeaveTheRenderRunning()
    {
        QFETCH(bool, menuOpen);
        QFETCH(int, key);
        QFETCH(bool, menuOpenAfter);
        MainWindow window;
        QVERIFY(Ready(window));
        auto* app = qobject_cast<Application*>(QCoreApplication::instance());
        app->mpMainWindow = &window;
        struct Detach
        {
            Application* app;
            ~Detach()
            {
                // Whatever menu the keys left open is closed.
                while (QWidget* popup = QApplication::activePopupWidget())
                    popup->close();
                app->mpMainWindow = nullptr;
            }
        } detach{app};
        GLWidget* canvas = window.GetCanvas();
        Painter* painter = canvas->GetPainter();
        auto* render = window.findChild<QPushButton*>("buttonKestraRender");
        QVERIFY(render && render->isChecked());
        LayerKestra* layer = StartLongRender(painter);
        QVERIFY2(layer, "the light field does not render");
        QSignalSpy next(painter, &PainterQtInterface::NextFrame_signal);
        QSignalSpy previous(painter, &PainterQtInterface::PrevFrame_signal);

        QMenu* file = nullptr;
        for (QAction* entry : window.GetMenuBar()->actions())
            if (entry->menu() && entry->text() == "&File")
                file = entry->menu();
        QVERIFY(file);
        QWidget* target = canvas;
        if (menuOpen) {
            window.GetMenuBar()->setActiveAction(file->menuAction());
            QTRY_VERIFY(file->isVisible() && QApplication::activePopupWidget() == file);
            target = file;
        }
        QTest::keyClick(target, Qt::Key(key));
        QCOMPARE(QApplication::activePopupWidget() != nullptr, menuOpenAfter);
        QCOMPARE(next.count() + previous.count(), 0);

        QVERIFY(PainterQueueRan(painter));
        const int counted = layer->mIterations.load();
        QTRY_VERIFY_WITH_TIMEOUT(layer->mIterations.load() >= counted + 3, 30000);
        QVERIFY(render->isChecked());
        QVERIFY(painter->IsRenderingEnabled());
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

    // Moving an editable layer is done with its path's handles.
    void movingAnEditableLayerUsesItsHandles()
    {
        MainWindow window;
        QVERIFY(Ready(window));
        GLWidget* canvas = window.GetCanvas();
        std::atomic<LayerEditable*> layer{nullptr};
        QVERIFY(AddCurrentEditableLayer(canvas, layer));
        canvas->GetEditor()->SetMode(1);
        canvas->StartMovingLayer();
        QTRY_COMPARE(canvas->GetEditor()->GetMode(), 5);
    }

    // The vector editor's keys: Control switches dragging to adding and removing points while it
    // is held, and the arrows nudge the handle box of modes 5 and 6. Steps: "p:" press, "r:"
    // release, "rr:" an auto-repeated release, each with a key and "+shift", "+ctrl" or "+alt";
    // "m:" sets the editor's mode by other means. lastConsumed -1: the shortcuts decide.
    void vectorEditorKeys_data()
    {
        QTest::addColumn<int>("startMode");
        QTest::addColumn<QString>("steps");
        QTest::addColumn<int>("lastConsumed");
        QTest::addColumn<int>("endMode");
        QTest::addColumn<QPointF>("pathShift");
        QTest::addColumn<QPointF>("strandsBoxShift");
        const QPointF none;
        QTest::newRow("control in mode 2") << 2 << "p:Ctrl" << 1 << 4 << none << none;
        QTest::newRow("control let go, back to 2") << 2 << "p:Ctrl r:Ctrl" << 1 << 2 << none << none;
        QTest::newRow("control let go, back to 3") << 3 << "p:Ctrl r:Ctrl" << 1 << 3 << none << none;
        QTest::newRow("auto-repeated release keeps 4") << 2 << "p:Ctrl rr:Ctrl" << 0 << 4 << none << none;
        QTest::newRow("then the real release") << 2 << "p:Ctrl rr:Ctrl r:Ctrl" << 1 << 2 << none << none;
        QTest::newRow("control in mode 1") << 1 << "p:Ctrl" << 0 << 1 << none << none;
        QTest::newRow("control in mode 4 stashes nothing") << 4 << "p:Ctrl r:Ctrl" << 0 << 4 << none << none;
        QTest::newRow("mode changed meanwhile stays") << 2 << "p:Ctrl m:1 r:Ctrl" << 0 << 1 << none << none;
        QTest::newRow("a second release restores nothing") << 3 << "p:Ctrl r:Ctrl m:4 r:Ctrl" << 0 << 4 << none << none;
        QTest::newRow("right by 1") << 5 << "p:Right" << 1 << 5 << QPointF(1, 0) << none;
        QTest::newRow("shift right by 10") << 5 << "p:Right+shift" << 1 << 5 << QPointF(10, 0) << none;
        QTest::newRow("control left by 10") << 5 << "p:Left+ctrl" << 1 << 5 << QPointF(-10, 0) << none;
        QTest::newRow("alt up by 10") << 5 << "p:Up+alt" << 1 << 5 << QPointF(0, -10) << none;
        QTest::newRow("down twice by 1") << 5 << "p:Down p:Down" << 1 << 5 << QPointF(0, 2) << none;
        QTest::newRow("control in mode 5 only focuses") << 5 << "p:Ctrl r:Ctrl" << 0 << 5 << none << none;
        QTest::newRow("mode 6 nudges the strands' box") << 6 << "p:Right" << 1 << 6 << none << QPointF(1, 0);
        QTest::newRow("no arrows in mode 2") << 2 << "p:Right" << -1 << 2 << none << none;
    }

    void vectorEditorKeys()
    {
        QFETCH(int, startMode);
        QFETCH(QString, steps);
        QFETCH(int, lastConsumed);
        QFETCH(int, endMode);
        QFETCH(QPointF, pathShift);
        QFETCH(QPointF, strandsBoxShift);
        MainWindow window;
        QVERIFY(Ready(window));
        GLWidget* canvas = window.GetCanvas();
        std::atomic<LayerEditable*> layer{nullptr};
        QVERIFY(AddCurrentEditableLayer(canvas, layer));
        Editor* editor = canvas->GetEditor();
        EditorPath* path = layer.load()->GetPath();
        editor->SetMode(startMode);
        window.setFocus();
        const QPointF before(path->mPoints[0].x, path->mPoints[0].y);
        BoundingBoxEditor* strandsBox = layer.load()->GetStrandsBoxEditor();
        strandsBox->SetBoundingBox(60.0f, 70.0f, 120.0f, 110.0f);
        const QPointF strandsBefore(strandsBox->mHandles[0].x, strandsBox->mHandles[0].y);

        bool consumed = false;
        for (QString const& step : steps.split(' ')) {
            const QString kind = step.section(':', 0, 0);
            const QStringList parts = step.section(':', 1).split('+');
            if (kind == "m") {
                editor->SetMode(parts[0].toInt());
                continue;
            }
            static const QHash<QString, int> keys{{"Ctrl", Qt::Key_Control}, {"Left", Qt::Key_Left},
                                                  {"Right", Qt::Key_Right}, {"Up", Qt::Key_Up},
                                                  {"Down", Qt::Key_Down}};
            Qt::KeyboardModifiers mods;
            for (QString const& m : parts.mid(1))
                mods |= m == "shift" ? Qt::ShiftModifier : m == "ctrl" ? Qt::ControlModifier : Qt::AltModifier;
            const int key = keys.value(parts[0]);
            if (kind == "p") {
                QKeyEvent e(QEvent::KeyPress, key, mods | (key == Qt::Key_Control ? Qt::ControlModifier : Qt::NoModifier));
                consumed = window.OnKeyPress(&e);
            } else {
                QKeyEvent e(QEvent::KeyRelease, key, mods, QString(), kind == "rr");
                consumed = window.OnKeyRelease(&e);
            }
        }
        if (lastConsumed >= 0)
            QCOMPARE(consumed, lastConsumed == 1);
        QCOMPARE(editor->GetMode(), endMode);
        QCOMPARE(QPointF(path->mPoints[0].x, path->mPoints[0].y) - before, pathShift);
        QCOMPARE(QPointF(strandsBox->mHandles[0].x, strandsBox->mHandles[0].y) - strandsBefore, strandsBoxShift);
        if (startMode >= 5)
            QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(canvas));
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
