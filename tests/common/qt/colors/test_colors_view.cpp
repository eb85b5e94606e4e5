/*
 * Tests a colour palette view and its swatch delegates under the Qt test runner. A Fixture fills a
 * model with four colours, shows it in a view with a palette delegate, and waits for the window to
 * be exposed. The slots then drive that view with synthetic mouse events and the drag helpers from
 * color_drop.h, or they call delegates' paint directly into small images and check single pixels.
 * cleanup runs after every slot and sets the DPI back to 96, so the DPI that swatchRectangles sets
 * does not reach later slots. Each data-driven slot pairs a _data table with a body that fetches
 * its columns.
 */
#include "color_drop.h"
#include "common/qt/app/dpi_manager.h"
#include "common/qt/colors/colors_model.h"
#include "common/qt/colors/colors_view.h"
#include "common/qt/colors/palette_color_item_delegate.h"
#include "common/qt/widgets/paper_color_item_delegate.h"

#include <QPainter>
#include <QScrollBar>
#include <QtTest>

namespace
{
// A card delegate that records the content rectangle it is given.
class RecordingDelegate : public ListViewItemDelegateInterface
{
public:
    using ListViewItemDelegateInterface::ListViewItemDelegateInterface;
    // DrawContent is const, so this field is mutable. It holds the last rectangle it was given,
    // and paperCard reads it back to check where the card puts its content.
    mutable QRectF mContent;
    void DrawContent(QRectF const& rect, QPainter*, QModelIndex const&) const override { mContent = rect; }
    // This fixed 14 by 14 content is what the card pads. paperCard expects a 20 by 20 hint, which
    // is 6 pixels more on each axis once set_paper_properties has set the margins.
    QSize ContentSize() const override { return QSize(14, 14); }
};

// The lengths are strings with a lowercase px suffix, which ListViewItemProperties::Number reads
// as whole pixels (see propertyNumbers). The border and background colours are the ones paperCard
// samples back from its image.
void set_paper_properties(ListViewItemProperties& p)
{
    p.mMargin = "1px";
    p.mBorderColor = QColor("#1a1a1a");
    p.mBorderColorSelected = QColor("#cc8b1c");
    p.mBackgroundColor = QColor("#404040");
    p.mBorderWidth = "1px";
    p.mBorderXRadius = "2px";
    p.mBorderYRadius = "2px";
    p.mBackgroundMargin = "2px";
    p.mTightMargin = false;
}
} // namespace

class TestColorsView : public QObject
{
    Q_OBJECT

    struct Fixture
    {
        // model is declared before view, so it is built first and destroyed after the view that
        // holds a pointer to it.
        ColorsModel model;
        ColorsView view;
        Fixture()
        {
            // The rows are black, grey, red and blue. Slots refer to them by row: row 1 is grey,
            // row 2 is red and row 3 is blue.
            for (QColor c : {QColor(0, 0, 0), QColor(128, 128, 128), QColor(255, 0, 0), QColor(0, 0, 255)})
                model.AddColor(c);
            view.SetColorsModel(&model);
            // The delegate is parented to the view, so Qt deletes it together with the view.
            view.setItemDelegate(new PaletteColorItemDelegate(&view));
            view.resize(200, 100);
            // The view must be shown and exposed before visualRect and mouse positions map to real
            // swatches.
            view.show();
            if (!QTest::qWaitForWindowExposed(&view))
                qWarning("the colours view was not exposed");
        }
        // Returns the centre of the row's visual rectangle in viewport coordinates; this is the
        // point the mouse helpers press.
        QPoint At(int row) { return view.visualRect(model.index(row, 0)).center(); }
    };

private slots:
    void cleanup() { DpiManager::Instance().SetDpi(96); }

    // A right click selects nothing, and a left click on empty space changes no current index. A
    // press on row 1 that is released over row 2 selects row 1 but emits no SelectionChanged. Only
    // a full click on row 2 emits SelectionChanged, once.
    void clicks()
    {
        Fixture f;
        QSignalSpy changed(&f.view, &ColorsView::SelectionChanged);
        QSignalSpy current(&f.view, &ColorsView::CurrentIndexChanged);
        QTest::mouseClick(f.view.viewport(), Qt::RightButton, Qt::NoModifier, f.At(1));
        QCOMPARE(f.view.SelectedRow(), -1);
        QCOMPARE(changed.count(), 0);
        // (190, 90) lies inside the 200 by 100 view, clear of the four swatches.
        QTest::mouseClick(f.view.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(190, 90)); // empty space
        QCOMPARE(f.view.SelectedRow(), -1);
        QCOMPARE(current.count(), 0);
        QTest::mousePress(f.view.viewport(), Qt::LeftButton, Qt::NoModifier, f.At(1));
        QTest::mouseRelease(f.view.viewport(), Qt::LeftButton, Qt::NoModifier, f.At(2));
        QCOMPARE(changed.count(), 0);
        QCOMPARE(f.view.SelectedRow(), 1);
        QTest::mouseClick(f.view.viewport(), Qt::LeftButton, Qt::NoModifier, f.At(2));
        QCOMPARE(changed.count(), 1);
        // The first argument of the first emission is the clicked row, 2, which holds red.
        QCOMPARE(changed.at(0).at(0).toInt(), 2);
        QCOMPARE(f.view.ColorAt(2), QColor(255, 0, 0));
    }

