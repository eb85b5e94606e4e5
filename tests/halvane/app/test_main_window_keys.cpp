#include "common/painter/app/app_info.h"
#include "common/painter/app/settings.h"
#include "common/painter/core/painter.h"
#include "common/painter/layers/layer_editable.h"
#include "common/painter/layers/layer_manager.h"
#include "common/painter/image/palette.h"
#include "common/painter/strand/editor_path.h"
#include "common/painter/tools/brush_pick_color.h"
#include "common/painter/tools/tool_manager.h"
#include "common/painter/tools/bounding_box_editor.h"
#include "common/painter/tools/editor.h"
#include "common/qt/app/application.h"
#include "common/qt/app/dpi_manager.h"
#include "common/qt/app/main_window.h"
#include "common/qt/canvas/glwidget.h"
#include "common/qt/canvas/gui_new_brush_icon.h"
#include "common/qt/canvas/scalable_image.h"
#include "halvane/lightfield/editor/kestra_field_editor.h"
#include "halvane/lightfield/kestra_fields.h"
#include "halvane/lightfield/layer_kestra.h"
#include "halvane/register_program.h"
#include "support/private_settings.h"

#include <QAction>
#include <QDialog>
#include <QAbstractSpinBox>
#include <QDockWidget>
#include <QDropEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QMutexLocker>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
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

    // The window takes the keys the application is given while this lives.
    struct KeysToWindow
    {
        explicit KeysToWindow(MainWindow& window) { app->mpMainWindow = &window; }
        ~KeysToWindow() { app->mpMainWindow = nullptr; }
        Application* app = qobject_cast<Application*>(QCoreApplication::instance());
    };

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

    // Escape while a placed picture is active cancels the placing and nothing else; without one,
    // the colour picker's Escape brings back the colour it was chosen with.
    void escapeWithAPlacedPictureOnlyCancelsIt()
    {
        MainWindow window;
        QVERIFY(Ready(window));
        GLWidget* canvas = window.GetCanvas();
        Painter* painter = canvas->GetPainter();
        QTRY_VERIFY_WITH_TIMEOUT(painter->IsArtworkInitialized(), 20000);
        // The set-up's last work (a white basic colour among it) runs at the painter's next pass.
        QTRY_VERIFY_WITH_TIMEOUT(!painter->HasWaitingWork(), 20000);
        std::atomic<bool> bitmap{false};
        painter->ExecKeepState(
            [&] {
                LayerManager* layers = painter->GetLayerManager();
                if (Layer* layer = layers->GetLayerByType(LayerType::BITMAP)) {
                    layers->SetCurrentLayerById(layer->GetId(), true);
                    bitmap = true;
                }
                painter->GetPalette()->mBasicColor = ColorAuc(1, 2, 3, 255);
                painter->GetToolManager()->SetCurrentTool(ToolId::PICK_COLOR);
            },
            "");
        QVERIFY(PainterQueueRan(painter));
        QVERIFY(bitmap.load());
        QTRY_COMPARE(painter->GetBrushPickColor()->GetStoredColor(), QColor(1, 2, 3));
        painter->ExecKeepState([&] { painter->GetPalette()->mBasicColor = ColorAuc(200, 100, 50, 255); }, "");
        QVERIFY(PainterQueueRan(painter));
        auto basic = [painter] {
            const ColorAuc c = painter->GetPalette()->mBasicColor.load();
            return QColor(c.r, c.g, c.b);
        };

        canvas->StartMovingLayer();
        ScalableImage* placed = canvas->GetScalableImage();
        QTRY_VERIFY_WITH_TIMEOUT(placed->IsActive(), 20000);
        QVERIFY(Press(window, Qt::Key_Escape));
        QTRY_VERIFY_WITH_TIMEOUT(!placed->IsActive(), 20000);
        // A reset would have been handed to the painter thread and on to it again.
        QVERIFY(PainterQueueRan(painter));
        QVERIFY(PainterQueueRan(painter));
        QCOMPARE(basic(), QColor(200, 100, 50));

        QVERIFY(Press(window, Qt::Key_Escape));
        QTRY_COMPARE_WITH_TIMEOUT(basic(), QColor(1, 2, 3), 20000);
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

    // An open menu keeps the keys it is given, as it keeps the pointer: a command's shortcut does
    // not run behind it. With the menu closed the same key runs the command, also from a floating
    // panel: the shortcuts stay application-wide.
    void keysInAnOpenMenuStayThere_data()
    {
        QTest::addColumn<QString>("menu");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("command");
        QTest::newRow("0 in File zooms nothing") << "&File" << int(Qt::Key_0) << "menuView_zoom_100";
        QTest::newRow("e in Help edits nothing") << "&Help" << int(Qt::Key_E) << "menuTools_edit";
        QTest::newRow("+ in Scene zooms nothing") << "&Scene" << int(Qt::Key_Plus) << "menuView_zoom_in";
    }
    void keysInAnOpenMenuStayThere()
    {
        QFETCH(QString, menu);
        QFETCH(int, key);
        QFETCH(QString, command);
        MainWindow window;
        QVERIFY(Ready(window));
        auto* app = qobject_cast<Application*>(QCoreApplication::instance());
        app->mpMainWindow = &window;
        struct Detach
        {
            Application* app;
            ~Detach()
            {
                while (QWidget* popup = QApplication::activePopupWidget())
                    popup->close();
                app->mpMainWindow = nullptr;
            }
        } detach{app};
        QAction* action = ActionById(window, command);
        QVERIFY(action);
        QVERIFY(action->shortcut().matches(QKeySequence(key)) == QKeySequence::ExactMatch);
        QSignalSpy triggered(action, &QAction::triggered);
        QMenu* open = nullptr;
        for (QAction* entry : window.GetMenuBar()->actions())
            if (entry->menu() && entry->text() == menu)
                open = entry->menu();
        QVERIFY(open);
        window.GetMenuBar()->setActiveAction(open->menuAction());
        QTRY_VERIFY(open->isVisible() && QApplication::activePopupWidget() == open);
        QTest::keyClick(open, Qt::Key(key));
        QCOMPARE(triggered.count(), 0);
        QVERIFY(open->isVisible());

        open->close();
        QTRY_VERIFY(!QApplication::activePopupWidget());
        QTest::keyClick(&window, Qt::Key(key));
        QCOMPARE(triggered.count(), 1);
        QDockWidget* dock = nullptr;
        for (QDockWidget* d : window.GetDocks())
            if (d->isVisible() && !dock && d->findChild<QPushButton*>())
                dock = d;
        QVERIFY(dock);
        dock->setFloating(true);
        auto* button = dock->findChild<QPushButton*>();
        dock->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(dock));
        button->setFocus();
        QTest::keyClick(button, Qt::Key(key));
        QCOMPARE(triggered.count(), 2);
    }

    // Undo and redo from a focused spin box reach the artwork's undo, where the box's line edit took
    // them for its own history, empty after every value set: a value typed into the box goes back
    // and comes again. Digits and the box's editing keys (select all) stay in the box.
    void undoFromAFocusedSpinBox_data()
    {
        QTest::addColumn<QString>("box");
        QTest::newRow("Scene, target steps") << "spinboxKestraTargetIterations";
        QTest::newRow("Parameters, Force") << "spinboxMass";
    }
    void undoFromAFocusedSpinBox()
    {
        QFETCH(QString, box);
        MainWindow window;
        QVERIFY(Ready(window));
        KeysToWindow keys(window);
        Painter* painter = window.GetCanvas()->GetPainter();
        QVERIFY(QTest::qWaitFor([&] { return painter->IsArtworkInitialized(); }, 20000));
        auto* layer = dynamic_cast<LayerKestra*>(painter->GetLayerManager()->GetLayerByType(LayerType::KESTRA));
        QVERIFY(layer);
        KestraFields* fields = layer->GetKestraFields();
        KestraFieldEditor* editor = painter->GetKestraFieldEditor();
        QVERIFY(editor);
        QTRY_VERIFY_WITH_TIMEOUT(editor->GetKestraFields() == fields, 20000);
        auto* spin = window.findChild<QAbstractSpinBox*>(box);
        QVERIFY(spin);
        // What the box edits, read under the lock the render reads it under.
        std::function<float()> value;
        if (box == "spinboxMass") {
            editor->SetSelectedFields({0});
            KestraField* field = &fields->mFields[size_t(fields->mOrder[0])];
            value = [field] {
                QMutexLocker lock(field->mpParameters->GetMutex().GetMutex());
                return field->mpParameters->GetFloat(KestraFieldsParameterIds::FIELD_MASS)->GetValueIn();
            };
        } else {
            value = [fields] {
                QMutexLocker lock(fields->mpParameters->GetMutex().GetMutex());
                return float(fields->mpParameters->GetInt(KestraFieldsParameterIds::TARGET_ITERATIONS)->GetValue());
            };
        }
        QTRY_VERIFY_WITH_TIMEOUT(spin->isEnabled(), 10000);
        QVERIFY(PainterQueueRan(painter));
        const float before = value();
        const QString shown = spin->text();
        spin->setFocus();
        QTRY_VERIFY(spin->hasFocus());
        spin->selectAll();
        QTest::keyClicks(spin, "7");
        QCOMPARE(spin->text().trimmed(), QString("7"));
        // Return sets the box's text anew, which empties its line edit's own history.
        QTest::keyClick(spin, Qt::Key_Return);
        const float typed = value();
        QVERIFY(typed != before);

        QTest::keyClick(spin, Qt::Key_Z, Qt::ControlModifier);
        QTRY_COMPARE_WITH_TIMEOUT(value(), before, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(spin->text(), shown, 10000);
        QVERIFY(spin->hasFocus());
        QTest::keyClick(spin, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        QTRY_COMPARE_WITH_TIMEOUT(value(), typed, 10000);

        // Ctrl+A selects the box's text, not every field; the digit then replaces it.
        const std::unordered_set<int> selected = editor->GetSelectedFields();
        QTest::keyClick(spin, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(spin, "9");
        QCOMPARE(spin->text().trimmed(), QString("9"));
        QVERIFY(value() != typed);
        QCOMPARE(editor->GetSelectedFields(), selected);
    }

    // A painter and a canvas at rest (slow passes, slow ticks) take their full pace at once, not at
    // the next slow pass or tick, on every path that needs a pass: a key the keyboard's actions
    // take, a key the window takes itself, work posted to the painter, a dropped picture and a DPI
    // change. The first two never reach the canvas's filter, which ends a rest at other input.
    void restEndsOnEveryPathThatNeedsAPass_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("Right, the next frame") << "next frame";
        QTest::newRow("Escape, the window's own") << "escape";
        QTest::newRow("work posted to the painter") << "posted work";
        // A pause (an auto-save's) comes and goes at rest; the work posted after it ends the rest.
        QTest::newRow("work posted after a pause") << "pause, posted work";
        QTest::newRow("a picture dropped") << "drop";
        QTest::newRow("a DPI change") << "dpi";
    }
    void restEndsOnEveryPathThatNeedsAPass()
    {
        QFETCH(QString, path);
        MainWindow window;
        QVERIFY(Ready(window));
        KeysToWindow keys(window);
        DpiManager& dpi = DpiManager::Instance();
        struct Restore
        {
            DpiManager& dpi;
            float shown;
            ~Restore() { dpi.SetDpi(shown); }
        } restore{dpi, dpi.GetDpi()};
        GLWidget* canvas = window.GetCanvas();
        Painter* painter = canvas->GetPainter();
        window.StartPeriodicUpdate();
        QTRY_VERIFY_WITH_TIMEOUT(painter->IsArtworkInitialized(), 20000);
        // Nothing renders: the canvas soon shows the same picture tick after tick.
        painter->SetRenderingEnabled(false);
        canvas->setFocus(Qt::OtherFocusReason);
        QTimer* tick = canvas->GetUpdateTimer();
        auto resting = [&] { return tick->interval() > 10 && painter->IsResting(); };
        QTRY_VERIFY_WITH_TIMEOUT(resting(), 60000);
        QSignalSpy next(painter, &PainterQtInterface::NextFrame_signal);

        // A key's press alone: its release, which the filter sees, comes as late as the user lets go.
        int const key = path == "next frame" ? Qt::Key_Right : path == "escape" ? Qt::Key_Escape : 0;
        if (key) {
            QTest::keyPress(canvas, Qt::Key(key));
            QCOMPARE(next.count(), key == Qt::Key_Right ? 1 : 0);
        } else if (path.endsWith("posted work")) {
            if (path.startsWith("pause")) {
                painter->Pause();
                painter->Resume();
                QVERIFY(tick->interval() > 10);
            }
            painter->ExecKeepState([] {}, "");
        } else if (path == "drop") {
            QImage picture(32, 24, QImage::Format_ARGB32);
            picture.fill(Qt::green);
            QMimeData data;
            data.setImageData(picture);
            const QPoint at = canvas->mapTo(&window, canvas->rect().center());
            QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(&window, &enter);
            QVERIFY(enter.isAccepted());
            QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            drop.setAccepted(false);
            QCoreApplication::sendEvent(&window, &drop);
            QVERIFY(drop.isAccepted());
        } else {
            dpi.SetDpi(restore.shown * 2.0f);
        }
        // Read at once: a tick or a pass that came meanwhile would not show whether the path woke them.
        QVERIFY(!painter->IsResting());
        QCOMPARE(tick->interval(), 10);
        if (key)
            QTest::keyRelease(canvas, Qt::Key(key));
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

    // The keys of a picture placed over the canvas: Control sets the Control flag of its handles
    // and letting go clears it, both consumed; the arrows move it; after any key the canvas has the
    // focus. Steps as above; lastConsumed -1: the shortcuts decide.
    void placedPictureKeys_data()
    {
        QTest::addColumn<QString>("steps");
        QTest::addColumn<int>("lastConsumed");
        QTest::addColumn<bool>("controlHeld");
        QTest::addColumn<QPointF>("shift");
        QTest::newRow("control let go") << "r:Ctrl" << 1 << false << QPointF();
        QTest::newRow("control down again") << "r:Ctrl p:Ctrl" << 1 << true << QPointF();
        QTest::newRow("auto-repeated release keeps it") << "r:Ctrl p:Ctrl rr:Ctrl" << -1 << true << QPointF();
        QTest::newRow("right by 1") << "p:Right" << 1 << true << QPointF(1, 0);
        QTest::newRow("shift left by 10") << "p:Left+shift" << 1 << true << QPointF(-10, 0);
        QTest::newRow("control up by 10") << "p:Up+ctrl" << 1 << true << QPointF(0, -10);
        QTest::newRow("another key only focuses") << "p:F13" << -1 << true << QPointF();
    }

    void placedPictureKeys()
    {
        QFETCH(QString, steps);
        QFETCH(int, lastConsumed);
        QFETCH(bool, controlHeld);
        QFETCH(QPointF, shift);
        MainWindow window;
        QVERIFY(Ready(window));
        GLWidget* canvas = window.GetCanvas();
        QTRY_VERIFY_WITH_TIMEOUT(canvas->GetPainter()->IsArtworkInitialized(), 20000);
        QImage picture(40, 30, QImage::Format_ARGB32);
        picture.fill(Qt::red);
        canvas->ImportPicture(picture, "placed");
        ScalableImage* placed = canvas->GetScalableImage();
        QTRY_VERIFY_WITH_TIMEOUT(placed->IsActive() && !placed->GetBoundingBox().IsEmpty(), 20000);
        window.setFocus();
        const BoundingBox<float> before = placed->GetBoundingBox();

        bool consumed = false;
        for (QString const& step : steps.split(' ')) {
            const QString kind = step.section(':', 0, 0);
            const QStringList parts = step.section(':', 1).split('+');
            static const QHash<QString, int> keys{{"Ctrl", Qt::Key_Control}, {"Left", Qt::Key_Left},
                                                  {"Right", Qt::Key_Right}, {"Up", Qt::Key_Up},
                                                  {"Down", Qt::Key_Down},    {"F13", Qt::Key_F13}};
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
        QCOMPARE(placed->GetEditor()->mControlHeld, controlHeld);
        const BoundingBox<float> after = placed->GetBoundingBox();
        QCOMPARE(QPointF(after.x0 - before.x0, after.y0 - before.y0), shift);
        if (steps.contains("p:"))
            QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(canvas));
        canvas->GetPainter()->CancelScalableImage();
        QTRY_VERIFY_WITH_TIMEOUT(!placed->IsActive(), 20000);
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
