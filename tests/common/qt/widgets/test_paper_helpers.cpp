/*
 * Checks three paper-palette pieces: PaperSelectionModel, which keeps the chosen row when a click
 * lands on empty space or the selection is cleared; PaperColorItemDelegate, whose swatch is 14
 * pixels square and fills its content rect with the item's ColorRole colour; and a Fader built
 * with no parent, which starts inactive.
 */
#include "common/painter/core/fader.h"
#include "common/qt/colors/colors_view.h"
#include "common/qt/widgets/paper_color_item_delegate.h"
#include "common/qt/widgets/paper_selection_model.h"

#include <QListView>
#include <QPainter>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QtTest>

class TestPaperHelpers : public QObject
{
    Q_OBJECT
private slots:
    void aClickOnEmptySpaceKeepsThePaper()
    {
        QStandardItemModel model;
        for (int i = 0; i < 3; ++i)
            model.appendRow(new QStandardItem(QString("paper %1").arg(i)));
        QListView view;
        view.setModel(&model);
        auto* selection = new PaperSelectionModel(&model);
        QItemSelectionModel* old = view.selectionModel();
        // setSelectionModel does not delete the model it replaces, hence the delete.
        view.setSelectionModel(selection);
        delete old;
        view.resize(200, 300);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));

        QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::NoModifier,
                          view.visualRect(model.index(1, 0)).center());
        QCOMPARE(selection->selectedRows(), QModelIndexList{model.index(1, 0)});

        QPoint const below = view.visualRect(model.index(2, 0)).bottomLeft() + QPoint(5, 40);
        // The point lies below the last row, so the click hits no item.
        QVERIFY(!view.indexAt(below).isValid());
        QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, below);
        QCOMPARE(selection->selectedRows(), QModelIndexList{model.index(1, 0)});
        selection->select(QItemSelection(), QItemSelectionModel::ClearAndSelect);
        // Even an explicit clear-and-select with an empty selection leaves the row chosen.
        QCOMPARE(selection->selectedRows(), QModelIndexList{model.index(1, 0)});

        QTest::keyClick(&view, Qt::Key_Down);
        // Keyboard moves still change the chosen row.
        QCOMPARE(selection->selectedRows(), QModelIndexList{model.index(2, 0)});
        QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::NoModifier,
                          view.visualRect(model.index(0, 0)).center());
        QCOMPARE(selection->selectedRows(), QModelIndexList{model.index(0, 0)});
    }

    void swatchFillsItsContent()
    {
        QStandardItemModel model;
        auto* item = new QStandardItem;
        QColor const colour(200, 120, 40);
        item->setData(colour, ColorsView::ColorRole);
        model.appendRow(item);
        ColorsView view;
        view.setModel(&model);
        auto* delegate = new PaperColorItemDelegate(&view, "paperSelect");
        QCOMPARE(delegate->ContentSize(), QSize(14, 14));
        // The hint is the 14x14 content plus 2 pixels on each side.
        QCOMPARE(delegate->sizeHint(QStyleOptionViewItem(), model.index(0, 0)), QSize(18, 18));

        QImage image(16, 16, QImage::Format_ARGB32);
        image.fill(Qt::black);
        {
            QPainter painter(&image);
            delegate->DrawContent(QRectF(1, 1, 14, 14), &painter, model.index(0, 0));
        }
        // Every pixel of the rect, from 1 to 14 on both axes, must carry the colour.
        for (int y = 1; y < 15; ++y)
            for (int x = 1; x < 15; ++x)
                QCOMPARE(image.pixelColor(x, y), colour);
        // The border pixel outside the rect stays black, so drawing stays inside the given rect.
        QCOMPARE(image.pixelColor(0, 0), QColor(Qt::black));
    }

    void theFaderIsOff()
    {
        Fader fader(nullptr);
        QSignalSpy toggled(&fader, &Fader::Toggled);
        QVERIFY(!fader.IsActive());
        // Construction alone emits no Toggled.
        QCOMPARE(toggled.count(), 0);
    }
};

QTEST_MAIN(TestPaperHelpers)
#include "test_paper_helpers.moc"
