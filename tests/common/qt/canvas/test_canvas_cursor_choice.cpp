/*
 * Table-driven tests for choose_canvas_cursor, which maps CanvasCursorInputs to a cursor id and
 * whether the brush outline shows. The same suite also tests GLWidget::FrameRate,
 * is_windows_xp_or_older and create_checker_image. Each cursor row starts from base() or from the
 * previous row and changes one or two fields, so consecutive rows show which input wins: modal
 * over busy, busy over panning, editor cursors over tool cursors, and showCursor off turning most
 * cursors transparent.
 */
#include "common/qt/app/splash_screen.h"
#include "common/qt/canvas/canvas_cursor_choice.h"
#include "common/qt/canvas/cursor_set.h"
#include "common/qt/canvas/glwidget.h"

#include <QtTest>
#include <cmath>

// Registers the struct so it can be a QTest data column.
Q_DECLARE_METATYPE(CanvasCursorInputs)

// The canvas cursor as a function of the painter's state, and the paint rate.
class TestCanvasCursorChoice : public QObject
{
    Q_OBJECT

private slots:
    void cursor_data()
    {
        QTest::addColumn<CanvasCursorInputs>("in");
        QTest::addColumn<int>("cursor");
        QTest::addColumn<bool>("outline");
        // The rows only ever switch showCursor, showDots, toolsEnabled and layerVisible off.
        auto base = [](ToolId::Enum tool) {
            CanvasCursorInputs in;
            in.tool = tool;
            in.hasCurrentLayer = true;
            in.layerBitmapFamily = true;
            return in;
        };
        using C = CursorSet::Id;
        CanvasCursorInputs in = base(ToolId::SIMPLE_BRUSH);
        // The plain brush hides the pointer and shows only its outline.
        QTest::newRow("brush: invisible, outline") << in << int(C::TRANSPARENT) << true;
        in = base(ToolId::FIELD_BRUSH);
        QTest::newRow("field brush: arrow") << in << int(C::BASIC) << true;
        // Switching the cursor off hides the arrow but leaves the outline.
        in.showCursor = false;
        QTest::newRow("field brush, cursor switched off") << in << int(C::TRANSPARENT) << true;
        in = base(ToolId::STRAND_BRUSH);
        QTest::newRow("strand brush") << in << int(C::BRUSH) << true;
        in = base(ToolId::FILL);
        QTest::newRow("fill over a visible layer") << in << int(C::BUCKET) << true;
        // With tools disabled over a hidden layer, the cursor reports the hidden layer. Changing
        // only the layer type on the next row gives the OTHER variant.
        in.toolsEnabled = false;
        in.layerVisible = false;
        QTest::newRow("fill over a hidden bitmap layer") << in << int(C::LAYER_HIDDEN) << true;
        in.layerType = LayerType::KESTRA;
        QTest::newRow("hidden light-field layer") << in << int(C::LAYER_HIDDEN_OTHER) << true;
        in = base(ToolId::SIMPLE_BRUSH);
        in.toolsEnabled = false;
        // A locked layer has its own cursor, again split between bitmap and other layer types.
        in.layerLocked = true;
        QTest::newRow("locked bitmap layer") << in << int(C::LAYER_LOCKED) << true;
        in.layerType = LayerType::EDITABLE;
        QTest::newRow("locked editable layer") << in << int(C::LAYER_LOCKED_OTHER) << true;
        in = base(ToolId::PICK_COLOR);
        in.pickerMixing = true;
        QTest::newRow("colour picker mixing") << in << int(C::COLOR_PICKER_MIX) << true;
        in = base(ToolId::SIMPLE_BRUSH);
        in.showDots = false;
        // Switching the dots off removes the outline but not the cursor.
        QTest::newRow("outline switched off") << in << int(C::TRANSPARENT) << false;
        in = base(ToolId::SIMPLE_BRUSH);
        in.panning = true;
        // The next three rows build on each other: panning gives MOVE, adding busy gives WAIT, and
        // adding modal gives ARROW, all without an outline.
        QTest::newRow("panning") << in << int(C::MOVE) << false;
        in.busy = true;
        QTest::newRow("busy") << in << int(C::WAIT) << false;
        in.modal = true;
        QTest::newRow("modal beats busy and panning") << in << int(C::ARROW) << false;
        // The editor of editable layers: its own cursor from mode 2 on, without the outline.
        in = base(ToolId::STRAND_BRUSH);
        in.editor = CanvasCursorEditor::EDITABLE_PATH;
        // From editor mode 2 on, the editor's own cursor is used.
        in.editorMode = 2;
        in.editorCursor = int(C::BASIC_EDIT1);
        QTest::newRow("path editor, point under the pointer") << in << int(C::BASIC_EDIT1) << false;
        in.panning = true;
        QTest::newRow("path editor while panning") << in << int(C::MOVE) << false;
        // Modes 0 and 1: the brush cursor, whatever the tool and the layer, and the outline as the
        // user wants it or while the light-field render loop runs.
        in = base(ToolId::FILL);
        in.editor = CanvasCursorEditor::EDITABLE_PATH;
        in.editorMode = 1;
        QTest::newRow("path editor idle, fill tool") << in << int(C::BRUSH) << true;
        in.showDots = false;
        QTest::newRow("path editor idle, outline off") << in << int(C::BRUSH) << false;
        in.fieldBrushPass = true;
        // The field pass brings the outline back even though showDots is off.
        QTest::newRow("path editor idle during the field pass") << in << int(C::BRUSH) << true;
        in.showCursor = false;
        // Switching the cursor off still wins over the idle editor's brush cursor.
        QTest::newRow("path editor idle, cursor off") << in << int(C::TRANSPARENT) << true;
        // The placed picture's and the field editor's handles: their cursor, the tool's outline.
        in = base(ToolId::SIMPLE_BRUSH);
        in.showDots = false;
        in.editor = CanvasCursorEditor::PLACED_PICTURE;
        in.editorCursor = int(C::ROTATE);
        // For the placed picture, the outline stays on although showDots is off.
        QTest::newRow("placed picture's corner") << in << int(C::ROTATE) << true;
        in = base(ToolId::FIELD_BRUSH);
        in.editor = CanvasCursorEditor::FIELDS;
        in.editorCursor = int(C::SCALE_CROSS1);
        QTest::newRow("field editor's corner") << in << int(C::SCALE_CROSS1) << true;
        in.editorCursor = int(C::BASIC);
        in.showCursor = false;
        // Only the editor's BASIC arrow becomes transparent when the cursor is off; the corner
        // cursors in the rows above are shown as set.
        QTest::newRow("field editor's arrow, cursor off") << in << int(C::TRANSPARENT) << true;
    }
    void cursor()
    {
        QFETCH(CanvasCursorInputs, in);
        QFETCH(int, cursor);
        QFETCH(bool, outline);
        const CanvasCursorChoice choice = choose_canvas_cursor(in);
        QCOMPARE(choice.cursor, cursor);
        QCOMPARE(choice.outline, outline);
    }

