/*
 * Tests the transform behaviours that place a bitmap on the canvas: ImportBehaviour for a picture,
 * LayerBehaviour for moving a bitmap layer, and BitmapLayerBehaviour, which does either one
 * depending on whether it gets a layer. Most slots build an Artwork, whose painter runs each step
 * at once in the calling thread. They create a behaviour, Confirm or Cancel it, and then check the
 * layer's pixels, whether tools are enabled and the undo count; Artwork::Undo then checks that the
 * step can be reverted. One slot instead blocks a separate painter thread with semaphores to see
 * what a behaviour reports before its image is ready.
 */
#include "common/painter/actions/actions.h"
#include "common/painter/base/functor_call.h"
#include "common/painter/image/image.h"
#include "common/painter/layers/layer_bitmap.h"
#include "common/painter/layers/layer_manager.h"
#include "common/painter/tools/tool_manager.h"
#include "common/qt/canvas/bitmap_layer_behaviour.h"
#include "support/bare_painter.h"
#include "support/halvane_artwork.h"
#include "support/message_box_recorder.h"

#include <QFileInfo>
#include <QPainter>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>
#include <vector>

namespace
{
QImage solid(int w, int h, QColor colour)
{
    // The premultiplied format matches the premultiplied colours that pixel() reads back from the
    // layer.
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(colour);
    return image;
}

QColor pixel(LayerBitmap* layer, int x, int y)
{
    // The components are wrapped as stored, still premultiplied, so partly transparent pixels are
    // only compared by their alpha.
    ColorAucPremultiplied c = layer->GetImage()->GetColor(x, y);
    return QColor(c.r, c.g, c.b, c.a);
}

AffineTransformMapper translation(float dx, float dy)
{
    // Starts from the default mapper and sets only the offsets.
    AffineTransformMapper m;
    m.dx = dx;
    m.dy = dy;
    return m;
}

// The program's painter set up in this thread (every step runs at once) over 64 x 48 pixels.
// Message boxes are recorded, not shown.
struct Artwork : HalvaneArtwork<>
{
    MessageBoxRecorder messages;
    Artwork()
        : HalvaneArtwork(64, 48)
    {}
    LayerBitmap* Image0()
    {
        // A null result, whether no layer is found or it is not a LayerBitmap, is what ends the
        // removal loop in withoutAPlainBitmapLayerNothingChanges.
        return dynamic_cast<LayerBitmap*>(painter.GetLayerManager()->GetLayerByType(LayerType::BITMAP));
    }
    bool ToolsEnabled() { return painter.GetToolManager()->mToolsEnabled.load(); }
    void Undo()
    {
        // Undo runs with new-action creation switched off; creation is switched back on
        // afterwards.
        painter.GetActions()->CreateNewActions(false);
        painter.GetActions()->Undo();
        painter.GetActions()->CreateNewActions(true);
    }
};
} // namespace

class TestBitmapBehaviours : public QObject
{
    Q_OBJECT

private slots:
    void sizesBeforeTheStart()
    {
        BarePainterThread thread;
        thread.StartAndWait();
        BarePainter* painter = thread.GetBarePainter();
        QSemaphore hold, held;
        // Posts a job that signals held and then blocks on hold, which keeps the painter thread
        // busy so it cannot set up the import.
        exec_in_thread(
            &thread,
            [&] {
                held.release();
                hold.acquire();
            },
            false, "hold");
        // Waits until the painter thread is inside the blocking job before the behaviour is
        // created.
        held.acquire();
        ImportBehaviour behaviour(solid(30, 20, Qt::red), "held", painter);
        // Until the painter has prepared the image, the behaviour reports a zero size and an empty
        // box whose right and bottom lie before its left and top.
        QCOMPARE(behaviour.GetWidth(), 0.0f);
        QCOMPARE(behaviour.GetHeight(), 0.0f);
        QCOMPARE(behaviour.GetBoundingBox(), BoundingBox<int>(0, 0, -1, -1));
        QImage target(10, 10, QImage::Format_ARGB32);
        target.fill(Qt::white);
        {
            QPainter p(&target);
            // Drawing before the image is ready paints nothing, so the white pixel stays.
            behaviour.Draw(p, AffineTransformMapper(), AffineTransformMapper());
        }
        QCOMPARE(QColor(target.pixel(0, 0)), QColor(Qt::white));
        hold.release();
        // Once the thread is released, the width becomes 30 after the painter catches up. The box
        // is inclusive, so 30 x 20 gives 0..29 by 0..19.
        QTRY_COMPARE(behaviour.GetWidth(), 30.0f);
        QCOMPARE(behaviour.GetBoundingBox(), BoundingBox<int>(0, 0, 29, 19));
        // The thread is stopped before the locals that refer to it are destroyed.
        thread.quit();
        thread.wait();
    }

