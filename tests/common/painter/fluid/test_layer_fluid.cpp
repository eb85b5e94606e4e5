/*
 * Checks LayerFluid, a layer holding an int flow plane, a float wet-alpha plane and a
 * premultiplied image, one cell per pixel. Wet builds a layer manager, a Fluid front and a
 * FluidEngineCPP over the front's parameters, and hands out layers the test owns; the FluidHost
 * cases instead add layers to the artwork and let the engine load, save and combine them. The
 * cases cover clearing, turning image alpha into wet alpha, copying colour into a padded engine
 * grid, merging two layers, resizing with a border, an exact load and save round trip, the
 * whole-canvas alpha sum and dump files.
 */
#include "common/painter/fluid/fluid.h"
#include "common/painter/fluid/fluid_engine_cpp.h"
#include "common/painter/fluid/layer_fluid.h"
#include "common/painter/image/image.h"
#include "common/painter/image/image_conversions.h"
#include "common/painter/layers/layer_manager.h"
#include "support/fluid_host.h"
#include "support/layer_manager_artwork.h"
#include "support/private_settings.h"

#include <QDirIterator>
#include <QTemporaryDir>
#include <QtTest>
#include <cmath>
#include <cstring>
#include <memory>

using LT = FluidEngine_LayerType;

namespace
{

// Member order matters: front is built before engine, which takes a pointer to front's parameters
// in its constructor.
struct Wet : LayerManagerArtwork
{
    Fluid front; // the engine below builds the curve tables
    FluidEngineCPP engine;
    Wet(int w, int h)
        : LayerManagerArtwork(w, h)
        , engine(w, h, &front.mParams)
    {
        engine.Init();
    }
    // Wraps the created layer in a unique_ptr, so the test owns and deletes it.
    std::unique_ptr<LayerFluid> Make() { return std::unique_ptr<LayerFluid>(layers->CreateNewLayerFluid()); }
};

} // namespace

class TestLayerFluid : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void newLayerAndClear();
    void wetAlphaFromImage_data();
    void wetAlphaFromImage();
    void colorToGrid_data();
    void colorToGrid();
    void merge_data();
    void merge();
    void mergeKeepsTheLookOfAHalfTransparentLayer();
    void resize_data();
    void resize();
    void engineRoundTrip();
    void wholeCanvasAlpha();
    void dumpStaysInItsFolder_data();
    void dumpStaysInItsFolder();

private:
    QTemporaryDir mDir;
};

void TestLayerFluid::initTestCase()
{
    QVERIFY(use_private_settings(mDir.path()));
}

void TestLayerFluid::newLayerAndClear()
{
    Wet w(300, 200);
    auto layer = w.Make();
    QCOMPARE(int(layer->GetType()), 4);
    // 300 x 200 = 60000 cells, each zero in both planes for a new layer.
    for (int i = 0; i < 60000; ++i) {
        QCOMPARE(layer->GetFlow()[i], 0);
        QCOMPARE(layer->GetWetAlpha()[i], 0.0f);
    }
    layer->GetFlow()[7] = 3;
    layer->GetWetAlpha()[9] = 4;
    layer->GetImage()->SetColor(1, 1, ColorAucPremultiplied(9, 9, 9, 9));
    // Clear zeroes both planes and the image but keeps the size.
    layer->Clear();
    QCOMPARE(layer->GetFlow()[7], 0);
    QCOMPARE(layer->GetWetAlpha()[9], 0.0f);
    QCOMPARE(layer->GetImage()->GetColor(1, 1), ColorAucPremultiplied(0, 0, 0, 0));
    QCOMPARE(layer->GetImage()->GetWidth(), 300);
}

void TestLayerFluid::wetAlphaFromImage_data()
{
    QTest::addColumn<int>("alpha");
    QTest::addColumn<float>("wetAlpha");
    QTest::newRow("0") << 0 << 0.0f;
    // Wet alpha grows much faster than image alpha: 1 gives 2, 128 gives 348 and 255 gives 2999.
    QTest::newRow("1") << 1 << 2.0f;
    QTest::newRow("51") << 51 << 111.0f;
    QTest::newRow("128") << 128 << 348.0f;
    QTest::newRow("254") << 254 << 2801.0f;
    QTest::newRow("255") << 255 << 2999.0f;
}

