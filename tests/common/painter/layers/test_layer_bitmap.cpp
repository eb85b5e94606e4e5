/*
 * Tests LayerBitmap, a layer that owns a picture image and a small thumbnail of it, together with
 * the changes that flow between its parameters, its images and its listeners. Writes to the image
 * are announced with SetDirty and reach the thumbnail on Update. The opacity parameter reaches the
 * image's opacity factor on UpdateParameters or Update, and the referential flag locks the layer
 * and marks the thumbnail with an icon. ResizeArtwork rescales or re-borders the picture,
 * MergeLayer and CopyFrom combine two layers of equal size, and GetTracingColor samples a window
 * whose size comes from the settings. initTestCase must run first, because it points the settings
 * at a private temporary store.
 */
#include "common/painter/app/settings.h"
#include "common/painter/base/bounding_box.h"
#include "common/painter/base/parameter_bool.h"
#include "common/painter/base/parameter_enum.h"
#include "common/painter/image/image.h"
#include "common/painter/layers/layer_bitmap.h"
#include "support/private_settings.h"
#include "support/recorder.h"
#include "support/worker_thread.h"

#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>
#include <stdexcept>
#include <thread>

namespace
{
using Px = ColorAucPremultiplied;

// A light-field or wet layer is a bitmap layer of another type.
class OtherBitmapLayer : public LayerBitmap
{
public:
    using LayerBitmap::LayerBitmap;
    // A bitmap layer that reports another type, used to show that CopyFrom takes its pixels while
    // the copy keeps the type BITMAP.
    LayerType::Enum GetType() const override { return LayerType::KESTRA; }
};

// A layer that is no bitmap layer.
class NotABitmapLayer : public Layer
{
public:
    // Id 7 with empty overrides: merges ignore it, and copies take only its parameters.
    NotABitmapLayer()
        : Layer(LayerType::EDITABLE, 7)
    {}
    void ResizeArtwork(int, int, bool, int, int) override {}
    void MergeLayer(Layer const*) override {}
    void SetDirty() override {}
    void SetDirty(int, int, int, int) override {}
};

// The box bounds are inclusive, so BoundingBox<int>(2, 2, 4, 4) fills a 3 x 3 block; the
// one-argument form fills the image's whole box.
void fill(Image* image, Px colour, BoundingBox<int> box)
{
    for (int y = box.y0; y <= box.y1; ++y)
        for (int x = box.x0; x <= box.x1; ++x)
            image->SetColor(x, y, colour);
}

void fill(Image* image, Px colour)
{
    fill(image, colour, image->GetBox());
}

void setReferential(Layer& layer, bool on)
{
    // Writes the flag through the parameter table, the same path a bound widget or undo takes,
    // rather than through a layer setter.
    layer.GetParameters().GetBool(LayerParameterIds::IS_REFERENTIAL)->SetValue(on);
}

QString text(Px c)
{
    // Colours are compared as text so that a failing QCOMPARE prints all four channels.
    return QString("(%1,%2,%3,%4)").arg(c.r).arg(c.g).arg(c.b).arg(c.a);
}

// How many change reports an image makes.
struct Reports
{
    Recorder<BoundingBox<int>> boxes;
    // Registered without run-now, so only reports made after construction are counted, each with
    // the box it covers.
    explicit Reports(Image* image) { image->AddChangedCallback(any_thread(), boxes.Listener(), false); }
};
} // namespace

class TestLayerBitmap : public QObject
{
    Q_OBJECT
private:
    // Holds the private settings store for the lifetime of the test object.
    QTemporaryDir mStore;

    void SetTracingSize(QVariant const& stored)
    {
        Settings settings;
        settings.beginGroup("palette");
        // An invalid QVariant deletes the key, so the layer falls back to its default window size.
        if (stored.isValid())
            settings.setValue("tracing_size", stored);
        else
            settings.remove("tracing_size");
    }

private slots:
    void initTestCase()
    {
        QVERIFY(mStore.isValid());
        // Must come before every slot that reads settings, so the user's real settings are neither
        // read nor changed.
        QVERIFY(use_private_settings(mStore.path()));
    }

