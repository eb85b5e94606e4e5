/*
 * Qt tests of LayerEditable, whose layers hold an image, an editable path and two box editors.
 * Each slot fills a path through add_points, then checks what Clear, CopyFrom, ResizeArtwork or a
 * path change from another thread do to the pixels, the points, the editors and the repaint mark.
 */
#include "common/painter/image/image.h"
#include "common/painter/layers/layer_editable.h"
#include "common/painter/strand/editor_path.h"
#include "common/painter/tools/bounding_box_editor.h"

#include <QCoreApplication>
#include <QtTest>
#include <memory>
#include <thread>

namespace
{
// Appends each (x, y) pair with the same remaining arguments, then rebuilds mSpline from all of
// mPoints, so both lists are filled before the code under test runs.
void add_points(EditorPath* path, std::initializer_list<std::pair<float, float>> points)
{
    for (auto const& p : points)
        path->AddPoint(p.first, p.second, 0.5f, 0, 1);
    EditorPath::BuildSpline(11, path->mPoints, &path->mSpline, 0);
}
} // namespace

class TestLayerEditable : public QObject
{
    Q_OBJECT
private slots:
    void typeIsEditable()
    {
        LayerEditable layer(20, 10, 3, nullptr, nullptr);
        // A fresh layer reports type 1 and no repaint mark, and neither box editor has an object
        // yet.
        QCOMPARE(int(layer.GetType()), 1);
        QVERIFY(!layer.NeedsRepaint());
        QVERIFY(layer.GetPathBoxEditor()->mpObject == nullptr);
        QVERIFY(layer.GetStrandsBoxEditor()->mpObject == nullptr);
    }

    void clearRightAfterCreation()
    {
        LayerEditable layer(20, 10, 0, nullptr, nullptr);
        layer.GetImage()->Clear(ColorAucPremultiplied(10, 20, 30, 255));
        add_points(layer.GetPath(), {{1, 1}, {5, 5}, {9, 2}});
        // Lowering the mark first means the check after Clear passes only if Clear raises it; the
        // opaque fill likewise lets alpha at (4, 4) show the drop from 255 to 0.
        layer.SetNeedsRepaint(false);
        layer.Clear();
        QCOMPARE(int(layer.GetImage()->GetColor(4, 4).a), 0);
        QVERIFY(layer.GetPath()->mPoints.empty());
        QVERIFY(layer.GetPath()->mSpline.empty());
        QVERIFY(layer.NeedsRepaint());
        QVERIFY(layer.GetPathBoxEditor()->mpObject == nullptr);
        QVERIFY(layer.GetPathBoxEditor()->mHandles.empty());
        QVERIFY(layer.GetStrandsBoxEditor()->mHandles.empty());
    }

    // The copy's editors work on the copy's own path, so the source may go.
    void copyFromEditableThenDeleteSource()
    {
        LayerEditable copy(100, 100, 1, nullptr, nullptr);
        {
            auto source = std::make_unique<LayerEditable>(100, 100, 0, nullptr, nullptr);
            add_points(source->GetPath(), {{10, 10}, {30, 40}, {60, 20}});
            // The source's editors are attached and updated first, so the checks below show that
            // the copy's editors are rebound to the copy's own path and its mpFirstFrameString.
            source->AttachBoxEditors();
            source->GetPathBoxEditor()->UpdateFromObject();
            copy.CopyFrom(source.get());
            QVERIFY(copy.GetPathBoxEditor()->mpObject == copy.GetPath());
            QVERIFY(copy.GetStrandsBoxEditor()->mpObject == copy.GetPath()->mpFirstFrameString.get());
        }
        QCOMPARE(copy.GetPath()->mPoints.size(), size_t(3));
        // Point 1 was (30, 40); a (5, 7) translation must give (35, 47), long after the source is
        // destroyed.
        copy.GetPathBoxEditor()->Translate(5.0f, 7.0f);
        QCOMPARE(copy.GetPath()->mPoints[1].x, 35.0f);
        QCOMPARE(copy.GetPath()->mPoints[1].y, 47.0f);
    }

    void resizeWithoutScalingMovesByHalfTheGrowth()
    {
        LayerEditable layer(800, 600, 0, nullptr, nullptr);
        add_points(layer.GetPath(), {{100, 100}, {300, 200}});
        layer.SetNeedsRepaint(false);
        // Without scaling, growth of 200 by 100 shifts every point by half of it, (+100, +50):
        // (100, 100) becomes (200, 150) and (300, 200) becomes (400, 250).
        layer.ResizeArtwork(1000, 700, false, 0, 0);
        QCOMPARE(layer.GetPath()->mPoints[0].x, 200.0f);
        QCOMPARE(layer.GetPath()->mPoints[0].y, 150.0f);
        QCOMPARE(layer.GetPath()->mPoints[1].x, 400.0f);
        QCOMPARE(layer.GetPath()->mPoints[1].y, 250.0f);
        QCOMPARE(layer.GetImage()->GetWidth(), 1000);
        QVERIFY(layer.NeedsRepaint());
    }

    void copyFromBitmapKeepsPath()
    {
        LayerBitmap bitmap(20, 10, 0);
        bitmap.SetOpacity(0.25f);
        bitmap.GetImage()->Clear(ColorAucPremultiplied(40, 50, 60, 255));
        LayerEditable layer(20, 10, 1, nullptr, nullptr);
        add_points(layer.GetPath(), {{1, 1}, {5, 5}});
        // Opacity and pixels come from the bitmap, while the two path points stay and the path
        // editor stays unattached.
        layer.CopyFrom(&bitmap);
        QCOMPARE(layer.GetOpacity(), 0.25f);
        QCOMPARE(int(layer.GetImage()->GetColor(3, 3).a), 255);
        QCOMPARE(layer.GetPath()->mPoints.size(), size_t(2));
        QVERIFY(layer.GetPathBoxEditor()->mpObject == nullptr);
    }

    void pathChangeInAnotherThreadRaisesTheMark()
    {
        LayerEditable layer(20, 10, 0, nullptr, nullptr);
        QVERIFY(!layer.NeedsRepaint());
        // The point is added off the test thread; joining it and then running processEvents lets
        // any notification queued to this thread arrive before the mark is checked.
        std::thread other([&] { layer.GetPath()->AddPoint(3, 3, 1.0f, 0, 1); });
        other.join();
        QCoreApplication::processEvents();
        QVERIFY(layer.NeedsRepaint());
    }
};

QTEST_GUILESS_MAIN(TestLayerEditable)
#include "test_layer_editable.moc"
