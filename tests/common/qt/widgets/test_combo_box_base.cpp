/*
 * Checks a combo box base class that works with a process-wide DPI manager. It covers the
 * separator properties and how the delegate draws a separator, and item and popup heights that
 * scale with the DPI multiplier. It also checks the manager's callback count, which each box
 * raises on construction and lowers on destruction. Because the manager is shared, cleanup puts
 * the multiplier back to 1.0, where the expected item height is 20 pixels.
 */
#include "common/qt/app/dpi_manager.h"
#include "common/qt/widgets/combo_box_base.h"
#include "common/qt/widgets/combo_box_delegate.h"
#include "support/private_settings.h"

#include <QAbstractItemView>
#include <QPainter>
#include <QTemporaryDir>
#include <QtTest>

class TestComboBoxBase : public QObject
{
    Q_OBJECT
private slots:
    // Runs once before any test; if the private settings cannot be set up in the temporary folder,
    // no test runs.
    void initTestCase() { QVERIFY(use_private_settings(mFolder.path())); }
    // Without this reset, a test that scales the multiplier would leak its sizes into the next
    // test.
    void cleanup() { DpiManager::Instance().SetDpiMultiplier(1.0f); }

    void separatorWidthKeepsItsWidth()
    {
        ComboBoxBase box;
        box.setProperty("separatorWidth", QSize(3, 7));
        // The height is not kept: 3 by 7 reads back as 3 by 3, while the vertical padding below
        // keeps both of its values.
        QCOMPARE(box.property("separatorWidth").toSize(), QSize(3, 3));
        box.setProperty("separatorVerticalPadding", QSize(2, 5));
        QCOMPARE(box.separatorVerticalPadding(), QSize(2, 5));
    }

    void separatorLine()
    {
        ComboBoxBase box;
        box.setStyleSheet(
            "ComboBoxBase { qproperty-separatorColor: #606060; qproperty-separatorHorizontalPadding: 2px;"
            " qproperty-separatorVerticalPadding: 2px; }");
        box.ensurePolished();
        box.addItem("a");
        box.insertSeparator(1);
        box.addItem("b");
        QModelIndex const separator = box.model()->index(1, 0);
        QStyleOptionViewItem option;
        // Under the 2px paddings, the separator's hint has no width and is 4 pixels high.
        QCOMPARE(box.itemDelegate()->sizeHint(option, separator), QSize(0, 4));

        QImage image(50, 4, QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        option.rect = QRect(0, 0, 50, 4);
        box.itemDelegate()->paint(&painter, option, separator);
        painter.end();
        QColor const line("#606060");
        // The line runs along row 2 from x 2 to x 47, inset 2 pixels from each end of the 50-pixel
        // rectangle. Columns 1 and 48 and rows 1 and 3 stay white, so the line is one pixel thick.
        QCOMPARE(image.pixelColor(2, 2), line);
        QCOMPARE(image.pixelColor(47, 2), line);
        QCOMPARE(image.pixelColor(1, 2), QColor(Qt::white));
        QCOMPARE(image.pixelColor(48, 2), QColor(Qt::white));
        QCOMPARE(image.pixelColor(10, 1), QColor(Qt::white));
        QCOMPARE(image.pixelColor(10, 3), QColor(Qt::white));
    }

    void itemHeightsByDpi_data()
    {
        QTest::addColumn<float>("multiplier");
        QTest::addColumn<int>("height");
        QTest::newRow("96") << 1.0f << 20;
        QTest::newRow("144") << 1.5f << 30;
        QTest::newRow("192") << 2.0f << 40;
    }
    void itemHeightsByDpi()
    {
        QFETCH(float, multiplier);
        QFETCH(int, height);
        // The expected height is 20 times the multiplier, for example 1.5 gives 30. The box is
        // built after the change, so it must take the scaled size when it is created.
        DpiManager::Instance().SetDpiMultiplier(multiplier);
        ComboBoxBase box;
        box.addItem("a");
        box.model()->setData(box.model()->index(0, 0), "Separator", Qt::AccessibleDescriptionRole);
        // Another case is no separator: an ordinary item.
        QCOMPARE(box.itemDelegate()->sizeHint(QStyleOptionViewItem(), box.model()->index(0, 0)),
                 QSize(height, height));
        // The mend: the popup's height is scaled once, not again by the first DPI call.
        QCOMPARE(box.view()->minimumHeight(), height);
    }

    void popupHeightFollowsDpiChanges()
    {
        ComboBoxBase box;
        // A box that already exists follows each change: 20, then 40 at 2.0, then 30 at 1.5,
        // scaled from the base rather than from the previous value.
        QCOMPARE(box.view()->minimumHeight(), 20);
        DpiManager::Instance().SetDpiMultiplier(2.0f);
        QCOMPARE(box.view()->minimumHeight(), 40);
        DpiManager::Instance().SetDpiMultiplier(1.5f);
        QCOMPARE(box.view()->minimumHeight(), 30);
    }

    // The mend: a destroyed combo box leaves the DPI manager; a later change touches nothing.
    void destroyedComboBoxLeavesTheDpiManager()
    {
        DpiManager& dpi = DpiManager::Instance();
        int const before = dpi.GetCallbackCount();
        {
            ComboBoxBase box;
            QCOMPARE(dpi.GetCallbackCount(), before + 1);
        }
        dpi.SetDpiMultiplier(2.0f); // reached the gone box before
        // The delegate's item height still follows the change with no box alive, and the count is
        // back where it started.
        QCOMPARE(ComboBoxDelegate::ItemHeight(), 40);
        QCOMPARE(dpi.GetCallbackCount(), before);
    }

private:
    QTemporaryDir mFolder;
};

QTEST_MAIN(TestComboBoxBase)
#include "test_combo_box_base.moc"
