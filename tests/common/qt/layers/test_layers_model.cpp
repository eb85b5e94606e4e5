/*
 * Tests LayersModel, the Qt item model over a LayerManager. Each test builds an Artwork fixture: a
 * fake painter, a 16x12 canvas, a reversed-order layer manager with named blank bitmap layers, the
 * model, and Qt's QAbstractItemModelTester watching it. A message handler gathers the tester's
 * warnings, and cleanup() fails any test that produced any, except two complaints caused by pixmap
 * display values. The cases cover data per column and role, headers, DPI-scaled pixmaps, the
 * progress bar drawn over a thumbnail, setData, listener lifetime, and naming of copies and new
 * layers. They also cover merge, delete, duplicate, move, convert and create, including their undo
 * and redo through the painter's action stack.
 */
#include "common/painter/actions/actions.h"
#include "common/painter/base/parameter_bool.h"
#include "common/painter/base/parameter_float.h"
#include "common/painter/layers/layer_bitmap.h"
#include "common/painter/layers/layer_manager.h"
#include "common/painter/view/canvas.h"
#include "common/qt/app/dpi_manager.h"
#include "common/qt/layers/layers_model.h"
#include "support/fake_painter.h"
#include "support/message_box_recorder.h"

#include <QAbstractItemModelTester>
#include <QBrush>
#include <QPixmap>
#include <QSignalSpy>
#include <QtTest>
#include <memory>
#include <stdexcept>

namespace
{
// The model tester's complaints, gathered as warnings. Two that follow from the pixmap columns are
// left out: their display value is a pixmap (the views' delegate draws it), made afresh at every
// request, so two reads of one cell never compare equal.
QStringList gTesterComplaints;
// Holds the handler that was active before ours, so messages from other categories keep their
// usual output.
QtMessageHandler gPreviousHandler = nullptr;
void record_tester_warnings(QtMsgType type, QMessageLogContext const& context, QString const& text)
{
    // Only messages in the qt.modeltest category are kept. They are never forwarded, even when
    // filtered out.
    if (context.category && QByteArray(context.category) == "qt.modeltest") {
        if (!text.contains("canConvert<QString>") && !text.contains("QVariant(QPixmap"))
            gTesterComplaints << text;
        return;
    }
    gPreviousHandler(type, context, text);
}

// A layer manager with n bitmap layers named L0 (top) to L<n-1>, the model over it (watched by
// Qt's model tester) and the painter's undo stack. The fake painter runs posted work at once.
struct Artwork
{
    FakePainter painter;
    Canvas canvas{16.0f, 12.0f, ""};
    std::unique_ptr<LayerManager> layers;
    std::unique_ptr<LayersModel> model;
    std::unique_ptr<QAbstractItemModelTester> tester;

    explicit Artwork(int n)
    {
        // The model is built from the painter alone, so the canvas and layer manager must be set
        // on the painter first.
        painter.mpCanvas = &canvas;
        layers = std::make_unique<LayerManager>(&painter);
        painter.mpLayerManager = layers.get();
        // Reversed order is set before adding layers. Names are then given by position, so L0 is
        // position 0 (the top) whatever place each new layer was added at.
        layers->SetReversedOrder(true);
        for (int i = 0; i < n; ++i)
            layers->AddNewLayerBitmap(ColorAuc(0, 0, 0, 0));
        for (int i = 0; i < n; ++i)
            layers->GetLayerAt(i)->SetName("L" + std::to_string(i));
        model = std::make_unique<LayersModel>(&painter);
        // In Warning mode the tester reports through qWarning under qt.modeltest, where
        // record_tester_warnings collects it, rather than failing on the spot.
        tester = std::make_unique<QAbstractItemModelTester>(model.get(),
                                                            QAbstractItemModelTester::FailureReportingMode::Warning);
    }
    ~Artwork()
    {
        // The tester stops watching first. The action stack is emptied while the layers and model
        // still exist, since members are destroyed only after this body runs.
        tester.reset();
        painter.mActions.Clear();
    }
    // Layer names by position, top to bottom. These are the lists the row tests compare.
    QStringList Names() const
    {
        QStringList names;
        for (int p = 0; p < layers->GetLayerCount(); ++p)
            names << QString::fromStdString(layers->GetLayerAt(p)->GetName());
        return names;
    }
    // Layer pointers by position. Undo checks compare these so that the same objects, not just
    // equal names, come back.
    std::vector<Layer*> Order() const
    {
        std::vector<Layer*> order;
        for (int p = 0; p < layers->GetLayerCount(); ++p)
            order.push_back(layers->GetLayerAt(p));
        return order;
    }
    void Undo()
    {
        // Action creation is switched off around the undo and back on for later steps in the test.
        painter.mActions.CreateNewActions(false);
        painter.mActions.Undo();
        painter.mActions.CreateNewActions(true);
    }
    void Redo()
    {
        painter.mActions.CreateNewActions(false);
        painter.mActions.Redo();
        painter.mActions.CreateNewActions(true);
    }
};

} // namespace

