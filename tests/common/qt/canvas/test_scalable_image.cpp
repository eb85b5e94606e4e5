/*
 * Tests ScalableImage on a program painter that runs in the test's own thread through the Placing
 * fixture. Pictures come from a QImage, from a file, or from the current bitmap layer picked up
 * for moving. The slots cover fitting a picture into the 64 x 48 artwork, reduction of large
 * images, scaling and mirroring, pasting into the layer with one undo step per paste, cancelling,
 * failed pastes and unreadable files, and when the transform tool picks up a layer. The modes seen
 * are 0 after a failed paste, 1 while a layer is being moved and 2 for an imported picture.
 * paste_bilinear is compared byte for byte against resample_bilinear.
 */
#include "common/painter/actions/actions.h"
#include "common/painter/core/mouse.h"
#include "common/painter/image/image.h"
#include "common/painter/layers/layer_bitmap.h"
#include "common/painter/layers/layer_manager.h"
#include "common/painter/tools/tool_manager.h"
#include "common/painter/image/image_conversions.h"
#include "common/qt/canvas/paste_bilinear.h"
#include "common/qt/canvas/scalable_image.h"
#include "support/halvane_artwork.h"
#include "support/message_box_recorder.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QWidget>
#include <QtTest>
#include <memory>
#include <vector>
#include <stdexcept>

namespace
{
// The program's painter set up in this thread over a 64 x 48 artwork, with a placed picture on a
// plain widget standing in for the canvas widget. The painter thread is this thread, so every
// step runs at once.
struct Placing
{
    // The 64 x 48 size is what the fit and paste positions below are computed from.
    HalvaneArtwork<> art{64, 48};
    Mouse mouse;
    QWidget canvasWidget;
    // Held by pointer so the destructor can detach it from the painter before deleting it.
    std::unique_ptr<ScalableImage> placed;

    Placing()
    {
        art.painter.SetGuiMouse(&mouse);
        placed = std::make_unique<ScalableImage>(&art.painter, &canvasWidget);
        art.painter.SetScalableImage(placed.get(), placed.get());
        placed->OnPainterCoreInitialized();
        // What the canvas widget does when the transform tool asks for the current layer.
        QObject::connect(&art.painter, &PainterQtInterface::StartMovingLayer_signal, placed.get(), [this] {
            // dynamic_cast gives null for a layer that is not a bitmap; an empty image and name
            // together with a layer mean that layer is picked up to be moved.
            auto* layer = dynamic_cast<LayerBitmap*>(Layers()->GetCurrentLayer());
            if (layer && layer->GetType() == LayerType::BITMAP)
                placed->InitImage(QImage(), QString(), layer);
        });
    }
    ~Placing()
    {
        // Cleared first so the painter holds no pointer to the object that is about to be
        // destroyed.
        art.painter.SetScalableImage(nullptr, nullptr);
        placed.reset();
    }
    LayerManager* Layers() { return art.painter.GetLayerManager(); }
    LayerBitmap* Image0() { return dynamic_cast<LayerBitmap*>(Layers()->GetLayerByType(LayerType::BITMAP)); }
    Actions* Undo() { return art.painter.GetActions(); }
    void UndoStep()
    {
        art.painter.GetActions()->CreateNewActions(false);
        art.painter.GetActions()->Undo();
        art.painter.GetActions()->CreateNewActions(true);
    }
    bool ToolsEnabled() { return art.painter.GetToolManager()->mToolsEnabled.load(); }
};

QImage solid(int w, int h, QColor colour)
{
    // Premultiplied ARGB32, filled with one colour.
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(colour);
    return image;
}

// Left half red, right half blue.
QImage halves(int w, int h)
{
    QImage image = solid(w, h, Qt::red);
    for (int y = 0; y < h; ++y)
        for (int x = w / 2; x < w; ++x)
            image.setPixel(x, y, qRgb(0, 0, 255));
    return image;
}

QColor pixel(LayerBitmap* layer, int x, int y)
{
    // The premultiplied channels go into QColor unconverted, which compares correctly for the
    // opaque and fully transparent pixels checked here.
    ColorAucPremultiplied c = layer->GetImage()->GetColor(x, y);
    return QColor(c.r, c.g, c.b, c.a);
}
} // namespace