    void dragsAndDrops()
    {
        // Two separate fixtures give a source view and a target view. into watches whichever
        // viewport is stored in its target field, and records how many drops reach it and whether
        // the last one was accepted.
        Fixture a, b;
        DragInto into;
        auto drag = [](Fixture& f, QPoint from) {
            QTest::mousePress(f.view.viewport(), Qt::LeftButton, Qt::NoModifier, from);
            // The move event carries Qt::LeftButton in its button state, so the view sees a held
            // button travel 20 pixels from the press before the release.
            QMouseEvent move(QEvent::MouseMove, QPointF(from + QPoint(20, 0)), QPointF(), Qt::NoButton,
                             Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(f.view.viewport(), &move);
            QTest::mouseRelease(f.view.viewport(), Qt::LeftButton, Qt::NoModifier, from);
        };
        // Nothing selected: no drag.
        into.target = b.view.viewport();
        // Pressing on empty space leaves nothing selected, so no drop reaches b.
        drag(a, QPoint(190, 90));
        QCOMPARE(into.count, 0);

        // Onto its own view: refused.
        ColorsModel extra;
        extra.AddColor(QColor(0, 200, 0));
        // Removing blue (row 3) from b leaves three rows. Blue dragged from a is then new to b,
        // and the drop brings b back to four rows.
        b.model.RemoveColor(3);
        into.target = a.view.viewport();
        // a's own viewport is the target here: the drop is counted once and refused.
        drag(a, a.At(3));
        QCOMPARE(into.count, 1);
        QVERIFY(!into.accepted);

        // Onto another palette: added there, the source palette unchanged.
        into.target = b.view.viewport();
        drag(a, a.At(3));
        QVERIFY(into.accepted);
        QCOMPARE(a.model.rowCount(), 4);
        QCOMPARE(b.model.rowCount(), 4);
        // The dropped colour becomes b's current index, at whatever row the model reports for
        // blue.
        QCOMPARE(b.view.currentIndex().row(), b.model.IndexOf(QColor(0, 0, 255)));

        // A colour already there: nothing added, its swatch made current.
        QMimeData grey;
        // Grey is already at row 1 of b, so dropping it adds no row. It only makes row 1 current.
        grey.setColorData(QColor(128, 128, 128));
        QVERIFY(drop_on(b.view.viewport(), &grey));
        QCOMPARE(b.model.rowCount(), 4);
        QCOMPARE(b.view.currentIndex().row(), 1);
    }

    // Sixty more hues take the model to 64 swatches. At 400 by 300 the policy is expected to be
    // AlwaysOff, and at 60 by 30 it is expected to be AsNeeded. QTRY_COMPARE polls because the
    // policy is only expected to change after the resize has been handled.
    void scrollBarOnlyWhenTheLastSwatchIsHidden()
    {
        Fixture f;
        for (int i = 0; i < 60; ++i)
            f.model.AddColor(QColor::fromHsv(i * 6, 200, 200));
        f.view.resize(400, 300);
        QTRY_COMPARE(f.view.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        f.view.resize(60, 30);
        QTRY_COMPARE(f.view.verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
    }

    void swatchRectangles_data()
    {
        QTest::addColumn<int>("dpi");
        QTest::addColumn<int>("last");
        // last is the farthest diagonal pixel that still shows the swatch colour at that DPI. One
        // pixel further is the outline, and two further is untouched background.
        QTest::newRow("96") << 96 << 12;
        QTest::newRow("144") << 144 << 11;
    }
    void swatchRectangles()
    {
        QFETCH(int, dpi);
        QFETCH(int, last);
        // This changes the process-wide DPI singleton; cleanup sets it back to 96.
        DpiManager::Instance().SetDpi(float(dpi));
        ColorsModel model;
        model.AddColor(QColor(10, 200, 30));
        ColorsView view;
        view.SetColorsModel(&model);
        PaletteColorItemDelegate delegate(&view);
        // The size hint stays 14 by 14 at both DPIs; only the painted stroke differs.
        QCOMPARE(delegate.sizeHint(QStyleOptionViewItem(), model.index(0, 0)), QSize(14, 14));
        QImage image(16, 16, QImage::Format_RGB32);
        // The fill is a colour the delegate does not paint here, so untouched pixels can be told
        // apart.
        image.fill(qRgb(1, 1, 1));
        QPainter painter(&image);
        QStyleOptionViewItem option;
        option.rect = QRect(0, 0, 14, 14); // (0, 0) to (13, 13)
        option.state = QStyle::State_Selected;
        delegate.paint(&painter, option, model.index(0, 0));
        painter.end();
        // Because the option is marked selected, the corner pixel is the selected outline colour.
        QCOMPARE(image.pixel(0, 0), QColor("#d0d0d0").rgb());
        // The stroke of the rectangle to (last, last) runs one pen width beyond it, still in the item.
        QCOMPARE(image.pixel(last, last), qRgb(10, 200, 30));
        QCOMPARE(image.pixel(last + 1, last + 1), QColor("#d0d0d0").rgb());
        QCOMPARE(image.pixel(last + 2, last + 2), qRgb(1, 1, 1));
        // A pixel well inside the swatch shows the model colour.
        QCOMPARE(image.pixel(5, 5), qRgb(10, 200, 30));
    }

    void outlineColours_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("outline");
        QTest::newRow("selected") << int(QStyle::State_Selected) << "#d0d0d0";
        QTest::newRow("hovered") << int(QStyle::State_MouseOver) << "#808080";
        QTest::newRow("both") << int(QStyle::State_Selected | QStyle::State_MouseOver) << "#d0d0d0";
        // The idle row's outline is the view palette's Base colour. It is marked "base" because it
        // is read from the view when the slot runs.
        QTest::newRow("idle") << 0 << "base";
    }
    void outlineColours()
    {
        QFETCH(int, state);
        QFETCH(QString, outline);
        ColorsView view;
        QStyleOptionViewItem option;
        option.state = QStyle::State(state);
        // Hovered alone gives #808080, while selected gives #d0d0d0 whether or not it is also
        // hovered.
        QColor const expected = outline == "base" ? view.palette().color(QPalette::Base) : QColor(outline);
        QCOMPARE(PaletteColorItemDelegate::OutlineColor(option, &view), expected);
    }

    void paperCard()
    {
        ColorsView view;
        RecordingDelegate delegate(&view, "paperSelect");
        set_paper_properties(delegate.GetProperties());
        // 14 pixels of content, padded by the margins, give a 20 by 20 hint.
        QCOMPARE(delegate.sizeHint(QStyleOptionViewItem(), QModelIndex()), QSize(20, 20));
        QImage image(20, 20, QImage::Format_RGB32);
        image.fill(qRgb(1, 1, 1));
        QPainter painter(&image);
        QStyleOptionViewItem option;
        option.rect = QRect(0, 0, 20, 20);
        delegate.paint(&painter, option, QModelIndex());
        painter.end();
        // The card (1.5, 1.5, 18, 18): its outline covers column 1 whole, column 0 stays.
        QCOMPARE(image.pixel(1, 10), QColor("#1a1a1a").rgb());
        QCOMPARE(image.pixel(0, 10), qRgb(1, 1, 1));
        // Column 18 is the card background and column 19 is the right-hand border. The card is
        // symmetric, with one free column at the left only.
        QCOMPARE(image.pixel(18, 10), QColor("#404040").rgb());
        QCOMPARE(image.pixel(19, 10), QColor("#1a1a1a").rgb());
        QRectF const c = delegate.mContent;
        // The content rectangle must start at 4.51 on both axes and span 11.98, within 1e-9. The
        // failure message prints x.
        QVERIFY2(qAbs(c.x() - 4.51) < 1e-9 && qAbs(c.y() - 4.51) < 1e-9, qPrintable(QString::number(c.x())));
        QVERIFY(qAbs(c.width() - 11.98) < 1e-9 && qAbs(c.height() - 11.98) < 1e-9);

        ColorsModel model;
        // With the model's swatch size set to 14, PaperColorItemDelegate also hints 20 by 20, the
        // same as the recording delegate with its fixed 14-pixel content.
        model.SetSwatchSize(14);
        view.SetColorsModel(&model);
        PaperColorItemDelegate paper(&view, "paperSelect");
        set_paper_properties(paper.GetProperties());
        QCOMPARE(paper.sizeHint(QStyleOptionViewItem(), QModelIndex()), QSize(20, 20));
    }

    void propertyNumbers_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("number");
        QTest::newRow("plain") << "3" << 3;
        QTest::newRow("px") << "3px" << 3;
        QTest::newRow("no number") << "wide" << 0;
        // A plain integer, or one with a lowercase px suffix, gives that number. Text with no
        // number gives 0, and so does an uppercase suffix.
        QTest::newRow("upper-case suffix") << "3PX" << 0;
    }
    void propertyNumbers()
    {
        QFETCH(QString, text);
        QFETCH(int, number);
        QCOMPARE(ListViewItemProperties::Number(text), number);
    }
};

// QTEST_MAIN provides main with the application object that the widgets need.
QTEST_MAIN(TestColorsView)
#include "test_colors_view.moc"