class TestLayersModel : public QObject
{
    Q_OBJECT

private slots:
    // Installed once for the whole run, and its return value is kept for forwarding.
    void initTestCase() { gPreviousHandler = qInstallMessageHandler(record_tester_warnings); }
    void init()
    {
        // DPI goes back to 96 for each test because sizesFollowTheDpi changes the singleton.
        DpiManager::Instance().SetDpi(96);
        gTesterComplaints.clear();
    }
    // Failing here reports every collected tester warning, one per line.
    void cleanup() { QVERIFY2(gTesterComplaints.isEmpty(), qPrintable(gTesterComplaints.join("\n"))); }

    void rolesAndColumns_data()
    {
        QTest::addColumn<int>("column");
        QTest::addColumn<int>("role");
        QTest::addColumn<QString>("kind");
        // Kinds: "pixmap" means a non-null pixmap, "none" an invalid variant, "name" the row's
        // layer name (L1), and any other text is the literal string. The opacity column shows
        // "100" for a fresh layer.
        QTest::newRow("eye display") << 0 << int(Qt::DisplayRole) << "pixmap";
        QTest::newRow("eye edit") << 0 << int(Qt::EditRole) << "none";
        QTest::newRow("thumbnail display") << 1 << int(Qt::DisplayRole) << "pixmap";
        QTest::newRow("thumbnail edit is the name") << 1 << int(Qt::EditRole) << "name";
        QTest::newRow("name display") << 2 << int(Qt::DisplayRole) << "name";
        QTest::newRow("name edit") << 2 << int(Qt::EditRole) << "name";
        QTest::newRow("lock display") << 3 << int(Qt::DisplayRole) << "pixmap";
        QTest::newRow("lock edit") << 3 << int(Qt::EditRole) << "none";
        QTest::newRow("opacity display") << 4 << int(Qt::DisplayRole) << "100";
        QTest::newRow("opacity tooltip") << 4 << int(Qt::ToolTipRole) << "none";
        QTest::newRow("column 5") << 5 << int(Qt::DisplayRole) << "none";
    }
    void rolesAndColumns()
    {
        QFETCH(int, column);
        QFETCH(int, role);
        QFETCH(QString, kind);
        Artwork art(3);
        QCOMPARE(art.model->columnCount(), 5);
        const QVariant v = art.model->data(art.model->index(1, column), role);
        // Column 5 is one past columnCount(), so the test only checks that it returns nothing.
        if (column >= 5) {
            QVERIFY(!v.isValid());
            return;
        }
        if (kind == "pixmap")
            QVERIFY(v.canConvert<QPixmap>() && !v.value<QPixmap>().isNull());
        else if (kind == "none")
            QVERIFY(!v.isValid());
        else if (kind == "name")
            QCOMPARE(v.toString(), QString("L1"));
        else
            QCOMPARE(v.toString(), kind);
        // Locking darkens every column of the row.
        art.layers->GetLayerAt(1)->SetLocked(true);
        // Locking row 1 gives it a background of (25, 25, 25) in every column. Row 0 gets no
        // background role, and the locked row is not editable in any column.
        QCOMPARE(art.model->data(art.model->index(1, column), Qt::BackgroundRole).value<QBrush>().color(),
                 QColor(25, 25, 25, 255));
        QVERIFY(!art.model->data(art.model->index(0, column), Qt::BackgroundRole).isValid());
        QVERIFY(!(art.model->flags(art.model->index(1, column)) & Qt::ItemIsEditable));
    }

    void headers()
    {
        Artwork art(1);
        // Only sections 0 and 1 have header text, though the model has five columns. Vertical
        // headers return nothing.
        QCOMPARE(art.model->headerData(0, Qt::Horizontal).toString(), QString("Visibility"));
        QCOMPARE(art.model->headerData(1, Qt::Horizontal).toString(), QString("Name"));
        QVERIFY(!art.model->headerData(2, Qt::Horizontal).isValid());
        QVERIFY(!art.model->headerData(0, Qt::Vertical).isValid());
        QCOMPARE(art.model->supportedDropActions(), Qt::DropActions(Qt::MoveAction));
    }