void TestLayerFluid::wetAlphaFromImage()
{
    QFETCH(int, alpha);
    QFETCH(float, wetAlpha);
    Wet w(3, 2);
    auto layer = w.Make();
    layer->GetImage()->SetColor(1, 1, ColorAucPremultiplied(0, 0, 0, (unsigned char)alpha));
    layer->InitWetAlphaFromImage(&w.engine);
    // Pixel (1, 1) in a 3-wide layer is cell 1 * 3 + 1 = 4.
    QCOMPARE(layer->GetWetAlpha()[1 * 3 + 1], wetAlpha);
}

void TestLayerFluid::colorToGrid_data()
{
    QTest::addColumn<int>("b");
    QTest::addColumn<int>("g");
    QTest::addColumn<int>("r");
    QTest::addColumn<int>("a");
    QTest::addColumn<float>("red");
    QTest::addColumn<float>("green");
    QTest::addColumn<float>("blue");
    // Premultiplied grey 64 at alpha 128 reads back as 128, the unpremultiplied value, and fully
    // transparent reads as white, 255.
    QTest::newRow("grey at alpha 128") << 64 << 64 << 64 << 128 << 128.0f << 128.0f << 128.0f;
    QTest::newRow("transparent") << 0 << 0 << 0 << 0 << 255.0f << 255.0f << 255.0f;
    // The channels are given as blue 10, green 20, red 30 to check that each one lands in its own
    // grid.
    QTest::newRow("opaque") << 10 << 20 << 30 << 255 << 30.0f << 20.0f << 10.0f;
}

void TestLayerFluid::colorToGrid()
{
    QFETCH(int, b);
    QFETCH(int, g);
    QFETCH(int, r);
    QFETCH(int, a);
    QFETCH(float, red);
    QFETCH(float, green);
    QFETCH(float, blue);
    Wet w(2, 2);
    auto layer = w.Make();
    // Every pixel of the 2 x 2 image gets the same colour.
    layer->GetImage()->Clear(ColorAucPremultiplied((unsigned char)r, (unsigned char)g, (unsigned char)b,
                                                   (unsigned char)a));
    // Filled with -1 so cells the copy does not touch stay recognisable.
    std::vector<float> R(100, -1), G(100, -1), B(100, -1);
    // The call gets 3, 4 and a row length of 10; the index below puts pixel (1, 1) at row 4 + 1
    // and column 3 + 1, so i = 5 * 10 + 4 = 54.
    layer->CopyColorToGrid(R.data(), G.data(), B.data(), 3, 4, 10);
    const int i = (4 + 1) * 10 + 3 + 1;
    QVERIFY(!std::isnan(R[size_t(i)]));
    QCOMPARE(R[size_t(i)], red);
    QCOMPARE(G[size_t(i)], green);
    QCOMPARE(B[size_t(i)], blue);
    // Cell 0 lies outside the copied area and keeps its -1.
    QCOMPARE(R[0], -1.0f);
}

void TestLayerFluid::merge_data()
{
    QTest::addColumn<float>("a");
    QTest::addColumn<float>("b");
    QTest::addColumn<float>("pt");
    QTest::addColumn<float>("po");
    QTest::addColumn<bool>("otherVisible");
    QTest::addColumn<float>("result");
    QTest::addColumn<float>("opacity");
    QTest::newRow("both zero") << 0.0f << 0.0f << 1.0f << 1.0f << true << 0.0f << 1.0f;
    // Here the result is a * pt + b * po: 3000 * 0.5 + 100 * 1 = 1600 and, in the next row, 10 * 1
    // + 5000 * 0.5 = 2510; the merged layer ends at opacity 1.
    QTest::newRow("linear from 3000") << 3000.0f << 100.0f << 0.5f << 1.0f << true << 1600.0f << 1.0f;
    QTest::newRow("other linear") << 10.0f << 5000.0f << 1.0f << 0.5f << true << 2510.0f << 1.0f;
    // A hidden other layer changes nothing: wet alpha stays 200 and opacity stays 0.4.
    QTest::newRow("hidden other") << 200.0f << 300.0f << 0.4f << 1.0f << false << 200.0f << 0.4f;
    // 1 - 0.998^600 over itself: the inverse of trunc(alpha * 3000 + 0.5).
    QTest::newRow("curve") << 600.0f << 600.0f << 1.0f << 1.0f << true << -1.0f << 1.0f;
}