    void thumbnailSizes_data()
    {
        QTest::addColumn<QSize>("image");
        QTest::addColumn<QSize>("thumbnail");
        QTest::newRow("1000 x 500") << QSize(1000, 500) << QSize(56, 28);
        QTest::newRow("23 x 23") << QSize(23, 23) << QSize(55, 55);
        QTest::newRow("3000 x 2000") << QSize(3000, 2000) << QSize(55, 37);
        QTest::newRow("40 x 40") << QSize(40, 40) << QSize(56, 56);
        QTest::newRow("2000 x 100") << QSize(2000, 100) << QSize(56, 2);
        QTest::newRow("100 x 2000") << QSize(100, 2000) << QSize(2, 56);
    }
    void thumbnailSizes()
    {
        QFETCH(QSize, image);
        QFETCH(QSize, thumbnail);
        // The static size rule and a new layer's thumbnail agree, with no side above 56 pixels.
        QCOMPARE(LayerBitmap::ThumbnailSize(image.width(), image.height()), thumbnail);
        LayerBitmap layer(image.width(), image.height(), 0);
        QCOMPARE(layer.GetType(), LayerType::BITMAP);
        QCOMPARE(QSize(layer.GetImage()->GetWidth(), layer.GetImage()->GetHeight()), image);
        QCOMPARE(QSize(layer.GetThumbnail()->GetWidth(), layer.GetThumbnail()->GetHeight()), thumbnail);
        // Swapping width and height swaps the thumbnail's sides too: 56 x 2 for 2000 x 100 becomes
        // 2 x 56 for 100 x 2000.
        layer.ResizeImages(image.height(), image.width());
        QCOMPARE(QSize(layer.GetThumbnail()->GetWidth(), layer.GetThumbnail()->GetHeight()),
                 thumbnail.transposed());
    }