    void sizesFollowTheDpi_data()
    {
        QTest::addColumn<float>("dpi");
        QTest::addColumn<int>("eye");
        QTest::addColumn<int>("thumb");
        QTest::addColumn<QSize>("lock");
        // Sizes scale with dpi/96. At 144 that is 1.5: 18→27 for the eye, 28→42 for the thumbnail,
        // and 8x12→12x18 for the lock.
        QTest::newRow("96") << 96.0f << 18 << 28 << QSize(8, 12);
        QTest::newRow("144") << 144.0f << 27 << 42 << QSize(12, 18);
    }
    void sizesFollowTheDpi()
    {
        QFETCH(float, dpi);
        QFETCH(int, eye);
        QFETCH(int, thumb);
        QFETCH(QSize, lock);
        DpiManager::Instance().SetDpi(dpi);
        Artwork art(2);
        QCOMPARE(art.model->data(art.model->index(0, 0)).value<QPixmap>().size(), QSize(eye, eye));
        const QSize t = art.model->data(art.model->index(0, 1)).value<QPixmap>().size();
        // The thumbnail keeps the canvas aspect, with its longer side equal to thumb. The 16x12
        // canvas at 96 dpi gives 28x21.
        QVERIFY(t.width() <= thumb && t.height() <= thumb && (t.width() == thumb || t.height() == thumb));
        QCOMPARE(art.model->data(art.model->index(0, 3)).value<QPixmap>().size(), lock);
    }

    void progress_data()
    {
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("maximum");
        QTest::addColumn<bool>("flag");
        QTest::addColumn<int>("lines"); // 0: the thumbnail
        // With the flag set, half progress gives 5 samples and without it 1. Full, negative,
        // zero-maximum and overflowing cases draw nothing on the thumbnail.
        QTest::newRow("half, flag") << 5 << 10 << true << 5;
        QTest::newRow("half, no flag") << 5 << 10 << false << 1;
        QTest::newRow("done, flag") << 10 << 10 << true << 0;
        QTest::newRow("negative") << -1 << 1 << true << 0;
        QTest::newRow("maximum 0") << 5 << 0 << true << 0;
        QTest::newRow("0 of 0") << 0 << 0 << true << 0;
        QTest::newRow("huge") << 2000000000 << 1 << true << 0;
    }
    void progress()
    {
        QFETCH(int, value);
        QFETCH(int, maximum);
        QFETCH(bool, flag);
        QFETCH(int, lines);
        Artwork art(3);
        // Position 2 is row 2 in the model, the row read back as shown.
        art.model->CreateProgressBar(value, maximum, art.layers->GetLayerAt(2)->GetId(), flag);
        const QImage shown = art.model->data(art.model->index(2, 1)).value<QPixmap>().toImage();
        const QImage other = art.model->data(art.model->index(1, 1)).value<QPixmap>().toImage();
        if (lines == 0) {
            // Row 1 is another blank layer of the same size, so an identical image means no bar
            // was drawn.
            QCOMPARE(shown, other);
            return;
        }
        QCOMPARE(shown.size(), QSize(28, 21));
        int found = 0;
        for (int x = 0; x < shown.width(); ++x)
            found += QColor(shown.pixel(x, 10)) != QColor(80, 80, 80) && x % 3 == 0;
        QCOMPARE(found, lines);
    }

