/*
 * Tests the SVG export dialog against a strand layer that StrandHost provides. SetPainter links
 * the dialog to the host's painter. Each slot then changes the brush's DO_FILL flag, the editor
 * path's points, the shape radio buttons or the current layer, and checks which controls are
 * enabled and what the dialog's getters return. Paired sliders and spin boxes are checked for
 * tracking each other. A dialog with no painter, and one whose host is built with false as its
 * third argument, are checked as well.
 */
#include "common/painter/strand/editor_path.h"
#include "common/qt/dialogs/dialog_export_svg.h"
#include "common/qt/dialogs/dialog_export_svg_form.h"
#include "support/strand_host.h"

#include <QApplication>
#include <QtTest>

namespace
{
using Ids = BrushVelkParameterIds;
}

class TestDialogExportSvg : public QObject
{
    Q_OBJECT
private slots:
    // The shape controls follow the fill flag. The stroke check box also needs fill, and the
    // stroke width and stroke opacity controls need both fill and a checked box.
    void enablingFollowsFill_data()
    {
        QTest::addColumn<bool>("fill");
        QTest::addColumn<bool>("checked");
        QTest::addColumn<bool>("shape");
        QTest::addColumn<bool>("checkBox");
        QTest::addColumn<bool>("strokeControls");
        QTest::newRow("not filling, unchecked") << false << false << false << false << false;
        QTest::newRow("not filling, checked") << false << true << false << false << false;
        QTest::newRow("filling, unchecked") << true << false << true << true << false;
        QTest::newRow("filling, checked") << true << true << true << true << true;
    }
    void enablingFollowsFill()
    {
        QFETCH(bool, fill);
        QFETCH(bool, checked);
        StrandHost host(64, 64);
        host.brush->mParameters.GetBool(Ids::DO_FILL)->SetValue(fill);
        DialogExportSvg dialog;
        dialog.SetPainter(&host.painter);
        Ui_DialogExportSvg* ui = dialog.GetUi();
        {
            // The blocker sets the box without emitting toggled, so the enabling checked after
            // show does not come from that signal.
            QSignalBlocker block(ui->cbStrokeEnabled);
            ui->cbStrokeEnabled->setChecked(checked);
        }
        dialog.show();
        // QTEST compares each value with the named column of the current data row.
        QTEST(ui->rbShapeSquare->isEnabled(), "shape");
        QTEST(ui->rbShapeWidth->isEnabled(), "shape");
        QTEST(ui->label_Bezier_Surfaces->isEnabled(), "shape");
        QTEST(ui->cbStrokeEnabled->isEnabled(), "checkBox");
        QTEST(ui->label_Stroke->isEnabled(), "checkBox");
        QTEST(ui->sliderStrokeWidth->isEnabled(), "strokeControls");
        QTEST(ui->sbStrokeOpacity->isEnabled(), "strokeControls");
        QTEST(ui->labelStrokeWidth->isEnabled(), "strokeControls");
        // When the brush fills but the box is unchecked, checking the box enables the stroke width
        // spin box.
        if (fill && !checked) {
            ui->cbStrokeEnabled->setChecked(true);
            QVERIFY(ui->sbStrokeWidth->isEnabled());
        }
        // The detail slider stays enabled in every row.
        QVERIFY(ui->sliderDetail->isEnabled());
        dialog.hide();
    }

    void withoutStrandBrush()
    {
        // With this host the stroke box is disabled, detail across is 0 and the row count is 2.
        StrandHost host(64, 64, false);
        DialogExportSvg dialog;
        dialog.SetPainter(&host.painter);
        dialog.show();
        QVERIFY(!dialog.GetUi()->cbStrokeEnabled->isEnabled());
        QCOMPARE(dialog.GetDetailAcross(), 0);
        QCOMPARE(dialog.GetPatchRowCount(), 2);
        // A dialog that is never given a painter disables the shape radio buttons.
        DialogExportSvg unset;
        unset.show();
        QVERIFY(!unset.GetUi()->rbShapeSquare->isEnabled());
    }

    void strokeWidthPair()
    {
        DialogExportSvg dialog;
        Ui_DialogExportSvg* ui = dialog.GetUi();
        // The slider is 200 times the width: 40 is 0.2 and 100 is 0.5. Setting the width to 1.25
        // moves the slider to 250.
        QCOMPARE(ui->sliderStrokeWidth->value(), 40);
        QCOMPARE(ui->sbStrokeWidth->value(), 0.2);
        ui->sliderStrokeWidth->setValue(100);
        QCOMPARE(ui->sbStrokeWidth->value(), 0.5);
        ui->sbStrokeWidth->setValue(1.25);
        QCOMPARE(ui->sliderStrokeWidth->value(), 250);
        QCOMPARE(dialog.GetStrokeWidth(), 1.25f);
    }

