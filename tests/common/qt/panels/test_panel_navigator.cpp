/*
 * Tests PanelNavigator, the zoom and rotation panel, together with zoom_slider_map, which converts
 * between a view scale and a slider position. The Fixture hands the panel a FakePainter whose
 * viewport is real; the panel's requests are queued and take effect only when the viewport's
 * Update runs, after which the panel's controls follow the view. The tests check that each change
 * comes back to the controls once without the updated controls asking for a new scale, that a
 * panel with no painter ignores input, and that a destroyed panel stops following the view.
 */
#include "common/painter/view/viewport_fixture.h"
#include "common/qt/panels/panel_navigator.h"
#include "common/qt/panels/zoom_slider_map.h"
#include "common/qt/widgets/message_helpers.h"
#include "support/fake_painter.h"

#include <QAction>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QtTest>
#include <cmath>

class TestPanelNavigator : public QObject
{
    Q_OBJECT

private:
    // A panel over a real viewport; the viewport applies requests on Update.
    struct Fixture
    {
        Fixture()
        {
            // The painter must point at the viewport before SetPainter, so the panel can reach the
            // view through it.
            painter.mpViewport = view.viewport.get();
            panel.SetPainter(&painter);
            panel.PainterInitializationFinished();
            // One Update after setup applies whatever initialization queued, so each test starts
            // with panel and view in step.
            view.viewport->Update();
        }
        // Applies queued requests and counts those that were queued.
        void Apply() { view.viewport->Update(); }
        // The X scale of the view's transform serves as the zoom.
        float Scale() { return view.viewport->GetTransform().mScaleX; }

        // Members are built in declaration order and destroyed in reverse, so the panel goes first
        // and the viewport it follows outlives it.
        ViewportFixture view{400, 300, 800, 600};
        FakePainter painter;
        PanelNavigator panel;
    };

private slots:
    void sliderMap_data()
    {
        QTest::addColumn<float>("scale");
        QTest::addColumn<int>("position");
        // The rows fit position = round(1 + 100 * sqrt(scale - 0.01)): 0.5 gives 1 + 100 * 0.7 =
        // 71, and 2 gives 1 + 100 * 1.4107 = 142.07, so 142.
        QTest::newRow("1.0") << 1.0f << 100;
        QTest::newRow("0.25") << 0.25f << 50;
        QTest::newRow("0.5") << 0.5f << 71;
        QTest::newRow("2") << 2.0f << 142;
        QTest::newRow("4") << 4.0f << 201;
        QTest::newRow("8") << 8.0f << 284;
        QTest::newRow("16") << 16.0f << 401;
        QTest::newRow("20") << 20.0f << 448;
        // The smallest zoom: float 0.01 minus a double 0.01 was a tiny negative root.
        QTest::newRow("0.01") << 0.01f << 1;
        // Scales below the minimum and NaN both land on the first position, 1.
        QTest::newRow("below the minimum") << 0.001f << 1;
        QTest::newRow("not a number") << std::nanf("") << 1;
    }
    void sliderMap()
    {
        QFETCH(float, scale);
        QFETCH(int, position);
        QCOMPARE(zoom_slider_map::ScaleToSlider(scale, 1), position);
    }

    void sliderToScale_data()
    {
        QTest::addColumn<int>("position");
        QTest::addColumn<float>("scale");
        // The inverse is scale = 0.01 + ((position - 1) / 100)^2: 200 gives 0.01 + 1.99^2 =
        // 3.9701, and 101 gives 1.01.
        QTest::newRow("1") << 1 << 0.01f;
        QTest::newRow("100") << 100 << 0.9901f;
        QTest::newRow("101") << 101 << 1.01f;
        QTest::newRow("200") << 200 << 3.9701f;
        QTest::newRow("449") << 449 << 20.0804f;
    }
    void sliderToScale()
    {
        QFETCH(int, position);
        QFETCH(float, scale);
        QVERIFY(std::fabs(zoom_slider_map::SliderToScale(position, 1) - scale) < 1e-4f);
    }

    void setUpRanges()
    {
        Fixture f;
        QCOMPARE(f.panel.mpSliderZoom->minimum(), 1);
        // The slider's top position 449 maps to 20.0804, just past the 2000 percent that the
        // spinbox allows.
        QCOMPARE(f.panel.mpSliderZoom->maximum(), 449);
        QCOMPARE(f.panel.mpSpinboxZoom->minimum(), 1);
        QCOMPARE(f.panel.mpSpinboxZoom->maximum(), 2000);
        // The rotation panel starts hidden.
        QVERIFY(f.panel.mpPanelRotation->isHidden());
    }

    void typedPercentComesBackOnce()
    {
        Fixture f;
        // The spinbox is in percent, so 150 asks for scale 1.5; the slider then shows 1 + 100 *
        // sqrt(1.49) = 123.06, so 123.
        f.panel.mpSpinboxZoom->setValue(150);
        f.Apply();
        QCOMPARE(f.Scale(), 1.5f);
        QCOMPARE(f.panel.mpSliderZoom->value(), 123);
        // The controls moved with their signals blocked: nothing more was asked for.
        f.view.viewport->SetScale(0.5f);
        f.Apply();
        QCOMPARE(f.panel.mpSpinboxZoom->value(), 50);
        QCOMPARE(f.panel.mpSliderZoom->value(), 71);
        f.Apply();
        QCOMPARE(f.Scale(), 0.5f);
    }