    void setDataPerColumnAndRole_data()
    {
        QTest::addColumn<int>("column");
        QTest::addColumn<int>("role");
        QTest::addColumn<bool>("result");
        // Only EditRole on the name (2) and lock (3) columns is accepted. Visibility and opacity
        // return false.
        QTest::newRow("rename") << 2 << int(Qt::EditRole) << true;
        QTest::newRow("rename, display role") << 2 << int(Qt::DisplayRole) << false;
        QTest::newRow("lock") << 3 << int(Qt::EditRole) << true;
        QTest::newRow("visibility") << 0 << int(Qt::EditRole) << false;
        QTest::newRow("opacity") << 4 << int(Qt::EditRole) << false;
    }
    void setDataPerColumnAndRole()
    {
        QFETCH(int, column);
        QFETCH(int, role);
        QFETCH(bool, result);
        Artwork art(3);
        Layer* layer = art.layers->GetLayerAt(1);
        // The name column gets "Sky". Every other column gets a bool that is true only for the
        // lock column, so the visibility row passes false.
        const QVariant value = column == 2 ? QVariant("Sky") : QVariant(column == 3);
        QCOMPARE(art.model->setData(art.model->index(1, column), value, role), result);
        QCOMPARE(layer->GetName(), std::string(column == 2 && result ? "Sky" : "L1"));
        QCOMPARE(layer->IsLocked(), column == 3);
        // The visibility arrives through the painter and GUI threads (both at once here).
        QCOMPARE(layer->IsVisible(), column != 0);
        // None of these edits adds an undo action.
        QCOMPARE(art.painter.mActions.GetCount(), 0);
    }

    void aChangeAfterAReorderRefreshesTheNewRow()
    {
        Artwork art(4);
        Layer* layer = art.layers->GetLayerAt(0);
        art.model->SetupLayerParameters(layer);
        // Moving row 0 to destination 3 puts it before old row 3, so it lands at position 2.
        art.model->MoveRow({0}, 3, false);
        QCOMPARE(art.layers->GetLayerPosition(layer->GetId()), 2);
        QSignalSpy changed(art.model.get(), &QAbstractItemModel::dataChanged);
        layer->GetParameters().GetFloat(LayerParameterIds::OPACITY)->SetValue(0.5f);
        // The notification may arrive through the event loop, hence QTRY. The emitted index must
        // use the layer's new row, 2, and opacity column 4.
        QTRY_VERIFY(!changed.isEmpty());
        const QModelIndex cell = changed.last().at(0).toModelIndex();
        QCOMPARE(cell.row(), 2);
        QCOMPARE(cell.column(), 4);
    }

    void listenersEndWithTheModel()
    {
        Artwork art(2);
        Layer* layer = art.layers->GetLayerAt(0);
        art.model->SetupLayerParameters(layer);
        // The tester goes before the model it watches.
        art.tester.reset();
        art.model.reset();
        // A model that is gone hears nothing more.
        layer->GetParameters().GetFloat(LayerParameterIds::OPACITY)->SetValue(0.25f);
        layer->SetLocked(true);
        QCoreApplication::processEvents();
        // Passes if changing parameters and the lock after the model is gone does not reach it,
        // and the lock itself still applies.
        QVERIFY(layer->IsLocked());
    }

    void duplicateNames_data()
    {
        QTest::addColumn<QStringList>("existing");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("expected");
        // Copies are named "<source> copy (n)" with the smallest free n. Copying "Sky copy (1)"
        // yields "Sky copy (2)", not a second suffix, and with 1 and 3 taken the gap 2 is used.
        QTest::newRow("first copy") << QStringList{"Sky"} << "Sky" << "Sky copy (1)";
        QTest::newRow("copy of a copy") << QStringList{"Sky", "Sky copy (1)"} << "Sky copy (1)" << "Sky copy (2)";
        QTest::newRow("the gap") << QStringList{"Sky", "Sky copy (1)", "Sky copy (3)"} << "Sky" << "Sky copy (2)";
        QTest::newRow("empty") << QStringList{""} << "" << " copy (1)";
        // Brackets and pluses in a name are matched literally. An empty source still gets " copy
        // (1)".
        QTest::newRow("brackets in the name") << QStringList{"Sky (1)", "Sky (1) copy (1)"} << "Sky (1)"
                                              << "Sky (1) copy (2)";
        QTest::newRow("pluses in the name") << QStringList{"C++", "C++ copy (1)"} << "C++" << "C++ copy (2)";
    }
    void duplicateNames()
    {
        QFETCH(QStringList, existing);
        QFETCH(QString, source);
        QFETCH(QString, expected);
        Artwork art(existing.size());
        for (int i = 0; i < existing.size(); ++i)
            art.layers->GetLayerAt(i)->SetName(existing[i].toStdString());
        QCOMPARE(art.model->GetDuplicateLayerName(source), expected);
    }