class TestScalableImage : public QObject
{
    Q_OBJECT

private slots:
    void pasteMatchesTheBilinearResampler_data()
    {
        QTest::addColumn<QSize>("source");
        QTest::addColumn<QRect>("placed"); // offset and size in a 37 x 29 buffer
        QTest::addColumn<bool>("flipX");
        QTest::addColumn<bool>("flipY");
        QTest::newRow("shrunk") << QSize(61, 45) << QRect(3, 2, 30, 20) << false << false;
        QTest::newRow("enlarged, mirrored") << QSize(7, 5) << QRect(1, 1, 33, 25) << true << true;
        QTest::newRow("partly outside") << QSize(20, 20) << QRect(-6, -4, 50, 40) << true << false;
        QTest::newRow("one row, one column") << QSize(1, 1) << QRect(5, 5, 9, 4) << false << true;
        QTest::newRow("one source row") << QSize(13, 1) << QRect(0, 3, 37, 6) << true << false;
        // x = 40 lies past the 37-wide buffer, so both functions must leave every byte at 7.
        QTest::newRow("wholly outside") << QSize(5, 5) << QRect(40, 2, 5, 5) << false << false;
    }
    void pasteMatchesTheBilinearResampler()
    {
        QFETCH(QSize, source);
        QFETCH(QRect, placed);
        QFETCH(bool, flipX);
        QFETCH(bool, flipY);
        std::vector<unsigned char> src(size_t(source.width() * source.height() * 4));
        uint32_t seed = 12345;
        for (unsigned char& b : src) {
            // A fixed-seed linear congruential generator, so each run resamples the same bytes;
            // the top bits of the state are taken.
            seed = seed * 1103515245u + 12345u;
            b = (unsigned char)(seed >> 23);
        }
        // Both buffers start at 7, so the bytes outside the placed rectangle are compared too.
        std::vector<unsigned char> ours(37 * 29 * 4, 7), reference(37 * 29 * 4, 7);
        // paste_bilinear takes the destination size before the placed size and offset;
        // resample_bilinear takes the placed size and offset first and the destination size last.
        paste_bilinear(src.data(), source.width(), source.height(), ours.data(), 37, 29, placed.width(),
                       placed.height(), placed.x(), placed.y(), flipX, flipY);
        resample_bilinear<unsigned char>(src.data(), reference.data(), source.width(), source.height(),
                                         placed.width(), placed.height(), placed.x(), placed.y(), 37, 29, flipX,
                                         flipY);
        QVERIFY(ours == reference);
    }