void TestLayerFluid::merge()
{
    QFETCH(float, a);
    QFETCH(float, b);
    QFETCH(float, pt);
    QFETCH(float, po);
    QFETCH(bool, otherVisible);
    QFETCH(float, result);
    QFETCH(float, opacity);
    Wet w(2, 1);
    auto self = w.Make();
    auto other = w.Make();
    self->GetWetAlpha()[0] = a;
    other->GetWetAlpha()[0] = b;
    self->GetFlow()[0] = 5;
    other->GetFlow()[0] = 9;
    self->SetOpacity(pt);
    other->SetOpacity(po);
    other->SetVisible(otherVisible);
    // Flow takes the other layer's value, 9, only when that layer is visible.
    self->MergeLayer(other.get());
    if (result < 0) {
        // Both sides map 600 through the alpha curve and combine as s + (1 - s) * s, the over
        // blend of two equal alphas, before the value is mapped back.
        const float alpha = FluidEngine::sAlphaCurve[600] + (1.0f - FluidEngine::sAlphaCurve[600]) *
                                                                FluidEngine::sAlphaCurve[600];
        result = FluidEngine::sAlphaCurveInverse[int(alpha * 3000.0f + 0.5f)];
    }
    QCOMPARE(self->GetWetAlpha()[0], result);
    QCOMPARE(self->GetFlow()[0], otherVisible ? 9 : 5);
    QCOMPARE(self->GetOpacity(), opacity);
}

void TestLayerFluid::mergeKeepsTheLookOfAHalfTransparentLayer()
{
    Wet w(2, 1);
    auto self = w.Make();
    auto other = w.Make();
    self->GetImage()->Clear(ColorAucPremultiplied(200, 100, 50, 200));
    self->SetOpacity(0.5f);
    // The existing image is premultiplied 200, 100, 50 at alpha 200 with layer opacity 0.5;
    // merging folds the opacity into the pixels, halving each channel to 100, 50, 25, 100 while
    // opacity goes to 1.
    self->MergeLayer(other.get()); // a transparent wet layer over it
    QCOMPARE(self->GetOpacity(), 1.0f);
    // Shown at opacity 1 now, the pixels carry the former opacity.
    QCOMPARE(self->GetImage()->GetColor(0, 0), ColorAucPremultiplied(100, 50, 25, 100));
}

void TestLayerFluid::resize_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("newBorder");
    // Doubles an 8 x 6 layer to 16 x 12 with no border.
    QTest::newRow("double") << 16 << 12 << 0;
    // Keeps 8 x 6 but adds a 10-cell border, so the planes become 28 x 26.
    QTest::newRow("same size, border 10") << 8 << 6 << 10;
}