    void uniqueNames_data()
    {
        QTest::addColumn<QStringList>("existing");
        QTest::addColumn<QString>("expected");
        // A free base name is used as is. Otherwise a two-digit number starting at 02 is appended,
        // and the first free one is taken.
        QTest::newRow("free") << QStringList{"Other"} << "Layer";
        QTest::newRow("taken") << QStringList{"Layer"} << "Layer 02";
        QTest::newRow("02 taken") << QStringList{"Layer", "Layer 02"} << "Layer 03";
    }
    void uniqueNames()
    {
        QFETCH(QStringList, existing);
        QFETCH(QString, expected);
        Artwork art(existing.size());
        for (int i = 0; i < existing.size(); ++i)
            art.layers->GetLayerAt(i)->SetName(existing[i].toStdString());
        QCOMPARE(art.model->GetUniqueLayerName("Layer"), expected);
    }

    void mergedName()
    {
        Artwork art(4);
        art.layers->GetLayerAt(0)->SetName("Sky");
        art.layers->GetLayerAt(2)->SetName("Ground");
        // The rows are given out of order, yet the merged name lists layers top to bottom. The
        // result takes the top place, becomes current and adds one undo action. Undo brings back
        // all four.
        LayerBitmap* merged = art.model->CollapseLayers({2, 0});
        QVERIFY(merged);
        QCOMPARE(art.Names(), (QStringList{"Merged Sky, Ground", "L1", "L3"}));
        QCOMPARE(art.layers->GetCurrentLayerId(), merged->GetId());
        QCOMPARE(art.painter.mActions.GetCount(), 1);
        art.Undo();
        QCOMPARE(art.Names(), (QStringList{"Sky", "L1", "Ground", "L3"}));
        // A single row cannot be merged, so nothing is returned.
        QVERIFY(!art.model->CollapseLayers({1}));
    }

    void deleteRows_data()
    {
        QTest::addColumn<std::vector<int>>("rows");
        QTest::addColumn<int>("locked");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("1 and 3") << std::vector<int>{1, 3} << -1 << QStringList{"L0", "L2", "L4"};
        // Selecting all five still keeps L4, the bottom layer.
        QTest::newRow("all five") << std::vector<int>{0, 1, 2, 3, 4} << -1 << QStringList{"L4"};
        // One locked layer in the selection cancels the whole delete, and no action is recorded.
        QTest::newRow("a locked one") << std::vector<int>{1, 3} << 3 << QStringList{"L0", "L1", "L2", "L3", "L4"};
    }
    void deleteRows()
    {
        QFETCH(std::vector<int>, rows);
        QFETCH(int, locked);
        QFETCH(QStringList, expected);
        Artwork art(5);
        if (locked >= 0)
            art.layers->GetLayerAt(locked)->SetLocked(true);
        std::vector<Layer*> before = art.Order();
        art.model->RemoveLayersAtPos(rows);
        QCOMPARE(art.Names(), expected);
        QCOMPARE(art.painter.mActions.GetCount(), locked >= 0 ? 0 : 1);
        art.Undo();
        QVERIFY(art.Order() == before);
    }

    void duplicateRows()
    {
        Artwork art(5);
        std::vector<Layer*> before = art.Order();
        art.model->DuplicateLayersAtPos({1, 3});
        // Each copy goes directly above its source. Both copies form one undo action, and redo
        // restores the same objects.
        QCOMPARE(art.Names(), (QStringList{"L0", "L1 copy (1)", "L1", "L2", "L3 copy (1)", "L3", "L4"}));
        QCOMPARE(art.painter.mActions.GetCount(), 1);
        std::vector<Layer*> after = art.Order();
        art.Undo();
        QVERIFY(art.Order() == before);
        art.Redo();
        QVERIFY(art.Order() == after);
    }

    void moveRow_data()
    {
        QTest::addColumn<std::vector<int>>("rows");
        QTest::addColumn<int>("destination");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<int>("moves");
        // The destination is a row number from before the move. Destination 5 means after the last
        // row.
        QTest::newRow("top to 3") << std::vector<int>{0} << 3 << QStringList{"L1", "L2", "L0", "L3", "L4"} << 1;
        // Each moved row emits its own rowsMoved, so moving two rows gives two signals.
        QTest::newRow("1 and 3 to the top") << std::vector<int>{1, 3} << 0 << QStringList{"L1", "L3", "L0", "L2", "L4"}
                                            << 2;
        QTest::newRow("to the bottom") << std::vector<int>{1} << 5 << QStringList{"L0", "L2", "L3", "L4", "L1"} << 1;
        QTest::newRow("onto itself") << std::vector<int>{2} << 2 << QStringList{"L0", "L1", "L2", "L3", "L4"} << 0;
        // Destinations 2 and 3 leave row 2 where it is, so no signal is emitted.
        QTest::newRow("below itself") << std::vector<int>{2} << 3 << QStringList{"L0", "L1", "L2", "L3", "L4"} << 0;
    }
    void moveRow()
    {
        QFETCH(std::vector<int>, rows);
        QFETCH(int, destination);
        QFETCH(QStringList, expected);
        QFETCH(int, moves);
        Artwork art(5);
        std::vector<Layer*> before = art.Order();
        QSignalSpy moved(art.model.get(), &QAbstractItemModel::rowsMoved);
        art.model->MoveRow(rows, destination, true);
        QCOMPARE(art.Names(), expected);
        QCOMPARE(moved.count(), moves);
        art.Undo();
        QVERIFY(art.Order() == before);
    }

