/*
 * Tests the layers view widget over a fake painter: clicks on the eye, lock and name columns,
 * drag-painting the eyes, solo and toggle clicks, selection rules, row drops, DPI-driven sizes,
 * listener lifetime and the pixmap delegate. Panel builds a layer manager with named bitmap
 * layers, then a model, a selection model and a view wired as the layers panel does; its helpers
 * read visibility, order and selected cells back from the manager and the selection. Drag events
 * are passed straight to the view through the View subclass.
 */
#include "common/painter/actions/actions.h"
#include "common/painter/layers/layer_manager.h"
#include "common/painter/view/canvas.h"
#include "common/qt/app/dpi_manager.h"
#include "common/qt/layers/item_view_delegate_pixmap.h"
#include "common/qt/layers/layers_model.h"
#include "common/qt/layers/layers_selection_model.h"
#include "common/qt/layers/layers_view.h"
#include "support/fake_painter.h"
#include "support/watchdog.h"

#include <QDragMoveEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QMimeData>
#include <QPainter>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QtTest>
#include <memory>
#include <set>

namespace
{
// The view's protected drag handlers, for the drop tests: offscreen there is no drag manager to
// route drag events, so the test hands them to the view itself.
class View : public LayersView
{
public:
    using LayersView::dragMoveEvent;
    using LayersView::dropEvent;
    using LayersView::startDrag;
};

// n bitmap layers named A, B, C, ... (row 0 is A) in a view set up as the layers panel sets it up.
struct Panel
{
    // Members are destroyed in reverse order, so the layer manager goes before the canvas and the
    // painter it was given.
    FakePainter painter;
    Canvas canvas{16.0f, 12.0f, ""};
    std::unique_ptr<LayerManager> layers;
    std::unique_ptr<LayersModel> model;
    std::unique_ptr<View> view;

    explicit Panel(int n)
    {
        painter.mpCanvas = &canvas;
        layers = std::make_unique<LayerManager>(&painter);
        painter.mpLayerManager = layers.get();
        layers->SetReversedOrder(true);
        for (int i = 0; i < n; ++i)
            layers->AddNewLayerBitmap(ColorAuc(0, 0, 0, 0));
        for (int i = 0; i < n; ++i)
            layers->GetLayerAt(i)->SetName(std::string(1, char('A' + i)));
        layers->SetCurrentLayerByPosition(0, true);
        model = std::make_unique<LayersModel>(&painter);
        view = std::make_unique<View>();
        view->SetLayersModel(model.get());
        view->setSelectionModel(new LayersSelectionModel(model.get()));
        view->SetPainter(&painter);
        view->PainterInitializationFinished();
        view->resize(200, 30 * n + 40);
        view->show();
    }
    // The view is reset before the actions are cleared and before the members, the layer manager
    // among them, are destroyed.
    ~Panel()
    {
        view.reset();
        painter.mActions.Clear();
    }
    // visualRect is in viewport coordinates, which is where the QTest clicks are sent.
    QPoint Cell(int row, int column) const { return view->visualRect(model->index(row, column)).center(); }
    void Click(int row, int column, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::mouseClick(view->viewport(), Qt::LeftButton, modifiers, Cell(row, column));
        // The current layer set from the view applies at the manager's next update.
        layers->Update(false);
    }
    std::vector<bool> Visible() const
    {
        std::vector<bool> v;
        for (int p = 0; p < layers->GetLayerCount(); ++p)
            v.push_back(layers->GetLayerAt(p)->IsVisible());
        return v;
    }
    QString Order() const
    {
        QString s;
        for (int p = 0; p < layers->GetLayerCount(); ++p)
            s += QString::fromStdString(layers->GetLayerAt(p)->GetName());
        return s;
    }
    // A set of (row, column) pairs makes the comparison independent of the order of
    // selectedIndexes.
    std::set<std::pair<int, int>> SelectedCells() const
    {
        std::set<std::pair<int, int>> cells;
        for (QModelIndex const& i : view->selectionModel()->selectedIndexes())
            cells.insert({i.row(), i.column()});
        return cells;
    }
};
} // namespace

// Needed so that std::vector<bool> can be a QTest data column and be fetched with QFETCH.
Q_DECLARE_METATYPE(std::vector<bool>)

class TestLayersView : public QObject
{
    Q_OBJECT

private slots:
    // Each test starts at 96 DPI on the shared singleton, because sizesFollowTheDpi sets other
    // values.
    void init() { DpiManager::Instance().SetDpi(96); }