void TestLayerFluid::resize()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, newBorder);
    Wet w(8, 6);
    auto layer = w.Make();
    for (int i = 0; i < 48; ++i) {
        layer->GetFlow()[i] = 100 + i;
        layer->GetWetAlpha()[i] = float(i) * 10.0f;
    }
    layer->GetImage()->Clear(ColorAucPremultiplied(40, 40, 40, 255));
    layer->ResizeArtwork(width, height, true, 0, newBorder);
    // The border is added on every side: 8 + 2 * 10 = 28 wide and 6 + 2 * 10 = 26 high in the
    // border row.
    const int W2 = width + 2 * newBorder, H2 = height + 2 * newBorder;
    QCOMPARE(layer->GetImage()->GetWidth(), W2);
    QCOMPARE(layer->GetImage()->GetHeight(), H2);
    std::vector<int> flow(size_t(W2 * H2));
    std::vector<float> midA(size_t(W2 * H2));
    std::vector<int> oldFlow(48);
    std::vector<float> oldMidA(48);
    for (int i = 0; i < 48; ++i) {
        oldFlow[size_t(i)] = 100 + i;
        oldMidA[size_t(i)] = float(i) * 10.0f;
    }
    // The expected planes come from resample_bilinear with the same sizes and border offsets.
    resample_bilinear<int>(oldFlow.data(), flow.data(), 8, 6, width, height, newBorder, newBorder, W2, H2, false,
                           false);
    resample_bilinear<float>(oldMidA.data(), midA.data(), 8, 6, width, height, newBorder, newBorder, W2, H2, false,
                             false);
    // Compared byte for byte at 4 bytes per int and per float, so size * 4 covers each whole
    // plane.
    QCOMPARE(std::memcmp(flow.data(), layer->GetFlow(), flow.size() * 4), 0);
    QCOMPARE(std::memcmp(midA.data(), layer->GetWetAlpha(), midA.size() * 4), 0);
    // Without a border, cell (2, 2) of the 16-wide plane, index 34, maps to old cell (1, 1), index
    // 9, which held 109.
    if (newBorder > 0) {
        // Cell 0 and the last cell lie in the border and stay empty.
        QCOMPARE(layer->GetFlow()[0], 0);
        QCOMPARE(layer->GetWetAlpha()[size_t(W2 * H2 - 1)], 0.0f);
        // The first interior cell, 10 * 28 + 10 = 290, holds old cell 0, value 100.
        QCOMPARE(layer->GetFlow()[size_t(newBorder * W2 + newBorder)], 100);
        QCOMPARE(layer->GetImage()->GetColor(0, 0), ColorAucPremultiplied(0, 0, 0, 0));
    } else {
        // Bilinear between neighbours: doubling puts every old value on an even cell.
        QCOMPARE(layer->GetFlow()[2 * W2 + 2], 109);
    }
    // The image is resized too: pixel (border + 1, border + 1) keeps the uniform grey.
    QCOMPARE(layer->GetImage()->GetColor(newBorder + 1, newBorder + 1), ColorAucPremultiplied(40, 40, 40, 255));
}

void TestLayerFluid::engineRoundTrip()
{
    FluidHost host(7, 5);
    LayerFluid* layer = host.AddWetLayer();
    // 7 x 5 = 35 cells, filled with distinct values so the round trip can be checked exactly.
    for (int i = 0; i < 35; ++i) {
        layer->GetFlow()[i] = i * 7;
        layer->GetWetAlpha()[i] = float(i) * 13.25f + 0.125f;
        layer->GetImage()->GetColors()[i] = ColorAucPremultiplied((unsigned char)(i * 3), 10, 20, 200);
    }
    // Pixel 3 is made fully transparent to check how the engine reads it.
    layer->GetImage()->GetColors()[3] = ColorAucPremultiplied(0, 0, 0, 0);
    std::vector<int> flow(layer->GetFlow(), layer->GetFlow() + 35);
    std::vector<float> midA(layer->GetWetAlpha(), layer->GetWetAlpha() + 35);
    host.engine->LoadFromLayer(layer, host.artwork.layers.get());
    float const* red = static_cast<float const*>(host.engine->GetLayer(LT::LayerMidR, 0));
    // Pixel 3 of row 0 appears 4 cells down and 4 cells right in the engine grid, and, being
    // transparent, reads as 255 as in colorToGrid.
    QCOMPARE(red[4 * host.engine->mGridWidth + 4 + 3], 255.0f);
    QVERIFY(host.engine->mActive);
    // Loading marks the engine active with its whole interior pending.
    QCOMPARE(host.engine->mPendingRect, host.engine->mInteriorBox);
    // The planes are overwritten so the checks below only pass if SaveToLayer writes every cell
    // back.
    std::fill(layer->GetFlow(), layer->GetFlow() + 35, -1);
    std::fill(layer->GetWetAlpha(), layer->GetWetAlpha() + 35, -1.0f);
    host.engine->SaveToLayer(layer);
    QVERIFY(!host.engine->mActive);
    QCOMPARE(std::memcmp(flow.data(), layer->GetFlow(), 35 * 4), 0);
    // Saving restores both planes bit for bit and clears the active mark.
    QCOMPARE(std::memcmp(midA.data(), layer->GetWetAlpha(), 35 * 4), 0);
}