    void frameRate_data()
    {
        QTest::addColumn<QVector<float>>("intervals");
        QTest::addColumn<float>("fps");
        // With no intervals, the rate is 0.
        QTest::newRow("none") << QVector<float>{} << 0.0f;
        QTest::newRow("10 ms") << QVector<float>{10.0f} << 100.0f;
        // The rate is 1000 divided by the mean interval: 10 and 30 average 20 ms, giving 50 fps.
        QTest::newRow("10 and 30 ms") << QVector<float>{10.0f, 30.0f} << 50.0f;
        // Paints under a millisecond apart store 0: the rate stays finite.
        QTest::newRow("all under a millisecond") << QVector<float>{0.0f, 0.0f, 0.0f} << 1000.0f;
    }
    void frameRate()
    {
        QFETCH(QVector<float>, intervals);
        QFETCH(float, fps);
        const float rate = GLWidget::FrameRate(intervals.data(), intervals.size());
        QVERIFY(std::isfinite(rate));
        QCOMPARE(rate, fps);
    }

    void windowsXp_data()
    {
        QTest::addColumn<int>("version");
        QTest::addColumn<bool>("old");
        QTest::newRow("not Windows (Qt answers 0)") << 0 << false;
        QTest::newRow("XP") << 0x30 << true;
        QTest::newRow("2000") << 0x20 << true;
        // The rows pin 0x20 and 0x30 as old, and 0 and 0x80 as not.
        QTest::newRow("Vista") << 0x80 << false;
    }
    void windowsXp()
    {
        QFETCH(int, version);
        QFETCH(bool, old);
        QCOMPARE(is_windows_xp_or_older(version), old);
    }

    // Called with no argument, it checks the running system, so the suite expects not to run on
    // old Windows.
    void notWindowsHere() { QVERIFY(!is_windows_xp_or_older()); }

    void checkerImage()
    {
        const QImage checker = create_checker_image();
        QCOMPARE(checker.size(), QSize(20, 20));
        // Pixels 0,0 and 10,10 share the dark colour while 10,0 has the light one, so the squares
        // alternate every 10 pixels.
        QCOMPARE(checker.pixel(0, 0), 0xff666666u);
        QCOMPARE(checker.pixel(10, 0), 0xff999999u);
        QCOMPARE(checker.pixel(10, 10), 0xff666666u);
    }
};

QTEST_MAIN(TestCanvasCursorChoice)
#include "test_canvas_cursor_choice.moc"