    void sliderDragComesBackOnce()
    {
        Fixture f;
        // Two slider moves before one Update: only the last, position 100, takes effect, giving
        // 0.01 + 0.99^2 = 0.9901, shown as 99 percent.
        f.panel.mpSliderZoom->setValue(200);
        f.panel.mpSliderZoom->setValue(100);
        f.Apply();
        QVERIFY(std::fabs(f.Scale() - 0.9901f) < 1e-5f);
        QCOMPARE(f.panel.mpSpinboxZoom->value(), 99);
        QCOMPARE(f.panel.mpSliderZoom->value(), 100);
        // A second Update still leaves 0.9901, so syncing the spinbox to 99 did not ask for scale
        // 0.99.
        f.Apply();
        QVERIFY(std::fabs(f.Scale() - 0.9901f) < 1e-5f);
    }

    void resetAsksForOne()
    {
        Fixture f;
        f.panel.mpSpinboxZoom->setValue(300);
        f.Apply();
        // The reset button asks for scale 1, which the controls then show as 100 percent and
        // slider position 100.
        f.panel.mpButtonZoomReset->click();
        f.Apply();
        QCOMPARE(f.Scale(), 1.0f);
        QCOMPARE(f.panel.mpSpinboxZoom->value(), 100);
        QCOMPARE(f.panel.mpSliderZoom->value(), 100);
    }

    void minimumAndLargeScales_data()
    {
        QTest::addColumn<float>("scale");
        QTest::addColumn<int>("slider");
        QTest::addColumn<int>("percent");
        QTest::newRow("0.01") << 0.01f << 1 << 1;
        QTest::newRow("20") << 20.0f << 448 << 2000;
    }
    void minimumAndLargeScales()
    {
        QFETCH(float, scale);
        QFETCH(int, slider);
        QFETCH(int, percent);
        Fixture f;
        f.view.viewport->SetScale(scale);
        f.Apply();
        QCOMPARE(f.Scale(), scale);
        QCOMPARE(f.panel.mpSliderZoom->value(), slider);
        QCOMPARE(f.panel.mpSpinboxZoom->value(), percent);
    }

    void rotation_data()
    {
        QTest::addColumn<float>("angle");
        QTest::addColumn<int>("shown");
        // Angles wrap by 360 degrees: 190 becomes -170, -200 becomes 160, 180 stays 180, and int()
        // drops 10.7's fraction to show 10.
        QTest::newRow("190") << 190.0f << -170;
        QTest::newRow("-200") << -200.0f << 160;
        QTest::newRow("180") << 180.0f << 180;
        QTest::newRow("10.7") << 10.7f << 10;
    }
    void rotation()
    {
        QFETCH(float, angle);
        QFETCH(int, shown);
        QCOMPARE(int(zoom_slider_map::NormalizeAngle(angle)), shown);
    }

    void rotationFromTheView()
    {
        Fixture f;
        f.view.viewport->SetRotation(10.7f);
        f.Apply();
        // An angle set on the view reaches both rotation controls, shown as 10.
        QCOMPARE(f.panel.mpSliderRotationAngle->value(), 10);
        QCOMPARE(f.panel.mpSpinboxRotationAngle->value(), 10);
    }

    void tooltips()
    {
        QMainWindow window;
        // UpdateToolTips finds the actions by their "id" property on the registered main window;
        // the window is unregistered before it goes out of scope.
        set_main_window_widget(&window);
        auto* in = new QAction(&window);
        in->setProperty("id", "menuView_zoom_in");
        auto* out = new QAction(&window);
        out->setProperty("id", "menuView_zoom_out");
        out->setShortcut(QKeySequence("-"));
        PanelNavigator panel;
        panel.UpdateToolTips();
        // The zoom-in action has no shortcut, so its tooltip keeps a trailing space and no
        // parentheses; zoom out shows its shortcut as "(-)".
        QCOMPARE(panel.mpButtonZoomIn->toolTip(), QString("Zoom in "));
        QCOMPARE(panel.mpButtonZoomOut->toolTip(), QString("Zoom out (-)"));
        // No such command: the form's text stays.
        QCOMPARE(panel.mpButtonZoomToFit->toolTip(), QString("Fit to Screen (.)"));
        unregister_main_window_widget(&window);
    }

    void noPainterDoesNothing()
    {
        // No painter was set, so each entry point here must do nothing; the test passes when none
        // of them crashes.
        PanelNavigator panel;
        panel.PainterInitializationFinished();
        panel.mpButtonZoomIn->click();
        panel.mpSliderZoom->setValue(50);
        panel.ScaleViewport(3.0f);
        panel.StopMovingViewport();
    }

    void destroyedPanelIgnoresTheView()
    {
        ViewportFixture view{400, 300, 800, 600};
        FakePainter painter;
        painter.mpViewport = view.viewport.get();
        {
            PanelNavigator panel;
            panel.SetPainter(&painter);
            panel.PainterInitializationFinished();
        }
        view.viewport->SetScale(2.0f);
        view.viewport->Update();
        QCOMPARE(view.viewport->GetTransform().mScaleX, 2.0f);
    }
};

QTEST_MAIN(TestPanelNavigator)
#include "test_panel_navigator.moc"