void TestLayerFluid::wholeCanvasAlpha()
{
    FluidHost host(4, 3);
    LayerFluid* a = host.AddWetLayer();
    auto* b = dynamic_cast<LayerFluid*>(host.artwork.layers->AddNewLayerFluid());
    auto* c = dynamic_cast<LayerFluid*>(host.artwork.layers->AddNewLayerFluid());
    // 4 x 3 = 12 cells; b holds 100 at opacity 0.5, c holds 10 but is hidden, and a stays zero.
    std::fill(b->GetWetAlpha(), b->GetWetAlpha() + 12, 100.0f);
    std::fill(c->GetWetAlpha(), c->GetWetAlpha() + 12, 10.0f);
    b->SetOpacity(0.5f);
    c->SetVisible(false);
    host.engine->RebuildWholeCanvasAlpha(a, host.artwork.layers.get());
    float const* whole = static_cast<float const*>(host.engine->GetLayer(LT::LayerMidAWholeCanvas, 0));
    // Grid cell (5, 5) lies inside the canvas and sums to 100 * 0.5 = 50, with the hidden layer
    // adding nothing; cell 0 lies in the grid's padding and stays 0.
    QCOMPARE(whole[5 * host.engine->mGridWidth + 5], 50.0f);
    QCOMPARE(whole[0], 0.0f);
}

void TestLayerFluid::dumpStaysInItsFolder_data()
{
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QString>("namePart");
    QTest::newRow("no prefix") << "" << "_mp";
    QTest::newRow("prefix") << "step-7" << "_step-7_mp";
    // Each '.' and '/' becomes '_', so "../../out" turns into six underscores and "out", with one
    // more underscore joining it to the file name.
    QTest::newRow("prefix that climbs") << "../../out" << "_______out_mp";
    QTest::newRow("prefix with a folder") << "a/b" << "_a_b_mp";
}

// The planes and the image go into the folder given, made when missing, in every build; no name
// reaches out of it.
void TestLayerFluid::dumpStaysInItsFolder()
{
    QFETCH(QString, prefix);
    QFETCH(QString, namePart);
    QTemporaryDir root;
    Wet w(5, 4);
    auto layer = w.Make();
    layer->GetFlow()[6] = 9;
    layer->GetImage()->SetColor(2, 1, ColorAucPremultiplied(10, 20, 30, 255));
    const QString folder = root.filePath("dumps/deeper");
    // The folder two levels down does not exist yet, so DumpToFiles has to make it.
    layer->DumpToFiles(folder, prefix);
    QStringList written;
    // Walks everything under the root, hidden files included, so a file written outside the folder
    // would be counted too.
    QDirIterator it(root.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        written << it.next();
    written.sort();
    // Exactly three files are written: Flow, MidA and Image.
    QCOMPARE(written.size(), 3);
    QStringList members;
    for (QString const& file : written) {
        QCOMPARE(QFileInfo(file).path(), folder);
        QVERIFY2(QFileInfo(file).fileName().contains(namePart), qPrintable(file));
        // What follows the name part is kept, for example "Flow.bmp".
        members << QFileInfo(file).fileName().section(namePart, 1);
    }
    members.sort();
    QCOMPARE(members, (QStringList{"Flow.bmp", "Image.png", "MidA.bmp"}));
    // The image file keeps the layer size, 5 x 4, and the colour set at (2, 1).
    const QImage image(written.filter("mpImage.png").value(0));
    QCOMPARE(image.size(), QSize(5, 4));
    QCOMPARE(QColor(image.pixel(2, 1)), QColor(10, 20, 30));
}

QTEST_GUILESS_MAIN(TestLayerFluid)
#include "test_layer_fluid.moc"
