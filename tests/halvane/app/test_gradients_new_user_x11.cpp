// A new user on a real X server keeps a gradient and a colour, quits and starts again: both are
// listed in the palette panel.
#include "common/painter/app/app_info.h"
#include "common/painter/app/settings.h"
#include "common/painter/image/gradient.h"
#include "common/qt/app/main_window.h"
#include "common/qt/canvas/glwidget.h"
#include "common/qt/colors/color_button.h"
#include "common/qt/colors/colors_model.h"
#include "common/qt/dialogs/dialog_question.h"
#include "halvane/qt/colors/gradients_model.h"
#include "halvane/qt/colors/panel_gradients.h"
#include "halvane/qt/colors/panel_gradients_form.h"
#include "support/private_settings.h"
#include "support/watchdog.h"

#include "../../common/qt/dialogs/modal_answer.h"

#include <QAction>
#include <QApplication>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

namespace
{
// Returns nullptr only when the window never gets exposed; if the painter's core is not up within
// 30 seconds it only warns and still returns the window, so callers check IsPainterCoreInitialized
// themselves.
std::unique_ptr<MainWindow> start()
{
    auto window = std::make_unique<MainWindow>();
    window->show();
    if (!QTest::qWaitForWindowExposed(window.get()))
        return nullptr;
    window->StartPeriodicUpdate();
    MainWindow* shown = window.get();
    if (!QTest::qWaitFor([shown] { return shown->GetCanvas()->IsPainterCoreInitialized(); }, 30000))
        qWarning("the painter's core did not come up");
    return window;
}

// The answer is registered before Quit is triggered, because the unsaved-changes question is modal
// and would otherwise block the trigger. The window is reset only after it has hidden, so the next
// start() builds a new window from the settings.
void quit(std::unique_ptr<MainWindow>& window)
{
    // Any question about unsaved changes is answered No.
    answer_next_modal([](QWidget* w) {
        // A DialogQuestion gets No, so nothing is saved; any other modal window that comes up is
        // closed.
        if (auto* q = qobject_cast<DialogQuestion*>(w))
            q->GetPushButton(DialogQuestion::NO)->click();
        else
            w->close();
    });
    // Quit is found by the action's "id" property; if no action has it, nothing is triggered and
    // the wait below fails after 20 seconds.
    for (QAction* action : window->actions())
        if (action->property("id").toString() == "menuFile_quit")
            action->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(!window->isVisible(), 20000);
    window.reset();
}
} // namespace

class TestGradientsNewUserX11 : public QObject
{
    Q_OBJECT

private slots:
    void keepsAGradientAndAColourAcrossStarts()
    {
        if (QGuiApplication::platformName() != "xcb")
            QSKIP("needs a real X server");
        Watchdog watchdog("a gradient and a colour kept across starts", 180);
        QTemporaryDir settingsDir;
        QVERIFY(use_private_settings(settingsDir.path()));
        {
            // This Settings object is scoped so it ends before the first window is built. The
            // values skip the new-artwork dialog and this version's tutorial, and point the
            // website at closed port 9.
            Settings settings;
            settings.setValue("show_new_artwork", false);
            settings.setValue("website_url", "http://127.0.0.1:9");
            settings.setValue("tutorial/shown_v" + app_version(), true);
        }

        std::unique_ptr<MainWindow> window = start();
        QVERIFY(window && window->GetCanvas()->IsPainterCoreInitialized());
        auto* panel = window->findChild<PanelGradients*>();
        QVERIFY(panel);
        PanelGradientsForm& ui = *panel->Form();
        // Colour and gradient are read after swatch 5 is clicked and the gradient is flipped, so
        // the kept values are the ones the two save buttons store.
        QTest::mouseClick(ui.colors[5], Qt::LeftButton);
        QTest::mouseClick(ui.buttonFlip, Qt::LeftButton);
        QColor const colour = ui.colors[5]->GetColor();
        Gradient const kept = panel->CopyGradient();
        int const gradients = panel->GetGradientsModel()->rowCount();
        QTest::mouseClick(ui.buttonSaveColor, Qt::LeftButton);
        QTest::mouseClick(ui.buttonSaveGradient, Qt::LeftButton);
        QCOMPARE(panel->GetGradientsModel()->rowCount(), gradients + 1);
        quit(window);

        // The second window uses the same private settings folder, so the saved colour and
        // gradient are read back; the new gradient is expected in the last row.
        window = start();
        QVERIFY(window && window->GetCanvas()->IsPainterCoreInitialized());
        panel = window->findChild<PanelGradients*>();
        QVERIFY(panel);
        QVERIFY(panel->GetColorsModel()->IndexOf(colour) >= 0);
        GradientsModel* model = panel->GetGradientsModel();
        QCOMPARE(model->rowCount(), gradients + 1);
        Gradient const* listed = model->GradientAt(model->rowCount() - 1);
        // Each stop's rgb() is compared, which leaves out alpha, together with its active flag.
        for (int i = 0; i < Gradient::kStops; ++i) {
            QCOMPARE(listed->mColors[size_t(i)].rgb(), kept.mColors[size_t(i)].rgb());
            QCOMPARE(bool(listed->mActive[size_t(i)]), bool(kept.mActive[size_t(i)]));
        }
        quit(window);
    }
};

int main(int argc, char** argv)
{
    // A real X display when there is one; the offscreen platform otherwise (then the test skips).
    if (!qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    // Forces software OpenGL in Mesa so the canvas starts without a GPU.
    qputenv("LIBGL_ALWAYS_SOFTWARE", "1");
    QApplication app(argc, argv);
    TestGradientsNewUserX11 test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_gradients_new_user_x11.moc"