    void convert_data()
    {
        QTest::addColumn<int>("row");
        QTest::newRow("top") << 0;
        QTest::newRow("row 3") << 3;
    }
    void convert()
    {
        QFETCH(int, row);
        Artwork art(5);
        Layer* source = art.layers->GetLayerAt(row);
        Layer* converted = art.model->ConvertLayersToBitmapLayers(row);
        QVERIFY(converted && converted != source);
        // The converted layer takes the same row, keeps the name, becomes current and adds no undo
        // action. The layer count stays 5.
        QCOMPARE(art.layers->GetLayerAt(row), converted);
        QCOMPARE(converted->GetName(), source->GetName());
        QCOMPARE(art.layers->GetLayerCount(), 5);
        QCOMPARE(art.layers->GetCurrentLayerId(), converted->GetId());
        QCOMPARE(art.painter.mActions.GetCount(), 0);
        // The source layer is removed from the manager but not destroyed, so the test deletes it.
        delete source; // taken out, not deleted
    }

    void createAtClampedPositions_data()
    {
        QTest::addColumn<int>("position");
        QTest::addColumn<int>("row");
        // Positions are clamped to 0..count: -5 becomes 0, and 40 becomes 3 with three layers.
        QTest::newRow("-5") << -5 << 0;
        QTest::newRow("inside") << 2 << 2;
        QTest::newRow("past the end") << 40 << 3;
    }
    void createAtClampedPositions()
    {
        QFETCH(int, position);
        QFETCH(int, row);
        Artwork art(3);
        std::vector<Layer*> before = art.Order();
        LayerBitmap* layer = art.model->CreateNewLayer(LayerType::BITMAP, position, true);
        QVERIFY(layer);
        QCOMPARE(art.layers->GetLayerAt(row), static_cast<Layer*>(layer));
        QCOMPARE(art.layers->GetCurrentLayerId(), layer->GetId());
        QCOMPARE(art.painter.mActions.GetCount(), 1);
        art.Undo();
        QVERIFY(art.Order() == before);
        art.Redo();
        // Undo removes the layer, and redo puts the same object back at the same row.
        QCOMPARE(art.layers->GetLayerAt(row), static_cast<Layer*>(layer));
    }

    void aFailingCreationShowsTheMessage()
    {
        MessageBoxRecorder messages;
        Artwork art(3);
        // A throwing creation callback makes duplication return nothing and leaves three layers.
        // The message box, which may appear later, shows the fixed text plus the exception's
        // message.
        art.model->mOnLayerCreated = [](Layer*) { throw std::runtime_error("no room"); };
        QVERIFY(!art.model->DuplicateLayerAtPos(1));
        QCOMPARE(art.layers->GetLayerCount(), 3);
        QTRY_COMPARE(messages.count.load(), 1);
        QVERIFY(messages.boxes[0].text.contains("Unable to create a new layer."));
        QVERIFY(messages.boxes[0].text.contains("no room"));
    }

    void resetWrapperResetsAlsoWhenTheStepThrows()
    {
        Artwork art(2);
        QSignalSpy reset(art.model.get(), &QAbstractItemModel::modelReset);
        // The exception escapes ResetWrapper, but modelReset is still emitted exactly once.
        QVERIFY_EXCEPTION_THROWN(art.model->ResetWrapper([] { throw std::runtime_error("x"); }), std::runtime_error);
        QCOMPARE(reset.count(), 1);
    }
};

// QTEST_MAIN supplies main(). The .moc include is needed because the Q_OBJECT class lives in a
// .cpp file.
QTEST_MAIN(TestLayersModel)
#include "test_layers_model.moc"
