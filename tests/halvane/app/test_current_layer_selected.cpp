// The Layers panel keeps the current layer's row selected through what the window does to the
// artwork: Scene Settings (a resize, whose layers the list shows again), Save As, a new artwork.
#include "common/painter/app/app_info.h"
#include "common/painter/app/settings.h"
#include "common/painter/base/painter_pause_guard.h"
#include "common/painter/core/painter.h"
#include "common/painter/layers/layer_manager.h"
#include "common/painter/view/canvas.h"
#include "common/qt/app/auto_save.h"
#include "common/qt/app/main_window.h"
#include "common/qt/canvas/glwidget.h"
#include "common/qt/layers/layers_view.h"
#include "common/qt/layers/panel_layers.h"
#include "support/private_settings.h"
#include "support/watchdog.h"
#include "support/window_test.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

// Each data row opens its own MainWindow and checks one thing: the Layers view selects exactly one
// row, the row at the layer manager's current position.
class TestCurrentLayerSelected : public QObject
{
    Q_OBJECT
    QTemporaryDir mDir;

private slots:
    // Points the settings at private new-user settings in the temporary directory, which lives as
    // long as the test object.
    void initTestCase() { QVERIFY(use_private_new_user_settings(mDir.path())); }
    // Removes the auto-save after each row so none carries over into the next row's window.
    void cleanup() { AutoSave::Instance().Remove(); }

    void afterTheWindowsCommands_data()
    {
        QTest::addColumn<QString>("command");
        // The test branches on this string: "resize" and "save as" each have a branch, and any
        // other value takes the new-artwork branch.
        QTest::newRow("scene settings") << "resize";
        QTest::newRow("save as") << "save as";
        QTest::newRow("new artwork") << "new";
    }
    void afterTheWindowsCommands()
    {
        QFETCH(QString, command);
        Watchdog watchdog("the window's commands", 120);
        MainWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.StartPeriodicUpdate();
        Painter* painter = window.GetCanvas()->GetPainter();
        QTRY_VERIFY_WITH_TIMEOUT(window.IsPainterCoreInitialized(), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(painter->IsArtworkInitialized(), 20000);
        LayersView* view = qobject_cast<PanelLayers*>(window.GetPanel("PanelLayers"))->GetLayersView();
        LayerManager* layers = painter->GetLayerManager();
        auto selected = [view, layers] {
            // The selection is compared to a one-element vector, so an empty selection or two
            // selected rows both fail. For example, with the current layer at 2, only rows {2}
            // pass.
            return view->GetSelectedRows() == std::vector<int>{layers->GetCurrentLayerPosition()};
        };
        // The selection must match before the command, so a mismatch at the end comes from the
        // command.
        QTRY_VERIFY(selected());

        // Scratch folder for the save-as row, removed when the function returns.
        QTemporaryDir dir;
        if (command == "resize") {
            int const width = painter->GetCanvas()->GetWidth();
            {
                // As the dialog does: accepted while it holds the painter.
                PainterPauseGuard pause(painter);
                // The width grows by 40 (800 becomes 840) so completion shows as a width change.
                // The inner scope releases the guard before the wait.
                window.ResizeArtwork(float(width) + 40.0f, 300.0f, 0, 0, 0);
            }
            QTRY_VERIFY_WITH_TIMEOUT(painter->GetCanvas()->GetWidth() != width, 20000);
        } else if (command == "save as") {
            window.SaveFileAs();
            QFileDialog* dialog = window.GetFileDialog(2);
            QTRY_VERIFY(dialog->isVisible());
            dialog->selectFile(dir.filePath("art.hlv"));
            // Accepting through the meta-object stands in for the user clicking the dialog's
            // button.
            QMetaObject::invokeMethod(dialog, "accept");
            // Once the current filename equals the chosen path, the save has gone through.
            QTRY_COMPARE_WITH_TIMEOUT(window.GetCurrentFilename(), dir.filePath("art.hlv"), 20000);
        } else {
            int const width = painter->GetCanvas()->GetWidth();
            window.SetupNewArtwork(float(width) + 40.0f, 300.0f, 0, 0, 0);
            QTRY_VERIFY_WITH_TIMEOUT(painter->GetCanvas()->GetWidth() != width, 20000);
        }
        // On failure it reports, for example, "0 rows selected, the current layer at 1".
        QTRY_VERIFY2(selected(), qPrintable(QString("%1 rows selected, the current layer at %2")
                                                .arg(view->GetSelectedRows().size())
                                                .arg(layers->GetCurrentLayerPosition())));
    }
};

int main(int argc, char** argv)
{
    return run_window_test<TestCurrentLayerSelected>(argc, argv);
}

#include "test_current_layer_selected.moc"
