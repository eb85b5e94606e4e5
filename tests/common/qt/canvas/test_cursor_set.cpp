/*
 * Checks the CursorSet singleton: each bitmap cursor id has an image of a set size and hot spot,
 * WAIT and ARROW map to Qt system shapes, and Contains accepts exactly the ids below COUNT. Some
 * ids share one image. SetCursor is tried with an explicit widget, with no widget and no default,
 * and with a default widget. All slots share the one instance, so the slot that sets a default
 * widget clears it again before it ends.
 */
#include "common/qt/canvas/cursor_set.h"

#include <QBitmap>
#include <QPixmap>
#include <QWidget>
#include <QtTest>

class TestCursorSet : public QObject
{
    Q_OBJECT
private slots:
    void everyIdHasItsCursor_data()
    {
        QTest::addColumn<int>("id");
        QTest::addColumn<QSize>("size"); // of the image; empty for system cursors
        QTest::addColumn<QPoint>("hotSpot");
        const QSize pointer(32, 32);
        QTest::newRow("0 transparent") << 0 << pointer << QPoint(0, 0);
        QTest::newRow("2 brush") << 2 << QSize(11, 11) << QPoint(5, 5);
        // Ids 3 to 11 are 32 x 32 pointers with the hot spot at (1, 1).
        for (int id = 3; id <= 11; ++id)
            QTest::addRow("%d pointer", id) << id << pointer << QPoint(1, 1);
        for (int id = 12; id <= 18; ++id)
            QTest::addRow("%d handle", id) << id << pointer << QPoint(16, 16);
        QTest::newRow("19 plus") << 19 << pointer << QPoint(1, 1);
        QTest::newRow("20 minus") << 20 << pointer << QPoint(1, 1);
        for (int id = 21; id <= 25; ++id)
            QTest::addRow("%d centred", id) << id << pointer << QPoint(16, 16);
        // The pipette images put the hot spot at the bottom-left corner, (1, 31) of 32 x 32.
        for (int id = 26; id <= 28; ++id)
            QTest::addRow("%d pipette", id) << id << pointer << QPoint(1, 31);
        QTest::newRow("29 cross") << 29 << QSize(31, 31) << QPoint(15, 15);
    }
    void everyIdHasItsCursor()
    {
        QFETCH(int, id);
        QFETCH(QSize, size);
        QFETCH(QPoint, hotSpot);
        const QCursor c = CursorSet::Instance().GetCursor(unsigned(id));
        // Even the transparent id 0 is a bitmap cursor, not a system shape.
        QCOMPARE(c.shape(), Qt::BitmapCursor);
        QVERIFY(!c.pixmap().isNull());
        QCOMPARE(c.pixmap().size(), size);
        QCOMPARE(c.hotSpot(), hotSpot);
        // Drawn: every image but the transparent one has visible pixels.
        const QImage image = c.pixmap().toImage();
        bool visible = false;
        // The scan stops at the first pixel with non-zero alpha; for id 0 it must find none.
        for (int y = 0; y < image.height() && !visible; ++y)
            for (int x = 0; x < image.width() && !visible; ++x)
                visible = qAlpha(image.pixel(x, y)) > 0;
        QCOMPARE(visible, id != 0);
    }

    void systemCursors()
    {
        CursorSet& set = CursorSet::Instance();
        QCOMPARE(set.GetCursor(CursorSet::Id::WAIT).shape(), Qt::WaitCursor);
        QCOMPARE(set.GetCursor(CursorSet::Id::ARROW).shape(), Qt::ArrowCursor);
        // Contains holds for every id below COUNT and fails at COUNT itself.
        for (unsigned id = 0; id < CursorSet::Id::COUNT; ++id)
            QVERIFY(set.Contains(id));
        QVERIFY(!set.Contains(CursorSet::Id::COUNT));
    }

    void pairsShareTheirImages()
    {
        CursorSet& set = CursorSet::Instance();
        auto same = [&](unsigned a, unsigned b) {
            return set.GetCursor(a).pixmap().toImage() == set.GetCursor(b).pixmap().toImage();
        };
        QVERIFY(same(21, 22));
        QVERIFY(same(23, 24));
        // 13 and 18 share an image although they are not neighbours; 21/23 and 3/4 must differ.
        QVERIFY(same(13, 18));
        QVERIFY(!same(21, 23));
        QVERIFY(!same(3, 4));
    }

    void setCursor()
    {
        CursorSet& set = CursorSet::Instance();
        QWidget widget;
        // Without a default widget and without a widget nothing happens.
        QVERIFY(!set.GetDefaultWidget());
        set.SetCursor(CursorSet::Id::CROSS);
        QVERIFY(!widget.testAttribute(Qt::WA_SetCursor));

        set.SetCursor(CursorSet::Id::DROPPER, &widget);
        QCOMPARE(widget.cursor().hotSpot(), QPoint(1, 31));
        // 31 and 1000 are not in the set, so the dropper cursor and its (1, 31) hot spot stay.
        set.SetCursor(31, &widget); // unknown ids leave the cursor alone
        set.SetCursor(1000, &widget);
        QCOMPARE(widget.cursor().hotSpot(), QPoint(1, 31));

        set.SetDefaultWidget(&widget);
        set.SetCursor(CursorSet::Id::WAIT);
        QCOMPARE(widget.cursor().shape(), Qt::WaitCursor);
        // Cleared so the singleton keeps no pointer to this stack widget once it is destroyed.
        set.SetDefaultWidget(nullptr);
    }
};

QTEST_MAIN(TestCursorSet)
#include "test_cursor_set.moc"