    void aThumbnailLargerThanItsImageIsFilled()
    {
        LayerBitmap layer(40, 40, 0);
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 40; ++x)
                layer.GetImage()->SetColor(x, y, Px(x, y, 0, 255));
        // The image was written directly, so the whole layer is marked dirty before Update redraws
        // the thumbnail.
        layer.SetDirty();
        layer.Update();
        Image* thumbnail = layer.GetThumbnail();
        for (int y = 0; y < 56; ++y)
            for (int x = 0; x < 56; ++x)
                QCOMPARE(thumbnail->GetColor(x, y).a, (unsigned char)255);
        // Nearest neighbours: each image pixel covers about 1.4 thumbnail pixels.
        QCOMPARE(text(thumbnail->GetColor(1, 0)), text(Px(0, 0, 0, 255)));
        QCOMPARE(text(thumbnail->GetColor(2, 3)), text(Px(1, 2, 0, 255)));
        QCOMPARE(text(thumbnail->GetColor(55, 55)), text(Px(39, 39, 0, 255)));
    }

    void theThumbnailIsRedrawnOnlyAfterAChange()
    {
        LayerBitmap layer(100, 50, 0);
        Reports redraws(layer.GetThumbnail());
        layer.Update(); // a new layer starts with a stale thumbnail
        QCOMPARE(redraws.boxes.Count(), 1);
        // Nothing has changed since the first redraw, so this Update reports nothing.
        layer.Update();
        QCOMPARE(redraws.boxes.Count(), 1);
        fill(layer.GetImage(), Px(0, 0, 200, 200));
        layer.SetDirty(10, 10, 20, 20);
        // Two dirty boxes before one Update still give a single redraw, so the count rises from 1
        // to 2.
        layer.SetDirty(30, 30, 40, 40);
        layer.Update();
        QCOMPARE(redraws.boxes.Count(), 2);
        QCOMPARE(text(layer.GetThumbnail()->GetColor(30, 20)), text(Px(0, 0, 200, 200)));
    }

    void theReferentialFlagDrivesTheLock()
    {
        LayerBitmap layer(10, 10, 0);
        QCOMPARE(layer.IsLocked(), false);
        setReferential(layer, true);
        // Setting the flag locks the layer without any Update call.
        QCOMPARE(layer.IsLocked(), true);
        setReferential(layer, false);
        QCOMPARE(layer.IsLocked(), false);

        layer.SetLocked(true);
        setReferential(layer, true);
        setReferential(layer, false);
        // Clearing the flag unlocks even a layer that was locked by hand before the flag was set.
        QCOMPARE(layer.IsLocked(), false);
        // The lock alone leaves the flag alone.
        layer.SetLocked(true);
        QCOMPARE(layer.GetParameters().GetBool(LayerParameterIds::IS_REFERENTIAL)->GetValue(), false);
    }

    void theReferentialIconMarksTheThumbnail()
    {
        LayerBitmap clear(560, 280, 0);
        setReferential(clear, true);
        Image* thumbnail = clear.GetThumbnail(); // 56 x 28, transparent: the icon is copied as it is
        // No Update has run: setting the flag alone has put the 16 x 16 icon into the thumbnail's
        // columns 40 to 55 and rows 0 to 15.
        QImage icon =
            QImage(":/icons/16x16/referential.png").convertToFormat(QImage::Format_ARGB32_Premultiplied);
        QCOMPARE(icon.size(), QSize(16, 16));
        for (int j = 0; j < 16; ++j) {
            for (int i = 0; i < 16; ++i) {
                const QRgb p = icon.pixel(i, j);
                const Px got = thumbnail->GetColor(40 + i, j);
                // Alpha must match exactly and the colour channels within 1, allowing for rounding
                // between the two premultiplied forms.
                QVERIFY2(qAbs(got.a - qAlpha(p)) == 0 && qAbs(got.r - qRed(p)) <= 1 &&
                             qAbs(got.g - qGreen(p)) <= 1 && qAbs(got.b - qBlue(p)) <= 1,
                         qPrintable(QString("%1,%2: %3").arg(i).arg(j).arg(text(got))));
            }
        }
        // The column left of 40 and the row at 16 stay transparent.
        QCOMPARE(thumbnail->GetColor(39, 0).a, (unsigned char)0);
        QCOMPARE(thumbnail->GetColor(40, 16).a, (unsigned char)0);

        // Over an opaque picture: t = 1 - a / 255, A = min(alpha t + a, 255), channels min(c t + icon, A).
        LayerBitmap black(560, 280, 1);
        fill(black.GetImage(), Px(0, 0, 60, 255));
        setReferential(black, true);
        Image* over = black.GetThumbnail();
        for (int j = 0; j < 16; ++j) {
            for (int i = 0; i < 16; ++i) {
                const Px in = thumbnail->GetColor(40 + i, j);
                const Px got = over->GetColor(40 + i, j);
                // Worked case: an opaque icon pixel gives t = 0, so the icon's own values win,
                // while a transparent one gives t = 1, alpha 255 and blue 60, the picture's own
                // values. The picture's red is 0, so the result's red is the icon's red.
                const float t = 1.0f - float(in.a) * (1.0f / 255.0f);
                const float a = std::min(255.0f * t + float(in.a), 255.0f);
                const float b = std::min(60.0f * t + float(in.b), a);
                QCOMPARE(got.a, (unsigned char)(int(a + 0.5f)));
                QCOMPARE(got.b, (unsigned char)(b > 0 ? int(b + 0.5f) : 0));
                QCOMPARE(got.r, in.r);
            }
        }
        // Outside the icon the picture shows unchanged.
        QCOMPARE(text(over->GetColor(39, 0)), text(Px(0, 0, 60, 255)));
        // The flag cleared: the next redraw shows the picture alone.
        setReferential(black, false);
        QCOMPARE(text(over->GetColor(50, 8)), text(Px(0, 0, 60, 255)));
    }

    void theIconIsClippedToALowThumbnail()
    {
        LayerBitmap layer(2000, 100, 0); // thumbnail 56 x 2
        fill(layer.GetImage(), Px(0, 0, 0, 255));
        setReferential(layer, true);
        layer.Update();
        Image* thumbnail = layer.GetThumbnail();
        // The thumbnail is two rows high while the icon has sixteen, so the icon must be cut to
        // fit; the pixel left of the icon columns keeps the black picture.
        QCOMPARE(thumbnail->GetHeight(), 2);
        QCOMPARE(text(thumbnail->GetColor(0, 1)), text(Px(0, 0, 0, 255)));
    }

    void opacityReachesTheImageOnUpdate()
    {
        LayerBitmap layer(4, 4, 0);
        layer.SetOpacity(0.4f);
        // SetOpacity changes the parameter only; the image's factor stays 1 until UpdateParameters
        // copies it across.
        QCOMPARE(layer.GetImage()->GetOpacity(), 1.0f);
        QVERIFY(layer.UpdateParameters());
        QCOMPARE(layer.GetImage()->GetOpacity(), 0.4f);
        layer.GetParameters().GetFloat(LayerParameterIds::OPACITY)->SetValueIn(100.0f);
        // SetValueIn(100) is 1.0, and Update applies the change just as UpdateParameters does.
        layer.Update();
        QCOMPARE(layer.GetImage()->GetOpacity(), 1.0f);
    }

    void tracingColours_data()
    {
        QTest::addColumn<QVariant>("setting");
        QTest::addColumn<QPoint>("at");
        QTest::addColumn<QString>("colour");
        const QVariant none;
        // Setting 0 samples one pixel, 1 a 3 x 3 window and 2 a 5 x 5 window; with no stored value
        // the window is 3 x 3.
        QTest::newRow("one pixel") << QVariant(0) << QPoint(5, 3) << text(Px(64, 0, 32, 128));
        // (7, 3) lies past the right edge of the 7-wide image, so the sample is transparent.
        QTest::newRow("one pixel outside") << QVariant(0) << QPoint(7, 3) << text(Px(0, 0, 0, 0));
        QTest::newRow("3 x 3, the default") << none << QPoint(3, 3) << text(Px(125, 80, 0, 255));
        QTest::newRow("3 x 3 with a half-transparent pixel")
            << QVariant(1) << QPoint(4, 3) << text(Px(110, 70, 8, 235));
        QTest::newRow("3 x 3 around a half-transparent pixel")
            << QVariant(1) << QPoint(5, 3) << text(Px(129, 26, 15, 218));
        // At (0, 0) the window is cut to the four pixels inside the image, all of them opaque, so
        // alpha stays 255.
        QTest::newRow("3 x 3 on the corner") << QVariant(1) << QPoint(0, 0) << text(Px(80, 26, 20, 255));
        // Around (0, 6) only unset, transparent pixels lie in the window.
        QTest::newRow("3 x 3 of transparent pixels") << QVariant(1) << QPoint(0, 6) << text(Px(0, 0, 0, 0));
        QTest::newRow("5 x 5") << QVariant(2) << QPoint(3, 3) << text(Px(117, 71, 6, 247));
        // Stored settings are outside input.
        QTest::newRow("damaged: text") << QVariant("big") << QPoint(3, 3) << text(Px(125, 80, 0, 255));
        QTest::newRow("damaged: above") << QVariant(9) << QPoint(3, 3) << text(Px(117, 71, 6, 247));
        QTest::newRow("damaged: below") << QVariant(-3) << QPoint(5, 3) << text(Px(64, 0, 32, 128));
    }
    void tracingColours()
    {
        QFETCH(QVariant, setting);
        QFETCH(QPoint, at);
        QFETCH(QString, colour);
        LayerBitmap layer(7, 7, 0);
        Image* image = layer.GetImage();
        // A 3 x 3 block around (3, 3): corners, edges and the centre differ.
        fill(image, Px(201, 10, 0, 255), BoundingBox<int>(2, 2, 4, 4));
        fill(image, Px(100, 90, 0, 255), BoundingBox<int>(3, 2, 3, 4));
        fill(image, Px(100, 90, 0, 255), BoundingBox<int>(2, 3, 4, 3));
        image->SetColor(3, 3, Px(0, 250, 0, 255));
        image->SetColor(5, 3, Px(64, 0, 32, 128));
        image->SetColor(1, 3, Px(5, 5, 5, 5)); // too faint to count
        image->SetColor(0, 0, Px(200, 0, 0, 255));
        image->SetColor(1, 0, Px(100, 0, 0, 255));
        image->SetColor(0, 1, Px(0, 100, 0, 255));
        image->SetColor(1, 1, Px(0, 0, 100, 255));
        // The setting is written after the pixels and before the sample, so each row's window size
        // applies to this GetTracingColor call.
        SetTracingSize(setting);
        QCOMPARE(text(layer.GetTracingColor(at.x(), at.y())), colour);
    }

    void getColorInsideAndOutside()
    {
        LayerBitmap layer(3, 2, 0);
        layer.GetImage()->SetColor(2, 1, Px(1, 2, 3, 4));
        Px out(9, 9, 9, 9);
        // GetColor returns true and fills out only for coordinates inside the 3 x 2 image; x 3, x
        // -1 and y 2 fail and leave out untouched.
        QVERIFY(layer.GetColor(2, 1, out));
        QCOMPARE(text(out), text(Px(1, 2, 3, 4)));
        out = Px(9, 9, 9, 9);
        QVERIFY(!layer.GetColor(3, 1, out));
        QVERIFY(!layer.GetColor(-1, 0, out));
        QVERIFY(!layer.GetColor(0, 2, out));
        QCOMPARE(text(out), text(Px(9, 9, 9, 9)));
    }

    // The old inner area maps exactly onto the new one.
    void resizeScalesTheInnerArea()
    {
        LayerBitmap layer(600, 400, 0);
        Image* image = layer.GetImage();
        fill(image, Px(200, 0, 0, 255));                                       // the border
        fill(image, Px(0, 0, 200, 255), BoundingBox<int>(50, 50, 549, 349));   // the inner area
        fill(image, Px(0, 200, 0, 255), BoundingBox<int>(50, 50, 59, 59));     // its top left corner
        fill(image, Px(0, 200, 0, 255), BoundingBox<int>(540, 340, 549, 349)); // its bottom right corner
        Reports reports(image);

        // An old border of 50 leaves an inner area of 500 x 300. With false and a new border of 0,
        // that area is scaled to the whole 1000 x 600, a factor of 2 on both axes, and the old
        // border is dropped.
        layer.ResizeArtwork(1000, 600, false, 50, 0);
        QCOMPARE(image->GetWidth(), 1000);
        QCOMPARE(image->GetHeight(), 600);
        // One report of the whole image, once its new pixels are in.
        QCOMPARE(reports.boxes.Count(), 1);
        QCOMPARE(reports.boxes[0].x1, 999);
        QCOMPARE(reports.boxes[0].y1, 599);
        QCOMPARE(QSize(layer.GetThumbnail()->GetWidth(), layer.GetThumbnail()->GetHeight()), QSize(56, 33));
        // Scaled by 2: the corners cover 20 x 20 pixels; no border is left.
        QCOMPARE(text(image->GetColor(10, 10)), text(Px(0, 200, 0, 255)));
        // The 10 x 10 corner at 540..549 by 340..349 becomes 980..999 by 580..599.
        QCOMPARE(text(image->GetColor(989, 589)), text(Px(0, 200, 0, 255)));
        QCOMPARE(text(image->GetColor(25, 25)), text(Px(0, 0, 200, 255)));
        QCOMPARE(text(image->GetColor(500, 300)), text(Px(0, 0, 200, 255)));
        // Rows 1 and 598 lie where the red border would be if it had been kept; no red remains
        // along them.
        for (int x = 30; x < 970; x += 7) {
            QCOMPARE(image->GetColor(x, 1).r, (unsigned char)0);
            QCOMPARE(image->GetColor(x, 598).r, (unsigned char)0);
        }
    }

    void resizeKeepsTheBorderAroundTheInnerArea()
    {
        LayerBitmap layer(60, 40, 0);
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 60; ++x)
                layer.GetImage()->SetColor(x, y, Px(x, y, 7, 255));
        // The same inner 50 x 30 with a border of 20 in place of 5.
        layer.ResizeArtwork(50, 30, true, 5, 20);
        Image* image = layer.GetImage();
        // Each side grows by 2 · (20 - 5) = 30, so 60 x 40 becomes 90 x 70. Every old pixel,
        // border included, moves by 15 on both axes without scaling, and the rest is transparent.
        QCOMPARE(image->GetWidth(), 90);
        QCOMPARE(image->GetHeight(), 70);
        for (int y = 0; y < 70; ++y) {
            for (int x = 0; x < 90; ++x) {
                const bool old = x >= 15 && x < 75 && y >= 15 && y < 55;
                QCOMPARE(text(image->GetColor(x, y)),
                         text(old ? Px(x - 15, y - 15, 7, 255) : Px(0, 0, 0, 0)));
            }
        }
    }

    // A semi-transparent colour comes through a resize as it was: the scaled picture is
    // premultiplied once.
    void resizeKeepsSemiTransparentColours_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::newRow("enlarged") << 80 << 60;
        QTest::newRow("shrunk") << 20 << 14;
        QTest::newRow("unchanged") << 40 << 30;
    }

    void resizeKeepsSemiTransparentColours()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        LayerBitmap layer(40, 30, 0);
        fill(layer.GetImage(), Px(64, 32, 16, 128));
        // Every size, the unchanged one included, must give back exactly the premultiplied colour
        // that went in.
        layer.ResizeArtwork(width, height, false, 0, 0);
        Image* image = layer.GetImage();
        QCOMPARE(image->GetWidth(), width);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                QCOMPARE(text(image->GetColor(x, y)), text(Px(64, 32, 16, 128)));
    }

    // Shrinking averages what each new pixel covers. (Even sizes: with an odd one the centred copy
    // leaves the last row or column empty.)
    void shrinkingFiltersThePicture()
    {
        LayerBitmap layer(40, 28, 0);
        Image* image = layer.GetImage();
        for (int y = 0; y < 28; ++y)
            for (int x = 0; x < 40; ++x)
                image->SetColor(x, y, (x + y) % 2 ? Px(0, 0, 0, 0) : Px(200, 100, 0, 255));
        // Each new pixel covers a 2 x 2 block of two opaque (200, 100, 0, 255) and two transparent
        // pixels, whose average is (100, 50, 0, 127.5), rounded to alpha 128.
        layer.ResizeArtwork(20, 14, false, 0, 0);
        for (int y = 0; y < 14; ++y)
            for (int x = 0; x < 20; ++x)
                QCOMPARE(text(image->GetColor(x, y)), text(Px(100, 50, 0, 128)));
    }

    void resizeRefusesImpossibleSizes_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("oldBorder");
        QTest::addColumn<int>("newBorder");
        QTest::newRow("no width") << 0 << 10 << 0 << 0;
        QTest::newRow("negative height") << 10 << -1 << 0 << 0;
        // On a 40 x 30 layer an old border of 20 or 15 leaves an inner height of 30 - 40 or 30 -
        // 30, neither of which is positive.
        QTest::newRow("old border eats the image") << 10 << 10 << 20 << 0;
        QTest::newRow("old border is half the image") << 10 << 10 << 15 << 0;
        QTest::newRow("negative border") << 10 << 10 << 0 << -2;
    }
    void resizeRefusesImpossibleSizes()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, oldBorder);
        QFETCH(int, newBorder);
        LayerBitmap layer(40, 30, 0);
        fill(layer.GetImage(), Px(1, 2, 3, 4));
        // Each row must throw invalid_argument and leave the layer's size and pixels untouched.
        QVERIFY_EXCEPTION_THROWN(layer.ResizeArtwork(width, height, false, oldBorder, newBorder),
                                 std::invalid_argument);
        QCOMPARE(layer.GetImage()->GetWidth(), 40);
        QCOMPARE(text(layer.GetImage()->GetColor(20, 20)), text(Px(1, 2, 3, 4)));
    }

    void aScaleTooLargeToAllocateLeavesTheLayerAsItWas()
    {
        LayerBitmap layer(40, 30, 0);
        fill(layer.GetImage(), Px(1, 2, 3, 4));
        // The old inner area is 12 x 2: the picture would be scaled beyond any size an image can have.
        QVERIFY_EXCEPTION_THROWN(layer.ResizeArtwork(1000000000, 10, false, 14, 0), std::bad_alloc);
        // After the allocation failure the image, the thumbnail and the pixels are as they were.
        QCOMPARE(layer.GetImage()->GetWidth(), 40);
        QCOMPARE(layer.GetThumbnail()->GetWidth(), 56);
        QCOMPARE(text(layer.GetImage()->GetColor(20, 20)), text(Px(1, 2, 3, 4)));
    }

    void merge()
    {
        LayerBitmap target(8, 8, 0);
        LayerBitmap source(8, 8, 1);
        fill(target.GetImage(), Px(0, 0, 100, 255));
        fill(source.GetImage(), Px(200, 0, 0, 255), BoundingBox<int>(0, 0, 3, 7));
        target.GetImage()->ResetDirtyBox();

        // A hidden layer changes no pixel, but the target is still marked.
        source.SetVisible(false);
        target.MergeLayer(&source);
        QCOMPARE(text(target.GetImage()->GetColor(0, 0)), text(Px(0, 0, 100, 255)));
        // The dirty box spans the whole 8 x 8 target, its x1 being 7.
        QVERIFY(target.GetImage()->IsDirty());
        QCOMPARE(target.GetImage()->GetDirtyBox().x1, 7);

        // Opacity counts once an update has applied it.
        source.SetVisible(true);
        source.SetOpacity(0.5f);
        // No Update has applied the opacity yet, so the source's red covers the target fully.
        target.MergeLayer(&source);
        QCOMPARE(text(target.GetImage()->GetColor(0, 0)), text(Px(200, 0, 0, 255)));
        fill(target.GetImage(), Px(0, 0, 100, 255));
        source.Update();
        target.MergeLayer(&source);
        // After Update, half-opaque red over opaque blue gives about 100 red and 50 blue; column 4
        // lies outside the source's filled columns 0 to 3.
        const Px half = target.GetImage()->GetColor(0, 0);
        QVERIFY2(qAbs(half.r - 100) <= 1 && qAbs(half.b - 50) <= 1 && half.a == 255, qPrintable(text(half)));
        QCOMPARE(text(target.GetImage()->GetColor(4, 0)), text(Px(0, 0, 100, 255)));
        // Only pixels change.
        QCOMPARE(source.GetOpacity(), 0.5f);
        QCOMPARE(target.GetOpacity(), 1.0f);

        // With the source's blending mode.
        fill(target.GetImage(), Px(0, 0, 100, 255));
        source.SetOpacity(1.0f);
        source.Update();
        // The mode is set after the last Update, yet the merge below uses it: ADDITIVE adds red
        // 200 to blue 100, giving (200, 0, 100).
        source.GetParameters().GetEnum(LayerParameterIds::BLENDING_MODE)->SetValue(ColorMixMode::ADDITIVE);
        target.MergeLayer(&source);
        QCOMPARE(text(target.GetImage()->GetColor(0, 0)), text(Px(200, 0, 100, 255)));
    }

    void mergeOfNoBitmapLayerDoesNothing()
    {
        LayerBitmap target(8, 8, 0);
        target.GetImage()->ResetDirtyBox();
        NotABitmapLayer other;
        target.MergeLayer(&other);
        // Neither a layer that is no bitmap layer nor a null pointer marks the target dirty.
        target.MergeLayer(nullptr);
        QVERIFY(!target.GetImage()->IsDirty());
        LayerBitmap smaller(4, 4, 1);
        // Layers of a different size are refused with invalid_argument.
        QVERIFY_EXCEPTION_THROWN(target.MergeLayer(&smaller), std::invalid_argument);
    }

    void copy()
    {
        OtherBitmapLayer source(6, 5, 3);
        fill(source.GetImage(), Px(10, 20, 30, 40));
        // Clear fills the source with (1, 1, 1, 1) and records that as its clear colour, which the
        // copy takes over.
        source.GetImage()->Clear(Px(1, 1, 1, 1));
        source.GetImage()->SetColor(5, 4, Px(9, 8, 7, 200));
        source.SetName("Light");
        source.SetOpacity(0.5f);
        setReferential(source, true);

        LayerBitmap copy(6, 5, 0);
        copy.GetImage()->ResetDirtyBox();
        // CopyFrom takes the name, the opacity and the referential flag (and with it the lock), as
        // well as the pixels and the clear colour; the dirty box spans the whole 6 x 5 image.
        copy.CopyFrom(&source);
        QCOMPARE(copy.GetName(), std::string("Light"));
        QCOMPARE(copy.IsLocked(), true);
        QCOMPARE(text(copy.GetImage()->GetColor(5, 4)), text(Px(9, 8, 7, 200)));
        QCOMPARE(text(copy.GetImage()->GetColor(0, 0)), text(Px(1, 1, 1, 1)));
        QCOMPARE(text(copy.GetImage()->GetClearColor()), text(Px(1, 1, 1, 1)));
        QCOMPARE(copy.GetImage()->GetDirtyBox().x1, 5);
        QCOMPARE(copy.GetImage()->GetDirtyBox().y1, 4);
        // The opacity factor follows at the next update.
        QCOMPARE(copy.GetImage()->GetOpacity(), 1.0f);
        copy.Update();
        QCOMPARE(copy.GetImage()->GetOpacity(), 0.5f);
        // The source reports KESTRA, yet the copy keeps its own type.
        QCOMPARE(copy.GetType(), LayerType::BITMAP);

        // Of a layer that is no bitmap layer only the parameters come over.
        NotABitmapLayer plain;
        plain.SetName("Plain");
        copy.CopyFrom(&plain);
        QCOMPARE(copy.GetName(), std::string("Plain"));
        QCOMPARE(text(copy.GetImage()->GetColor(5, 4)), text(Px(9, 8, 7, 200)));

        LayerBitmap other(7, 5, 1);
        // A 7 x 5 source is refused, and the name stays Plain, so no parameter is copied when the
        // sizes differ.
        QVERIFY_EXCEPTION_THROWN(copy.CopyFrom(&other), std::invalid_argument);
        QCOMPARE(copy.GetName(), std::string("Plain"));
    }

    void clear()
    {
        LayerBitmap layer(5, 4, 0);
        fill(layer.GetImage(), Px(1, 2, 3, 4));
        layer.GetImage()->ResetDirtyBox();
        Reports reports(layer.GetImage());
        // Clear makes every pixel transparent and sends a single report covering the whole 5 x 4
        // image.
        layer.Clear();
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 5; ++x)
                QCOMPARE(text(layer.GetImage()->GetColor(x, y)), text(Px(0, 0, 0, 0)));
        QCOMPARE(reports.boxes.Count(), 1);
        QCOMPARE(reports.boxes[0].x1, 4);
        QCOMPARE(reports.boxes[0].y1, 3);
    }

    void changesReachTheLayersListeners()
    {
        LayerBitmap layer(5, 4, 0);
        int changed = 0;
        layer.AddChangedCallback(
            any_thread(), [&changed] { ++changed; }, false);
        layer.SetDirty(1, 1, 2, 2);
        // SetDirty reaches the layer's own listeners once.
        QCOMPARE(changed, 1);
        // A parameter change takes both paths: the parameter-changed list and the layer's own.
        layer.SetName("x");
        // The name change adds two calls, so the count rises from 1 to 3.
        QCOMPARE(changed, 3);
    }

    // Changes made in another thread reach the layer's thread posted; a layer deleted before they
    // arrive must not be touched by them.
    void postedCallsOutliveNoLayer()
    {
        auto layer = std::make_unique<LayerBitmap>(8, 8, 0);
        WorkerThread worker;
        QSemaphore done;
        LayerBitmap* raw = layer.get();
        // The worker renames the layer, sets the flag and marks a region dirty from its own
        // thread; the layer is deleted before this thread handles any posted events.
        exec_in_thread(
            &worker.thread,
            [raw, &done] {
                raw->SetName("renamed elsewhere");
                setReferential(*raw, true);
                raw->SetDirty(0, 0, 3, 3);
                done.release();
            },
            false, "change");
        QVERIFY(done.tryAcquire(1, 10000));
        layer.reset();
        // Handling the posted events after the reset is the point of the test: they must find the
        // layer gone and do nothing.
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents();
    }

    void changesFromAnotherThreadArriveInTheLayersThread()
    {
        LayerBitmap layer(8, 8, 0);
        WorkerThread worker;
        QSemaphore done;
        exec_in_thread(
            &worker.thread,
            [&layer, &done] {
                setReferential(layer, true);
                done.release();
            },
            false, "change");
        QVERIFY(done.tryAcquire(1, 10000));
        // QTRY_VERIFY processes events while it waits, which lets the posted change lock the layer
        // in this thread.
        QTRY_VERIFY(layer.IsLocked());
    }
};

QTEST_GUILESS_MAIN(TestLayerBitmap)
#include "test_layer_bitmap.moc"
