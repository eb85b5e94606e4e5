/*
 * Checks how ListWidget and ListWidgetOneColumn size their grid cells: UpdateSizeForDpi scales
 * each item's size hint by the DpiManager multiplier and sets the grid from it, and the one-column
 * list also fixes its width to one cell plus its frame. A third case checks that the vertical
 * scroll bar is allowed only while the view is too short for its last item. Settings go to a
 * temporary folder, and cleanup puts the multiplier back to 1.
 */
#include "common/qt/app/dpi_manager.h"
#include "common/qt/widgets/list_widget.h"
#include "common/qt/widgets/list_widget_one_column.h"
#include "support/private_settings.h"

#include <QTemporaryDir>
#include <QtTest>

class TestListWidget : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY(use_private_settings(mFolder.path())); }
    // Resets the multiplier after each test so a case that changes it cannot scale the next case's
    // cells.
    void cleanup() { DpiManager::Instance().SetDpiMultiplier(1.0f); }

    void cellFollowsTheDpi()
    {
        DpiManager::Instance().SetDpiMultiplier(1.5f);
        ListWidgetOneColumn list;
        for (int i = 0; i < 3; ++i)
            (new QListWidgetItem(QString::number(i), &list))->setSizeHint(QSize(64, 80));
        // The frame is what the widget adds around its contents; the fixed width must be one cell
        // plus exactly this.
        int const frame = list.width() - list.contentsRect().width();
        list.UpdateSizeForDpi(0);
        // 64x80 times 1.5 gives 96x120, both for the grid and for the item's stored hint.
        QCOMPARE(list.gridSize(), QSize(96, 120));
        QCOMPARE(list.item(2)->sizeHint(), QSize(96, 120));
        QCOMPARE(list.minimumWidth(), 96 + frame);
        QCOMPARE(list.maximumWidth(), 96 + frame);

        // A DPI change: the stored hints were made at 144.
        DpiManager::Instance().SetDpiMultiplier(2.0f);
        list.UpdateSizeForDpi(144);
        // The expected 128x160 is the stored 96x120 divided by the old 1.5 and multiplied by the
        // new 2.
        QCOMPARE(list.gridSize(), QSize(128, 160));
        QCOMPARE(list.width(), 128 + frame);
    }

    void itemsWithoutHintsAndEmptyLists()
    {
        ListWidget list;
        list.UpdateSizeForDpi(0);
        // With no items the grid stays the invalid QSize, which reads as -1 by -1.
        QCOMPARE(list.gridSize(), QSize(-1, -1));

        auto* plain = new QListWidgetItem("a rather long label for this list", &list);
        (new QListWidgetItem("b", &list))->setSizeHint(QSize(10, 0));
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        QSize const visual = list.visualItemRect(plain).size();
        QVERIFY(visual.width() > 10);
        list.UpdateSizeForDpi(0);
        // The grid takes the plain item's drawn size, which is wider than the other item's hinted
        // 10.
        QCOMPARE(list.gridSize(), visual);
    }

    void scrollBarOnlyWhenTheLastItemIsCut()
    {
        ListWidget list;
        for (int i = 0; i < 4; ++i)
            (new QListWidgetItem(QString::number(i), &list))->setSizeHint(QSize(40, 20));
        list.UpdateSizeForDpi(0);
        list.resize(list.width(), 200);
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        QCOMPARE(list.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        list.resize(list.width(), 50);
        // QTRY_ because the policy follows the resize only once the view has handled its resize
        // event.
        QTRY_COMPARE(list.verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
        list.resize(list.width(), 200);
        QTRY_COMPARE(list.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    }

private:
    QTemporaryDir mFolder;
};

QTEST_MAIN(TestListWidget)
#include "test_list_widget.moc"