    void eyeAndLockClicksKeepTheSelection()
    {
        Panel p(3);
        p.view->selectRows({1});
        QCOMPARE(p.view->GetSelectedRows(), std::vector<int>{1});
        // The spy starts after the selection is made; exactly one SelectionChanged is expected
        // across the two clicks below, with the selection, the current layer and the undo list
        // left as they were.
        QSignalSpy selection(p.view.get(), &LayersView::SelectionChanged);
        p.Click(2, 0);
        QVERIFY(!p.layers->GetLayerAt(2)->IsVisible());
        p.Click(0, 3);
        QVERIFY(p.layers->GetLayerAt(0)->IsLocked());
        QCOMPARE(selection.count(), 1);
        QCOMPARE(p.view->GetSelectedRows(), std::vector<int>{1});
        QCOMPARE(p.layers->GetCurrentLayerPosition(), 1);
        QCOMPARE(p.painter.mActions.GetCount(), 0);
    }

    void dragPaintOverTheEyes()
    {
        Panel p(5);
        p.layers->GetLayerAt(3)->SetVisible(false);
        // Pressing row 0's visible eye and dragging down to row 3 hides rows 0 to 3; row 3 was
        // already hidden and is not toggled back, and row 4 stays visible.
        QTest::mousePress(p.view->viewport(), Qt::LeftButton, Qt::NoModifier, p.Cell(0, 0));
        for (int row = 1; row <= 3; ++row) {
            // Each move is built by hand so that it carries the held left button.
            QMouseEvent move(QEvent::MouseMove, p.Cell(row, 0), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(p.view->viewport(), &move);
        }
        QTest::mouseRelease(p.view->viewport(), Qt::LeftButton, Qt::NoModifier, p.Cell(3, 0));
        QCOMPARE(p.Visible(), (std::vector<bool>{false, false, false, false, true}));
    }

    void solo_data()
    {
        QTest::addColumn<QList<int>>("altClicks");
        QTest::addColumn<std::vector<bool>>("visible");
        // Alt-clicks on the eye column: soloing B shows only B, the same alt-click again shows all
        // three, and an alt-click on C while B is solo shows only C.
        QTest::newRow("B alone") << QList<int>{1} << std::vector<bool>{false, true, false};
        QTest::newRow("B again restores") << QList<int>{1, 1} << std::vector<bool>{true, true, true};
        QTest::newRow("then C") << QList<int>{1, 2} << std::vector<bool>{false, false, true};
        QTest::newRow("C again restores all") << QList<int>{1, 2, 2} << std::vector<bool>{true, true, true};
    }
    void solo()
    {
        QFETCH(QList<int>, altClicks);
        QFETCH(std::vector<bool>, visible);
        Panel p(3);
        for (int row : altClicks)
            p.Click(row, 0, Qt::AltModifier);
        QCOMPARE(p.Visible(), visible);
    }

    void shiftClickOnAnEyeToggles()
    {
        Panel p(3);
        p.Click(1, 0, Qt::ShiftModifier);
        QCOMPARE(p.Visible(), (std::vector<bool>{true, false, true}));
    }

    // A click on the name column selects columns 1 to 4 of that row, not column 0, and makes the
    // row the current layer.
    void aNameClickSelectsColumnsOneToFour()
    {
        Panel p(3);
        p.Click(2, 2);
        QCOMPARE(p.SelectedCells(), (std::set<std::pair<int, int>>{{2, 1}, {2, 2}, {2, 3}, {2, 4}}));
        QCOMPARE(p.layers->GetCurrentLayerPosition(), 2);
        // A Control-click adding a row leaves the current layer as it was.
        p.Click(0, 2, Qt::ControlModifier);
        QCOMPARE(p.view->GetSelectedRows(), (std::vector<int>{0, 2}));
        QCOMPARE(p.layers->GetCurrentLayerPosition(), 2);
    }

    void selectLayerByPos_data()
    {
        QTest::addColumn<bool>("keep");
        QTest::addColumn<int>("current");
        QTest::addColumn<std::vector<int>>("rows");
        QTest::addColumn<int>("currentAfter");
        // Rows 1 to 3 are selected and SelectLayerByPos(2) is called: when kept, a current layer
        // inside the selection stays (3), one outside moves to the first selected row (0 becomes
        // 1); when not kept, only row 2 stays selected and becomes current.
        QTest::newRow("kept, current inside") << true << 3 << std::vector<int>{1, 2, 3} << 3;
        QTest::newRow("kept, current outside") << true << 0 << std::vector<int>{1, 2, 3} << 1;
        QTest::newRow("not kept") << false << 3 << std::vector<int>{2} << 2;
    }
    void selectLayerByPos()
    {
        QFETCH(bool, keep);
        QFETCH(int, current);
        QFETCH(std::vector<int>, rows);
        QFETCH(int, currentAfter);
        Panel p(5);
        p.view->selectRows({1, 2, 3});
        p.layers->SetCurrentLayerByPosition(current, true);
        // The selection is set again after the current layer changes, from column 1 alone; the
        // check after the update expects the listed rows from it.
        p.view->selectionModel()->select(QItemSelection(p.model->index(1, 1), p.model->index(3, 1)),
                                         QItemSelectionModel::ClearAndSelect);
        p.view->SelectLayerByPos(2, keep);
        p.layers->Update(false);
        QCOMPARE(p.view->GetSelectedRows(), rows);
        QCOMPARE(p.layers->GetCurrentLayerPosition(), currentAfter);
    }

    void dropsMoveTheDraggedRows_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<bool>("lowerHalf");
        QTest::addColumn<bool>("below");
        QTest::addColumn<QString>("order");
        // Row 0 (A) is dragged: a drop in the lower half of row 2 puts A after C, a drop in the
        // upper half of its own row changes nothing, and a drop 10 px below the last row puts A at
        // the end.
        QTest::newRow("lower half of row 2") << 2 << true << false << "BCADE";
        QTest::newRow("own row") << 0 << false << false << "ABCDE";
        QTest::newRow("below five rows") << 4 << false << true << "BCDEA";
    }
    void dropsMoveTheDraggedRows()
    {
        QFETCH(int, row);
        QFETCH(bool, lowerHalf);
        QFETCH(bool, below);
        QFETCH(QString, order);
        Watchdog watchdog("a drag in the layers view");
        Panel p(5);
        QTest::mouseClick(p.view->viewport(), Qt::LeftButton, Qt::NoModifier, p.Cell(0, 2));
        p.view->startDrag(Qt::MoveAction);
        QCOMPARE(p.view->GetDragStartRow(), 0);
        QRect cell = p.view->visualRect(p.model->index(row, 2));
        QPoint at = below ? QPoint(cell.center().x(), cell.bottom() + 10)
                          : QPoint(cell.center().x(), lowerHalf ? cell.bottom() - 3 : cell.top() + 3);
        // The unique_ptr owns the mime data; both events only borrow it.
        std::unique_ptr<QMimeData> mime(p.model->mimeData({p.model->index(0, 2)}));
        QDragMoveEvent move(at, Qt::MoveAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
        p.view->dragMoveEvent(&move);
        QDropEvent drop(at, Qt::MoveAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
        p.view->dropEvent(&drop);
        QCOMPARE(p.Order(), order);
        // An unchanged order must not leave an undo step; a real move leaves exactly one.
        QCOMPARE(p.painter.mActions.GetCount(), order == "ABCDE" ? 0 : 1);
    }

    // Column widths and the row height follow the effective DPI, below the headers' usual minimum
    // sizes too.
    void sizesFollowTheDpi_data()
    {
        QTest::addColumn<int>("dpi");
        QTest::addColumn<std::vector<int>>("widths"); // columns 0, 1, 3 and 4
        QTest::addColumn<int>("row");
        // The rows fit sizes proportional to DPI/96, rounded to the nearest pixel, from 26, 38, 12
        // and 28 with a 30-pixel row: at 144 DPI 26 × 1.5 = 39, and at 24 DPI 26 / 4 = 6.5 gives 7
        // and 30 / 4 = 7.5 gives 8. Column 2 is not checked.
        QTest::newRow("144") << 144 << std::vector<int>{39, 57, 18, 42} << 45;
        QTest::newRow("48") << 48 << std::vector<int>{13, 19, 6, 14} << 15;
        QTest::newRow("24") << 24 << std::vector<int>{7, 10, 3, 7} << 8;
    }
    void sizesFollowTheDpi()
    {
        QFETCH(int, dpi);
        QFETCH(std::vector<int>, widths);
        QFETCH(int, row);
        DpiManager::Instance().SetDpi(dpi);
        Panel p(3);
        QHeaderView* h = p.view->horizontalHeader();
        QCOMPARE(h->sectionSize(0), widths[0]);
        QCOMPARE(h->sectionSize(1), widths[1]);
        QCOMPARE(h->sectionSize(3), widths[2]);
        QCOMPARE(h->sectionSize(4), widths[3]);
        QCOMPARE(p.view->verticalHeader()->defaultSectionSize(), row);
        QCOMPARE(p.view->rowHeight(2), row);
    }

    void selectionModelWidensRows()
    {
        Panel p(5);
        auto* selection = p.view->selectionModel();
        // Selecting column 0 of rows 2 to 4 ends with columns 1 to 4 of those rows selected and
        // column 0 not.
        selection->select(QItemSelection(p.model->index(2, 0), p.model->index(4, 0)),
                          QItemSelectionModel::ClearAndSelect);
        for (int r = 2; r <= 4; ++r) {
            QVERIFY(!selection->isSelected(p.model->index(r, 0)));
            for (int c = 1; c <= 4; ++c)
                QVERIFY(selection->isSelected(p.model->index(r, c)));
        }
        // An empty ClearAndSelect leaves rows 2 to 4 selected, and a NoUpdate selection changes
        // nothing either.
        selection->select(QItemSelection(), QItemSelectionModel::ClearAndSelect);
        QCOMPARE(p.view->GetSelectedRows(), (std::vector<int>{2, 3, 4}));
        selection->select(QItemSelection(p.model->index(0, 2), p.model->index(0, 2)), QItemSelectionModel::NoUpdate);
        QCOMPARE(p.view->GetSelectedRows(), (std::vector<int>{2, 3, 4}));
        QItemSelection two(p.model->index(0, 3), p.model->index(0, 3));
        two.append(QItemSelectionRange(p.model->index(1, 0), p.model->index(1, 0)));
        // Two ranges on different rows select both rows, yet column 0 of row 1, though named in
        // the request, stays unselected.
        selection->select(two, QItemSelectionModel::ClearAndSelect);
        QCOMPARE(p.view->GetSelectedRows(), (std::vector<int>{0, 1}));
        QVERIFY(!selection->isSelected(p.model->index(1, 0)));
    }

    void listenersEndWithTheView()
    {
        Panel p(3);
        // With the view destroyed, the current-layer change and the Select_signal for row 1 are
        // delivered, processEvents included, and the current layer must stay at 2.
        p.view.reset();
        // The current-layer listener runs in any thread; a view that is gone hears nothing.
        p.layers->SetCurrentLayerByPosition(2, true);
        emit p.layers->Select_signal(QVector<int>{1});
        QCoreApplication::processEvents();
        QCOMPARE(p.layers->GetCurrentLayerPosition(), 2);
    }

    void delegateCentresThePixmap_data()
    {
        QTest::addColumn<int>("side");
        QTest::addColumn<QPoint>("at");
        // The cell rect is 26×30 at (0, 60): a 20 px pixmap is centred at (0 + (26 − 20) / 2, 60 +
        // (30 − 20) / 2) = (3, 65); a 40 px one is drawn from the rect's corner (0, 60) and covers
        // (39, 99).
        QTest::newRow("smaller") << 20 << QPoint(3, 65);
        QTest::newRow("larger") << 40 << QPoint(0, 60);
    }
    void delegateCentresThePixmap()
    {
        QFETCH(int, side);
        QFETCH(QPoint, at);
        QStandardItemModel model(1, 1);
        QPixmap pixmap(side, side);
        pixmap.fill(Qt::red);
        model.setData(model.index(0, 0), pixmap, Qt::DisplayRole);
        ItemViewDelegatePixmap delegate;
        QImage target(100, 120, QImage::Format_ARGB32);
        target.fill(Qt::white);
        QPainter painter(&target);
        QStyleOptionViewItem option;
        option.rect = QRect(0, 60, 26, 30);
        delegate.paint(&painter, option, model.index(0, 0));
        painter.end();
        QCOMPARE(QColor(target.pixel(at)), QColor(Qt::red));
        QCOMPARE(QColor(target.pixel(at + QPoint(side - 1, side - 1))), QColor(Qt::red));
        if (at.x() > 0)
            QCOMPARE(QColor(target.pixel(at - QPoint(1, 1))), QColor(Qt::white));
        // The size hint is 32×32 whatever the pixmap size.
        QCOMPARE(delegate.sizeHint(option, model.index(0, 0)), QSize(32, 32));
    }
};

QTEST_MAIN(TestLayersView)
#include "test_layers_view.moc"
