#include "common/painter/core/mouse.h"
#include "common/painter/image/image.h"
#include "common/painter/layers/layer_bitmap.h"
#include "common/painter/layers/layer_manager.h"
#include "common/painter/view/canvas.h"
#include "common/painter/view/viewport.h"
#include "support/halvane_artwork.h"
#include "support/private_settings.h"

#include <QTemporaryDir>
#include <QtTest>
#include <cmath>
#include <limits>
#include <memory>

namespace
{
constexpr int kWidth = 40;
constexpr int kHeight = 30;

// An artwork whose referential layer is opaque everywhere, traced pixel by pixel, with the view at
// scale 1 and every traced colour noted.
struct TracingArtwork
{
    QTemporaryDir dir;
    bool settingsOk = use_private_settings(dir.path());
    std::unique_ptr<HalvaneArtwork<>> art;
    QList<QColor> traced;

    TracingArtwork()
    {
        {
            Settings settings;
            settings.setValue("palette/tracing_size", 0);
        }
        art = std::make_unique<HalvaneArtwork<>>(kWidth, kHeight);
        Painter& painter = art->painter;
        painter.SetGuiHooks([this] { return art->gradient; }, [](Gradient const&) {},
                            [this](QColor c) { traced.push_back(c); }, [] {});
        Viewport* viewport = painter.GetViewport();
        viewport->SetScale(1.0f);
        viewport->SetRotation(0.0f);
        viewport->Update();

        LayerManager* layers = painter.GetLayerManager();
        auto* reference = dynamic_cast<LayerBitmap*>(layers->GetLayerAt(1));
        reference->GetParameters().GetBool(LayerParameterIds::IS_REFERENTIAL)->SetValue(true);
        reference->GetImage()->Clear(Image::Color(40, 80, 120, 255));
        painter.SetEnabledColorTracing(true);
    }

    // Moves the pointer, without a button, to the viewport point over the canvas point (x, y).
    void PointAt(float x, float y)
    {
        const Coord2d<float> p = art->painter.GetViewport()->GetCanvasToViewport().Map(x, y);
        Mouse mouse;
        mouse.SetPosition(p.x, p.y);
        art->painter.UpdateMouse(mouse);
    }
};
} // namespace

class TestColorTracing : public QObject
{
    Q_OBJECT
private slots:
    // Fault: the pointer was truncated toward zero, so a point half a pixel left of (or above) the
    // canvas sampled its first column (or row), and a pointer no int holds converted out of range.
    void onlyPointsOnTheCanvasAreTraced_data()
    {
        QTest::addColumn<float>("x");
        QTest::addColumn<float>("y");
        QTest::addColumn<bool>("sampled");
        const float nan = std::nanf("");
        QTest::newRow("first pixel") << 0.25f << 0.25f << true;
        QTest::newRow("last pixel") << kWidth - 0.5f << kHeight - 0.5f << true;
        QTest::newRow("half a pixel left") << -0.5f << 10.0f << false;
        QTest::newRow("half a pixel above") << 10.0f << -0.5f << false;
        QTest::newRow("right of the canvas") << kWidth + 0.25f << 10.0f << false;
        QTest::newRow("below the canvas") << 10.0f << kHeight + 0.25f << false;
        QTest::newRow("far right") << 1e12f << 10.0f << false;
        QTest::newRow("far above") << 10.0f << -1e12f << false;
        QTest::newRow("not a number") << nan << 10.0f << false;
    }
    void onlyPointsOnTheCanvasAreTraced()
    {
        QFETCH(float, x);
        QFETCH(float, y);
        QFETCH(bool, sampled);
        TracingArtwork t;
        QVERIFY(t.settingsOk);
        QCOMPARE(t.art->painter.GetViewport()->GetCanvasToViewport().scaleX, 1.0f);
        t.PointAt(x, y);
        if (sampled) {
            QCOMPARE(t.traced.size(), 1);
            QCOMPARE(t.traced[0], QColor(40, 80, 120, 255));
        } else {
            QCOMPARE(t.traced.size(), 0);
        }
    }
};

QTEST_MAIN(TestColorTracing)
#include "test_color_tracing.moc"
