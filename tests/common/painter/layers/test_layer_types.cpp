#include "common/painter/image/image.h"
#include "common/painter/layers/layer_bitmap.h"
#include "common/painter/layers/layer_manager.h"
#include "common/painter/view/canvas.h"
#include "support/layer_manager_artwork.h"

#include <QtTest>
#include <algorithm>
#include <memory>
#include <stdexcept>

namespace
{

constexpr int W = 8;
constexpr int H = 6;

struct Artwork : LayerManagerArtwork
{
    Artwork()
        : LayerManagerArtwork(W, H)
    {}
};

// A bitmap layer that notes what its factory was given.
struct Made
{
    int width = -1;
    int height = -1;
    int id = -1;
    PainterQtInterface* painter = nullptr;
    int calls = 0;
};

} // namespace

// Layers are made from the table of types that the framework and the program fill.
class TestLayerTypes : public QObject
{
    Q_OBJECT

private slots:
    void registeredTypeIsCreatedByItsNumber();
    void unregisteredType_data();
    void unregisteredType();
};

void TestLayerTypes::registeredTypeIsCreatedByItsNumber()
{
    constexpr int kType = 6; // a number the enum holds that nothing registers
    Made made;
    LayerManager::RegisterLayerType(kType, [&made](int width, int height, int id, PainterQtInterface* painter) {
        made = {width, height, id, painter, made.calls + 1};
        return std::unique_ptr<Layer>(std::make_unique<LayerBitmap>(width, height, id));
    });
    QVERIFY(LayerManager::IsLayerTypeRegistered(kType));
    Artwork a;
    std::unique_ptr<Layer> layer(a.layers->CreateNewLayer(LayerType::Enum(kType), ColorAuc(1, 2, 3, 255)));
    QVERIFY(layer);
    QCOMPARE(made.calls, 1);
    QCOMPARE(made.width, W);
    QCOMPARE(made.height, H);
    QCOMPARE(made.id, layer->GetId());
    QCOMPARE(made.painter, static_cast<PainterQtInterface*>(&a.painter));
    // The manager's own set-up still runs on what the factory made: the fill reaches the pixels.
    auto* bitmap = dynamic_cast<LayerBitmap*>(layer.get());
    QVERIFY(bitmap);
    unsigned char const* first = bitmap->GetImage()->GetPixels();
    QVERIFY(std::count(first, first + 4, 255) == 1);

    // A later registration of the number replaces the earlier one.
    int replaced = 0;
    LayerManager::RegisterLayerType(kType, [&replaced](int width, int height, int id, PainterQtInterface*) {
        ++replaced;
        return std::unique_ptr<Layer>(std::make_unique<LayerBitmap>(width, height, id));
    });
    std::unique_ptr<Layer> second(a.layers->CreateNewLayer(LayerType::Enum(kType), ColorAuc(0, 0, 0, 0)));
    QCOMPARE(replaced, 1);
    QCOMPARE(made.calls, 1);
    LayerManager::RegisterLayerType(kType, {});
    QVERIFY(!LayerManager::IsLayerTypeRegistered(kType));
}

void TestLayerTypes::unregisteredType_data()
{
    QTest::addColumn<int>("type");
    // Numbers the layer-type enum holds (0..7) without a layer type of their own.
    QTest::newRow("never registered") << 2;
    QTest::newRow("highest number") << 7;
    QTest::newRow("registration taken back") << 5;
}

void TestLayerTypes::unregisteredType()
{
    QFETCH(int, type);
    if (type == 5) {
        LayerManager::RegisterLayerType(type, [](int width, int height, int id, PainterQtInterface*) {
            return std::unique_ptr<Layer>(std::make_unique<LayerBitmap>(width, height, id));
        });
        LayerManager::RegisterLayerType(type, {});
    }
    Artwork a;
    QString message;
    try {
        std::unique_ptr<Layer> layer(a.layers->CreateNewLayer(LayerType::Enum(type), ColorAuc(0, 0, 0, 0)));
        QFAIL("an unregistered type made a layer");
    } catch (std::runtime_error const& e) {
        message = QString::fromUtf8(e.what());
    }
    QCOMPARE(message, QString("Invalid layer type."));
    QCOMPARE(a.layers->GetLayerCount(), 0);
}

QTEST_MAIN(TestLayerTypes)
#include "test_layer_types.moc"