    void reduction_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<float>("scale");
        QTest::addColumn<QSize>("shown");
        // The 4096 square is halved to 2048 while 10000 x 100 is shown whole, so the longer side
        // alone does not trigger reduction.
        QTest::newRow("4095 square") << QSize(4095, 4095) << 1.0f << QSize(4095, 4095);
        QTest::newRow("4096 square") << QSize(4096, 4096) << 0.5f << QSize(2048, 2048);
        QTest::newRow("10000 x 100") << QSize(10000, 100) << 1.0f << QSize(10000, 100);
    }
    void reduction()
    {
        QFETCH(QSize, size);
        QFETCH(float, scale);
        QFETCH(QSize, shown);
        Placing p;
        p.placed->InitImage(solid(size.width(), size.height(), Qt::green), "big", nullptr);
        QVERIFY(p.placed->IsActive());
        QCOMPARE(p.placed->GetImageScale(), scale);
        QCOMPARE(p.placed->GetDisplaySize(), shown);
        // The original image is kept only when the shown one is reduced.
        QCOMPARE(p.placed->HasOriginalImage(), scale != 1.0f);
    }

    void fit_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QRectF>("box");
        // 20 x 10 fits as it is and is centred: x = (64 - 20) / 2 = 22, y = (48 - 10) / 2 = 19.
        QTest::newRow("smaller, centred") << QSize(20, 10) << QRectF(22, 19, 20, 10);
        // 128 wide is halved to 64 x 16, centred at y = (48 - 16) / 2 = 16.
        QTest::newRow("wider, shrunk") << QSize(128, 32) << QRectF(0, 16, 64, 16);
        // 96 tall is halved to 12 x 48, centred at x = (64 - 12) / 2 = 26.
        QTest::newRow("taller, shrunk") << QSize(24, 96) << QRectF(26, 0, 12, 48);
    }
    void fit()
    {
        QFETCH(QSize, size);
        QFETCH(QRectF, box);
        Placing p;
        p.placed->InitImage(solid(size.width(), size.height(), Qt::green), "x", nullptr);
        const BoundingBox<float> b = p.placed->GetBoundingBox();
        QCOMPARE(QRectF(b.x0, b.y0, b.x1 - b.x0, b.y1 - b.y0), box);
    }

    void names()
    {
        Placing p;
        p.placed->InitImage(solid(4, 4, Qt::green), "", nullptr);
        // An empty name falls back to "imported image".
        QCOMPARE(p.placed->GetName(), QString("imported image"));
        QTemporaryDir dir;
        const QString file = dir.filePath("photo.final.png");
        QVERIFY(solid(4, 4, Qt::green).save(file));
        p.placed->InitImage(QImage(), file, nullptr);
        // The name is the file's base up to the first dot: "photo.final.png" gives "photo".
        QCOMPARE(p.placed->GetName(), QString("photo"));
    }

    void aHandlePastTheOppositeMirrors_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("shown whole") << QSize(40, 20);
        QTest::newRow("reduced") << QSize(5000, 4000);
    }
    void aHandlePastTheOppositeMirrors()
    {
        QFETCH(QSize, size);
        Placing p;
        p.placed->InitImage(halves(size.width(), size.height()), "halves", nullptr);
        const BoundingBox<float> before = p.placed->GetBoundingBox();
        // An edge dragged past the opposite one: a negative factor (here about the centre, so the
        // picture stays on the canvas).
        p.placed->ScaleAxis(-1.0f, 0, 0.0f, (before.x0 + before.x1) / 2, 0.0f);
        const BoundingBox<float> after = p.placed->GetBoundingBox();
        QVERIFY(after.x0 <= after.x1);
        QVERIFY(p.placed->GetFlipX());
        QVERIFY(!p.placed->GetFlipY());
        // Axis -1 and the angle change nothing.
        p.placed->ScaleAxis(2.0f, -1, 1.0f, 0.0f, 0.0f);
        QCOMPARE(p.placed->GetBoundingBox().x1, after.x1);
        p.placed->PlaceImage();
        QVERIFY(!p.placed->IsActive());
        LayerBitmap* layer = p.Image0();
        const int y = int((after.y0 + after.y1) / 2);
        // After mirroring, the left edge shows the blue half and the right edge the red.
        QCOMPARE(pixel(layer, int(after.x0) + 1, y), QColor(0, 0, 255));
        QCOMPARE(pixel(layer, int(after.x1) - 2, y), QColor(255, 0, 0));
    }

    void anImportKeepsTheOtherPixelsAndUndoesAlone()
    {
        Placing p;
        LayerBitmap* layer = p.Image0();
        layer->GetImage()->Clear(Image::Color(0, 255, 0, 255));
        p.art.painter.UpdateOldSnapPix();
        const int before = p.Undo()->GetCount();
        p.placed->InitImage(solid(8, 8, Qt::red), "first", nullptr);
        // The 8 x 8 picture is centred at x 28 to 36 and y 20 to 28; moved by -20 it covers x 8 to
        // 16, and the second, moved by +20, covers x 48 to 56.
        p.placed->Translate(-20, 0);
        p.placed->PlaceImage();
        p.placed->InitImage(solid(8, 8, Qt::blue), "second", nullptr);
        p.placed->Translate(20, 0);
        p.placed->PlaceImage();
        // Both pictures stay, and so does the layer's own paint around them.
        QCOMPARE(pixel(layer, 8, 24), QColor(255, 0, 0));
        QCOMPARE(pixel(layer, 48, 24), QColor(0, 0, 255));
        // (32, 5) lies outside both pictures, so it keeps the layer's green.
        QCOMPARE(pixel(layer, 32, 5), QColor(0, 255, 0));
        // Each PlaceImage adds exactly one undo step.
        QCOMPARE(p.Undo()->GetCount(), before + 2);
        QVERIFY(p.Layers()->HasLayer(layer->GetId()));
        p.UndoStep();
        QVERIFY(p.Layers()->HasLayer(layer->GetId()));
        QCOMPARE(pixel(layer, 8, 24), QColor(255, 0, 0));
        // Undo takes back only the second paste: (48, 24) is green again while the first picture
        // stays red.
        QCOMPARE(pixel(layer, 48, 24), QColor(0, 255, 0));
    }

    void partlyOutsideAndDegenerateBoxes()
    {
        Placing p;
        LayerBitmap* layer = p.Image0();
        p.placed->InitImage(solid(16, 16, Qt::red), "edge", nullptr);
        // The 16-wide picture starts at x 24; 24 - 28 = -4, so columns 0 to 11 are red and column
        // 12 is empty.
        p.placed->Translate(-28, 0); // the box now starts at x = -4
        const BoundingBox<float> b = p.placed->GetBoundingBox();
        QCOMPARE(b.x0, -4.0f);
        p.placed->PlaceImage();
        QCOMPARE(pixel(layer, 0, int(b.y0) + 2), QColor(255, 0, 0));
        QCOMPARE(pixel(layer, 11, int(b.y0) + 2), QColor(255, 0, 0));
        QCOMPARE(pixel(layer, 12, int(b.y0) + 2).alpha(), 0);
        // A box thinner than a pixel pastes nothing and leaves the layer as it was.
        p.placed->InitImage(solid(16, 16, Qt::blue), "thin", nullptr);
        p.placed->ScaleAxis(40.0f, 0, 0.0f, 32.0f, 0.0f);
        p.placed->PlaceImage();
        QCOMPARE(pixel(layer, 0, int(b.y0) + 2), QColor(255, 0, 0));
        QCOMPARE(pixel(layer, 32, 24).alpha(), 0);
    }

    void withoutABitmapLayerThePictureStays()
    {
        Placing p;
        // Only the light-field layer is left.
        LayerManager* layers = p.Layers();
        // Taken out, not deleted: the test keeps them and deletes them at its end.
        std::vector<std::unique_ptr<Layer>> removed;
        // Repeats until no bitmap layer is left; each removed layer is owned by the vector from
        // then on.
        while (LayerBitmap* bitmap = p.Image0()) {
            layers->RemoveLayerById(bitmap->GetId());
            removed.emplace_back(bitmap);
        }
        QVERIFY(layers->GetLayerCount() > 0);
        p.placed->InitImage(solid(8, 8, Qt::red), "lost", nullptr);
        p.placed->PlaceImage();
        // With no bitmap layer to paste into, the picture stays active in mode 2.
        QVERIFY(p.placed->IsActive());
        QCOMPARE(p.placed->GetMode(), 2);
    }

    void cancelAndUndoOfAMoveRestoreThePixels()
    {
        Placing p;
        LayerBitmap* layer = p.Image0();
        layer->GetImage()->Clear(BoundingBox<int>(0, 0, 9, 9), Image::Color(255, 0, 0, 255));
        p.art.painter.UpdateOldSnapPix();
        p.placed->InitImage(QImage(), QString(), layer);
        // Picking up a layer gives mode 1, stops drawing that layer on the canvas and disables the
        // tools until the move ends.
        QCOMPARE(p.placed->GetMode(), 1);
        QVERIFY(!layer->IsDrawnOnCanvas());
        QVERIFY(!p.ToolsEnabled());
        p.placed->CancelImage();
        QVERIFY(layer->IsDrawnOnCanvas());
        QVERIFY(p.ToolsEnabled());
        QCOMPARE(pixel(layer, 5, 5), QColor(255, 0, 0));

        p.placed->InitImage(QImage(), QString(), layer);
        // Moved by (20, 10), the red pixel at (5, 5) lands at (25, 15), and its old place becomes
        // empty.
        p.placed->Translate(20, 10);
        p.placed->PlaceImage();
        QVERIFY(layer->IsDrawnOnCanvas());
        QCOMPARE(pixel(layer, 5, 5).alpha(), 0);
        QCOMPARE(pixel(layer, 25, 15), QColor(255, 0, 0));
        p.UndoStep();
        // One undo restores both the vacated source pixels and the covered target pixels.
        QCOMPARE(pixel(layer, 5, 5), QColor(255, 0, 0));
        QCOMPARE(pixel(layer, 25, 15).alpha(), 0);
    }

    void aFailedPasteLetsTheMovedLayerGo()
    {
        Placing p;
        LayerBitmap* layer = p.Image0();
        p.placed->InitImage(QImage(), QString(), layer);
        // The paste hook throws; Ok lets the exception through but first hands the layer back to
        // the canvas and returns to mode 0.
        p.placed->mOnPaste = [] { throw std::bad_alloc(); };
        QVERIFY_EXCEPTION_THROWN(p.placed->Ok(), std::bad_alloc);
        QVERIFY(layer->IsDrawnOnCanvas());
        QVERIFY(!p.placed->IsActive());
        QCOMPARE(p.placed->GetMode(), 0);
    }

    void transformTool_data()
    {
        QTest::addColumn<bool>("locked");
        QTest::addColumn<QString>("then");
        QTest::addColumn<bool>("active");
        // A locked layer is not picked up by the transform tool.
        QTest::newRow("locked layer") << true << "" << false;
        QTest::newRow("unlocked layer") << false << "" << true;
        // Unlocking the layer while the transform tool is current picks it up.
        QTest::newRow("unlocked later") << true << "unlock" << true;
        QTest::newRow("layer changed") << false << "change layer" << true;
        QTest::newRow("tool switched") << false << "switch tool" << false;
    }
    void transformTool()
    {
        QFETCH(bool, locked);
        QFETCH(QString, then);
        QFETCH(bool, active);
        Placing p;
        LayerManager* layers = p.Layers();
        LayerBitmap* first = p.Image0();
        auto* second = dynamic_cast<LayerBitmap*>(layers->AddNewLayerBitmap(ColorAuc(0, 0, 0, 0)));
        layers->SetCurrentLayerById(first->GetId(), true);
        first->SetLocked(locked);
        ToolManager* tools = p.art.painter.GetToolManager();
        tools->SetCurrentTool(ToolId::TRANSFORM);
        // With the transform tool current, the picture is active exactly when the layer is
        // unlocked.
        QCOMPARE(p.placed->IsActive(), !locked);
        if (then == "unlock") {
            first->SetLocked(false);
        } else if (then == "change layer") {
            layers->SetCurrentLayerById(second->GetId(), true);
            // The first layer is let go, the second picked up.
            QVERIFY(first->IsDrawnOnCanvas());
            QVERIFY(!second->IsDrawnOnCanvas());
        } else if (then == "switch tool") {
            tools->SetCurrentTool(ToolId::PICK_COLOR);
            QVERIFY(first->IsDrawnOnCanvas());
        }
        QCOMPARE(p.placed->IsActive(), active);
        if (active)
            QCOMPARE(p.placed->GetMode(), 1);
        // Cancelled here so no layer is left picked up when the fixture is destroyed.
        p.placed->CancelImage();
    }

    void anUnreadableFileIsReported()
    {
        MessageBoxRecorder messages;
        Placing p;
        QTemporaryDir dir;
        const QString file = dir.filePath("broken.png");
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The content is not a valid image, so reading the file fails.
        f.write("\x89PNG\r\n\x1a\nnot really");
        f.close();
        p.placed->InitImage(QImage(), file, nullptr);
        // QTRY waits through the event loop for the one error box to be recorded.
        QTRY_COMPARE(messages.count.load(), 1);
        QVERIFY(messages.boxes[0].text.startsWith(
            QString("Unable to import the file '%1'.\n\nError: ").arg(QFileInfo(file).absoluteFilePath())));
        QVERIFY(!p.placed->IsActive());
        // After the failed import the tools are enabled again and no picture is active.
        QVERIFY(p.ToolsEnabled());
    }

    void anImportWhileALayerMoves()
    {
        Placing p;
        LayerBitmap* layer = p.Image0();
        p.placed->InitImage(QImage(), QString(), layer);
        QCOMPARE(p.placed->GetMode(), 1);
        p.placed->InitImage(solid(8, 8, Qt::red), "over", nullptr);
        // Importing while a layer is being moved hands the layer back to the canvas and switches
        // to mode 2.
        QVERIFY(layer->IsDrawnOnCanvas());
        QVERIFY(p.placed->IsActive());
        QCOMPARE(p.placed->GetMode(), 2);
        p.placed->CancelImage();
    }
};

QTEST_MAIN(TestScalableImage)
#include "test_scalable_image.moc"