    void detail_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<int>("along");
        QTest::addColumn<int>("across");
        // In this table along is the level minus 2, and across is (level - 3) / 2 rounded down.
        // For example, level 4 gives 2 and 0.
        QTest::newRow("1") << 1 << -1 << -1;
        QTest::newRow("2") << 2 << 0 << -1;
        QTest::newRow("3") << 3 << 1 << 0;
        QTest::newRow("4") << 4 << 2 << 0;
        QTest::newRow("5") << 5 << 3 << 1;
    }
    void detail()
    {
        QFETCH(int, level);
        StrandHost host(64, 64);
        DialogExportSvg dialog;
        dialog.SetPainter(&host.painter);
        dialog.GetUi()->sbDetail->setValue(level);
        // Setting the spin box moves the slider to the same level.
        QCOMPARE(dialog.GetUi()->sliderDetail->value(), level);
        QTEST(dialog.GetDetailAlong(), "along");
        QTEST(dialog.GetDetailAcross(), "across");
        // Once fill is off, across reads 0 whatever the level.
        host.brush->mParameters.GetBool(Ids::DO_FILL)->SetValue(false);
        QCOMPARE(dialog.GetDetailAcross(), 0);
    }

    void patchCounts()
    {
        StrandHost host(64, 64);
        for (int i = 0; i < 10; ++i)
            host.layer->GetEditorPath()->mPoints.push_back(EditorPathPoint());
        DialogExportSvg dialog;
        dialog.SetPainter(&host.painter);
        Ui_DialogExportSvg* ui = dialog.GetUi();
        // With the default shape both counts are 2.
        QCOMPARE(dialog.GetPatchRowCount(), 2);
        QCOMPARE(dialog.GetPatchColumnCount(), 2);
        ui->rbShapeWidth->setChecked(true);
        QCOMPARE(dialog.GetPatchRowCount(), 100); // detail 3: across 0, 100 strands
        QCOMPARE(dialog.GetPatchColumnCount(), 2);
        ui->rbShapeLength->setChecked(true);
        QCOMPARE(dialog.GetPatchColumnCount(), 2021); // detail 3: along 1, 10 points
        QCOMPARE(dialog.GetPatchRowCount(), 2);
        // Another layer current: no editable layer, no slices.
        Layer* bitmap = host.layers->AddNewLayerBitmap(ColorAuc(0, 0, 0, 0));
        // Making the bitmap layer current takes the column count back to 2.
        host.layers->SetCurrentLayerById(bitmap->GetId(), true);
        QCOMPARE(dialog.GetPatchColumnCount(), 2);
    }

    void otherAccessors()
    {
        DialogExportSvg dialog;
        Ui_DialogExportSvg* ui = dialog.GetUi();
        QCOMPARE(dialog.windowTitle(), QString("Export Layer to SVG"));
        // Opacity starts varying, with its constant spin box disabled. Choosing constant enables
        // the spin box, and the slider's 70 is read back as 70.
        QVERIFY(!dialog.IsOpacityConstant());
        QVERIFY(!ui->sbOpacityConstant->isEnabled());
        ui->rbConstantOpacity->setChecked(true);
        QVERIFY(dialog.IsOpacityConstant());
        QVERIFY(ui->sbOpacityConstant->isEnabled());
        ui->sliderOpacityConstant->setValue(70);
        QCOMPARE(dialog.GetOpacityConstant(), 70.0f);
        // The stroke opacity spin box moves its slider, and the getter reads the spin box's value.
        ui->sbStrokeOpacity->setValue(30);
        QCOMPARE(ui->sliderStrokeOpacity->value(), 30);
        QCOMPARE(dialog.GetStrokeOpacity(), 30.0f);
        QVERIFY(!dialog.IsStrokeEnabled());
        // The default density scale is 2500000.
        QCOMPARE(dialog.GetDensityScale(), 2500000);
        // The hint label keeps its help text apart from its displayed text, which stays
        // "TextLabel".
        QVERIFY(ui->hintDetail->hint().startsWith("Determines the amount of detail"));
        QCOMPARE(ui->hintDetail->text(), QString("TextLabel"));
    }
};

QTEST_MAIN(TestDialogExportSvg)
#include "test_dialog_export_svg.moc"