    void smoothingOnlyWhenShownShrunk_data()
    {
        QTest::addColumn<float>("scale");
        QTest::addColumn<bool>("filtered");
        QTest::newRow("1") << 1.0f << false;
        // Even 1% shrinking must turn on smoothing; exactly 1 must not.
        QTest::newRow("0.99") << 0.99f << true;
    }
    void smoothingOnlyWhenShownShrunk()
    {
        QFETCH(float, scale);
        QFETCH(bool, filtered);
        Artwork art;
        QImage checker(64, 64, QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
                checker.setPixel(x, y, (x + y) % 2 ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
        ImportBehaviour behaviour(checker, "checker", &art.painter);
        AffineTransformMapper a;
        a.m11 = a.m22 = a.scaleX = a.scaleY = scale;
        QImage target(70, 70, QImage::Format_ARGB32_Premultiplied);
        target.fill(Qt::red);
        {
            QPainter p(&target);
            behaviour.Draw(p, a, AffineTransformMapper());
            // Draw must leave the painter's smoothing hint off when it returns.
            QVERIFY(!p.testRenderHint(QPainter::SmoothPixmapTransform));
        }
        int mixed = 0;
        // Samples inside the roughly 63 px drawn area, away from its edges, and counts pixels that
        // are neither pure black nor pure white.
        for (int y = 2; y < 40; ++y)
            for (int x = 2; x < 40; ++x) {
                const QColor c(target.pixel(x, y));
                mixed += c != Qt::black && c != Qt::white;
            }
        QCOMPARE(mixed > 0, filtered);
    }

    void names()
    {
        Artwork art;
        BitmapLayerBehaviour move(art.Image0(), &art.painter);
        QCOMPARE(move.GetName(), QString("imported image"));
        move.Cancel();
        // Without a layer it starts as a file import of no file, which fails.
        BitmapLayerBehaviour picture(nullptr, &art.painter);
        // The import of no file fails and records exactly one message box; the check waits for it.
        QTRY_COMPARE(art.messages.count.load(), 1);
        picture.InitImage(solid(4, 4, Qt::red), "", nullptr);
        QCOMPARE(picture.GetName(), QString("imported image"));
        picture.InitImage(solid(4, 4, Qt::red), "/some/dir/photo.final.png", nullptr);
        // The name is the file name cut at its first dot, so photo.final.png gives photo; an empty
        // path falls back to "imported image".
        QCOMPARE(picture.GetName(), QString("photo"));
    }

    void anImportKeepsTheTargetsOtherPixels_data()
    {
        QTest::addColumn<bool>("perSource");
        QTest::newRow("one class") << false;
        QTest::newRow("per source") << true;
    }
    void anImportKeepsTheTargetsOtherPixels()
    {
        QFETCH(bool, perSource);
        Artwork art;
        LayerBitmap* layer = art.Image0();
        layer->GetImage()->Clear(Image::Color(0, 255, 0, 255));
        const int steps = art.painter.GetActions()->GetCount();
        std::unique_ptr<TransformBehaviour> behaviour;
        if (perSource) {
            behaviour = std::make_unique<ImportBehaviour>(solid(8, 8, QColor(255, 0, 0, 128)), "half", &art.painter);
        } else {
            auto b = std::make_unique<BitmapLayerBehaviour>(nullptr, &art.painter);
            b->InitImage(solid(8, 8, QColor(255, 0, 0, 128)), "half", nullptr);
            behaviour = std::move(b);
        }
        // Tools stay disabled while a behaviour is active and come back on Confirm.
        QVERIFY(!art.ToolsEnabled());
        behaviour->Confirm(translation(10, 10));
        QVERIFY(art.ToolsEnabled());
        // The picture replaces what it covers, its alpha included; the rest stays.
        QCOMPARE(pixel(layer, 12, 12).alpha(), 128);
        QCOMPARE(pixel(layer, 30, 30), QColor(0, 255, 0));
        // A confirmed import adds exactly one undo step.
        QCOMPARE(art.painter.GetActions()->GetCount(), steps + 1);
        art.Undo();
        QCOMPARE(pixel(layer, 12, 12), QColor(0, 255, 0));
    }

    void aLayerMoveLeavesTheRestTransparent_data()
    {
        QTest::addColumn<bool>("perSource");
        QTest::newRow("one class") << false;
        QTest::newRow("per source") << true;
    }
    void aLayerMoveLeavesTheRestTransparent()
    {
        QFETCH(bool, perSource);
        Artwork art;
        LayerBitmap* layer = art.Image0();
        layer->GetImage()->Clear(BoundingBox<int>(0, 0, 9, 9), Image::Color(255, 0, 0, 255));
        std::unique_ptr<TransformBehaviour> behaviour;
        if (perSource)
            behaviour = std::make_unique<LayerBehaviour>(layer, &art.painter);
        else
            behaviour = std::make_unique<BitmapLayerBehaviour>(layer, &art.painter);
        // While the move is active, the layer is not drawn on the canvas.
        QVERIFY(!layer->IsDrawnOnCanvas());
        // The preview starts at the layer's full 64 px width.
        QCOMPARE(behaviour->GetWidth(), 64.0f);
        behaviour->Confirm(translation(20, 20));
        QVERIFY(layer->IsDrawnOnCanvas());
        QCOMPARE(pixel(layer, 5, 5).alpha(), 0);
        // The red square at 0..9 moved by 20 now covers 20..29, so 25,25 is red and 5,5 is
        // transparent.
        QCOMPARE(pixel(layer, 25, 25), QColor(255, 0, 0));
        // The preview no longer views the freed buffer.
        QCOMPARE(behaviour->GetWidth(), 0.0f);
        art.Undo();
        QCOMPARE(pixel(layer, 5, 5), QColor(255, 0, 0));
    }

    void cancelLeavesEverything()
    {
        Artwork art;
        LayerBitmap* layer = art.Image0();
        layer->GetImage()->Clear(BoundingBox<int>(0, 0, 9, 9), Image::Color(255, 0, 0, 255));
        LayerBehaviour move(layer, &art.painter);
        move.Cancel();
        // Cancel draws the layer on the canvas again, re-enables tools and leaves its pixels
        // unchanged.
        QVERIFY(layer->IsDrawnOnCanvas());
        QVERIFY(art.ToolsEnabled());
        QCOMPARE(pixel(layer, 5, 5), QColor(255, 0, 0));
        ImportBehaviour import(solid(8, 8, Qt::blue), "x", &art.painter);
        import.Cancel();
        QVERIFY(art.ToolsEnabled());
        QCOMPARE(pixel(layer, 5, 5), QColor(255, 0, 0));
    }

    void withoutAPlainBitmapLayerNothingChanges()
    {
        Artwork art;
        LayerManager* layers = art.painter.GetLayerManager();
        // Taken out, not deleted: the test keeps them and deletes them at its end.
        std::vector<std::unique_ptr<Layer>> removed;
        while (LayerBitmap* bitmap = art.Image0()) {
            layers->RemoveLayerById(bitmap->GetId());
            // RemoveLayerById does not delete the layer, so the test takes ownership to free it at
            // the end.
            removed.emplace_back(bitmap);
        }
        const int steps = art.painter.GetActions()->GetCount();
        ImportBehaviour import(solid(8, 8, Qt::blue), "x", &art.painter);
        import.Confirm(translation(0, 0));
        // With no bitmap layer, Confirm records no step but still re-enables tools.
        QCOMPARE(art.painter.GetActions()->GetCount(), steps);
        QVERIFY(art.ToolsEnabled());
    }

    void anUnreadableFileIsReported()
    {
        Artwork art;
        MessageBoxRecorder& messages = art.messages;
        QTemporaryDir dir;
        const QString file = dir.filePath("cut.png");
        QVERIFY(solid(40, 40, Qt::red).save(file));
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadWrite));
        // The file keeps only its first 40 bytes, so the image data is cut short.
        f.resize(40); // truncated
        f.close();
        // A null image with a path makes the behaviour load the file itself.
        ImportBehaviour import(QImage(), file, &art.painter);
        QTRY_COMPARE(messages.count.load(), 1);
        QVERIFY(messages.boxes[0].text.startsWith(
            QString("Unable to import the file '%1'.\n\nError: ").arg(QFileInfo(file).absoluteFilePath())));
        QVERIFY(art.ToolsEnabled());
    }
};

QTEST_MAIN(TestBitmapBehaviours)
#include "test_bitmap_behaviours.moc"
