/*
 * Checks the pure routing functions that pick which consumer takes a canvas press, move or
 * release, plus canvas_button_code and WheelAccumulator. Each routing check is table-driven: a
 * _data slot declares one column per input flag and the expected consumer, and the matching slot
 * copies the fetched row into a fresh inputs struct and compares what the router returns. The
 * button columns use the codes that buttonCode pins down: 1 left, 2 right, 3 middle, and 0 for no
 * button or several. The wheel slot feeds deltas one at a time into a single accumulator and
 * checks each reported zoom and the sum left at the end.
 */
#include "common/qt/canvas/canvas_input_routing.h"

#include <QtTest>

// The consumer enums must be registered as metatypes so that QTest::addColumn and QFETCH can store
// them in table columns.
Q_DECLARE_METATYPE(CanvasPressConsumer)
Q_DECLARE_METATYPE(CanvasMoveConsumer)
Q_DECLARE_METATYPE(CanvasReleaseConsumer)

// Which consumer takes a canvas pointer event, and the wheel's step accumulation.
class TestCanvasInputRouting : public QObject
{
    Q_OBJECT

private slots:
    void press_data()
    {
        // "button" is the code of the button that changed, and "held" is the code of a button
        // already down, with 0 for none.
        QTest::addColumn<int>("button");
        QTest::addColumn<int>("held");
        QTest::addColumn<bool>("shift");
        QTest::addColumn<bool>("editMode");
        QTest::addColumn<bool>("iconMode");
        QTest::addColumn<bool>("placing");
        QTest::addColumn<bool>("fieldSet");
        QTest::addColumn<bool>("editablePath");
        QTest::addColumn<bool>("movingMode");
        QTest::addColumn<CanvasPressConsumer>("consumer");
        using C = CanvasPressConsumer;
        //                                   btn held shift edit icon place field path moving
        QTest::newRow("left draws") << 1 << 0 << false << false << false << false << false << false << false << C::Painter;
        // Code 0 stands for several buttons at once, so this press is ignored even though every
        // flag is clear.
        QTest::newRow("two buttons") << 0 << 0 << false << false << false << false << false << false << false << C::Ignored;
        // A right press while the left is already held (held 1) is ignored, although right alone
        // would pan.
        QTest::newRow("second while held") << 2 << 1 << false << false << false << false << false << false << false << C::Ignored;
        // The right button pans even with a field set; shift changes this only together with edit
        // mode, as the next three rows show.
        QTest::newRow("right pans") << 2 << 0 << false << false << false << false << true << false << false << C::Pan;
        QTest::newRow("right, edit mode, no shift") << 2 << 0 << false << true << false << false << true << false << false << C::Pan;
        QTest::newRow("right, edit mode, shift") << 2 << 0 << true << true << false << false << true << false << false << C::FieldEditor;
        QTest::newRow("right, shift, no edit mode") << 2 << 0 << true << false << false << false << true << false << false << C::Pan;
        // Moving-viewport mode turns the left press into a pan even with placing, field and path
        // all set, so it is checked ahead of them.
        QTest::newRow("left in moving mode") << 1 << 0 << false << false << false << true << true << true << true << C::Pan;
        // The middle button (3) still goes to the painter with moving mode set, so that mode does
        // not redirect it.
        QTest::newRow("middle ignores moving mode") << 3 << 0 << false << false << false << false << false << false << true << C::Painter;
        // Placing outranks both a set field and an editable path.
        QTest::newRow("placing") << 1 << 0 << false << false << false << true << true << true << false << C::Placing;
        // Without placing, a set field outranks an editable path.
        QTest::newRow("field set") << 1 << 0 << false << false << false << false << true << true << false << C::FieldEditor;
        // Icon mode sends the left press to the painter ahead of the field editor; the last row
        // shows the same ahead of the path editor.
        QTest::newRow("field set, icon mode") << 1 << 0 << false << false << true << false << true << true << false << C::Painter;
        QTest::newRow("editable path") << 1 << 0 << false << false << false << false << false << true << false << C::Editor;
        QTest::newRow("editable path, icon mode") << 1 << 0 << false << false << true << false << false << true << false << C::Painter;
    }
    void press()
    {
        QFETCH(int, button);
        QFETCH(int, held);
        CanvasPressInputs in;
        in.button = button;
        in.heldButton = held;
        QFETCH(bool, shift);
        in.shift = shift;
        QFETCH(bool, editMode);
        in.editMode = editMode;
        QFETCH(bool, iconMode);
        in.iconMode = iconMode;
        QFETCH(bool, placing);
        in.placing = placing;
        QFETCH(bool, fieldSet);
        in.fieldSet = fieldSet;
        QFETCH(bool, editablePath);
        in.editablePath = editablePath;
        QFETCH(bool, movingMode);
        in.movingViewportMode = movingMode;
        QFETCH(CanvasPressConsumer, consumer);
        QCOMPARE(route_canvas_press(in), consumer);
    }

    void move_data()
    {
        QTest::addColumn<bool>("placing");
        QTest::addColumn<bool>("panning");
        QTest::addColumn<bool>("drawing");
        QTest::addColumn<bool>("editablePath");
        QTest::addColumn<bool>("fieldSet");
        QTest::addColumn<bool>("iconMode");
        QTest::addColumn<bool>("inPainter");
        QTest::addColumn<CanvasMoveConsumer>("consumer");
        using C = CanvasMoveConsumer;
        //                                               place  pan   drawing path  field  icon  inPainter
        QTest::newRow("placing first") << true << true << false << true << true << false << true << C::Placing;
        // Panning comes next, ahead of both editors.
        QTest::newRow("panning") << false << true << false << true << true << false << true << C::Pan;
        // An editable path takes the move while no stroke is drawn, even with a field set.
        QTest::newRow("editor while not drawing") << false << false << false << true << true << false << true << C::Editor;
        // Once the tool is drawing, the path editor is passed over and the set field takes the
        // move.
        QTest::newRow("drawing passes the editor") << false << false << true << true << true << false << true << C::FieldEditor;
        QTest::newRow("field set") << false << false << false << false << true << false << true << C::FieldEditor;
        // In icon mode a stroke in progress stays with the painter despite the field.
        QTest::newRow("field set, icon stroke") << false << false << true << false << true << true << true << C::Painter;
        QTest::newRow("handed over") << false << false << true << false << false << false << true << C::Painter;
        // With the pointer outside the painter and nothing else active, only the widget sees the
        // move.
        QTest::newRow("hover before any press") << false << false << false << false << false << false << false << C::WidgetOnly;
        // Icon mode with a field set but no stroke and the pointer outside the painter: the field
        // editor gets no hover either.
        QTest::newRow("field set, icon mode hover") << false << false << false << false << true << true << false << C::WidgetOnly;
    }
    void move()
    {
        CanvasMoveInputs in;
        QFETCH(bool, placing);
        in.placing = placing;
        QFETCH(bool, panning);
        in.panning = panning;
        QFETCH(bool, drawing);
        in.toolDrawing = drawing;
        QFETCH(bool, editablePath);
        in.editablePath = editablePath;
        QFETCH(bool, fieldSet);
        in.fieldSet = fieldSet;
        QFETCH(bool, iconMode);
        in.iconMode = iconMode;
        QFETCH(bool, inPainter);
        in.pointerInPainter = inPainter;
        QFETCH(CanvasMoveConsumer, consumer);
        QCOMPARE(route_canvas_move(in), consumer);
    }

    void release_data()
    {
        QTest::addColumn<int>("button");
        QTest::addColumn<int>("held");
        QTest::addColumn<bool>("panning");
        QTest::addColumn<bool>("placing");
        QTest::addColumn<bool>("fieldSet");
        QTest::addColumn<bool>("editablePath");
        QTest::addColumn<bool>("iconMode");
        QTest::addColumn<CanvasReleaseConsumer>("consumer");
        using C = CanvasReleaseConsumer;
        // Releasing right (2) while left (1) is the held button is ignored, since only the held
        // button's release is routed.
        QTest::newRow("other button") << 2 << 1 << false << false << false << false << false << C::Ignored;
        // With nothing held (0) a left release has no owner.
        QTest::newRow("nothing held") << 1 << 0 << false << false << false << false << false << C::Ignored;
        // Panning outranks every other flag set in this row.
        QTest::newRow("pan ends") << 2 << 2 << true << true << true << true << false << C::Pan;
        QTest::newRow("placing") << 1 << 1 << false << true << true << true << false << C::Placing;
        // Without placing, a set field outranks an editable path, as on press.
        QTest::newRow("field editor") << 1 << 1 << false << false << true << true << false << C::FieldEditor;
        // Icon mode hands the release to the painter ahead of the field editor, and ahead of the
        // path editor two rows down.
        QTest::newRow("field set, icon mode") << 1 << 1 << false << false << true << true << true << C::Painter;
        QTest::newRow("editor") << 1 << 1 << false << false << false << true << false << C::Editor;
        QTest::newRow("editor in icon mode") << 1 << 1 << false << false << false << true << true << C::Painter;
        // A middle release with no mode active goes to the painter.
        QTest::newRow("painter") << 3 << 3 << false << false << false << false << false << C::Painter;
    }
    void release()
    {
        CanvasReleaseInputs in;
        QFETCH(int, button);
        in.button = button;
        QFETCH(int, held);
        in.heldButton = held;
        QFETCH(bool, panning);
        in.panning = panning;
        QFETCH(bool, placing);
        in.placing = placing;
        QFETCH(bool, fieldSet);
        in.fieldSet = fieldSet;
        QFETCH(bool, editablePath);
        in.editablePath = editablePath;
        QFETCH(bool, iconMode);
        in.iconMode = iconMode;
        QFETCH(CanvasReleaseConsumer, consumer);
        QCOMPARE(route_canvas_release(in), consumer);
    }

    // Only a single left, right or middle button gets a non-zero code; combinations, no button and
    // other buttons such as Back all give 0.
    void buttonCode()
    {
        QCOMPARE(canvas_button_code(Qt::LeftButton), 1);
        QCOMPARE(canvas_button_code(Qt::RightButton), 2);
        QCOMPARE(canvas_button_code(Qt::MiddleButton), 3);
        QCOMPARE(canvas_button_code(Qt::LeftButton | Qt::RightButton), 0);
        QCOMPARE(canvas_button_code(Qt::NoButton), 0);
        QCOMPARE(canvas_button_code(Qt::BackButton), 0);
    }

    // Deltas fed one after another; the zooms that come out ("" for none) and the sum left over.
    void wheel_data()
    {
        // Every delta in a row is fed with the same modifiers; "zooms" holds one expected step
        // count per delta (0 when Add reports no zoom), and "left" is the sum after the last
        // delta.
        QTest::addColumn<QList<int>>("deltas");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QList<int>>("zooms");
        QTest::addColumn<int>("left");
        // 40 + 40 + 40 reaches 120 on the third delta, giving one step and a sum of 0; the 360 row
        // gives 3, so one step is 120.
        QTest::newRow("three small steps") << QList<int>{40, 40, 40} << 0 << QList<int>{0, 0, 1} << 0;
        QTest::newRow("one big step") << QList<int>{360} << 0 << QList<int>{3} << 0;
        // -100 stays below a step; adding -40 makes -140, reported as int(steps) = -1, and the sum
        // ends at 0, so the extra -20 is not carried over.
        QTest::newRow("truncated toward zero") << QList<int>{-100, -40} << 0 << QList<int>{0, -1} << 0;
        // 100 is under one step: no zoom, and the 100 stays in the sum for later deltas.
        QTest::newRow("under a notch stays") << QList<int>{100} << 0 << QList<int>{0} << 100;
        // Under Control neither 120 nor 40 reports a zoom, and the sum left is 40, not 160.
        QTest::newRow("control resets") << QList<int>{120, 40} << int(Qt::ControlModifier) << QList<int>{0, 0} << 40;
        // Alt alone does not block zooming: 120 still gives one step.
        QTest::newRow("alt zooms") << QList<int>{120} << int(Qt::AltModifier) << QList<int>{1} << 0;
        // Shift together with Alt reports nothing for 240 and leaves the sum at 0.
        QTest::newRow("shift+alt resets") << QList<int>{240} << int(Qt::AltModifier | Qt::ShiftModifier)
                                          << QList<int>{0} << 0;
    }
    void wheel()
    {
        QFETCH(QList<int>, deltas);
        QFETCH(int, modifiers);
        QFETCH(QList<int>, zooms);
        QFETCH(int, left);
        WheelAccumulator acc;
        for (int i = 0; i < deltas.size(); ++i) {
            float steps = 0.0f;
            const bool zoom = acc.Add(deltas[i], Qt::KeyboardModifiers(modifiers), &steps);
            // steps is only compared when Add returns true; otherwise 0 is expected, whatever Add
            // wrote.
            QCOMPARE(zoom ? int(steps) : 0, zooms[i]);
        }
        // mSum is read directly, as the partial sum carried into the next Add.
        QCOMPARE(acc.mSum, left);
    }
};

QTEST_GUILESS_MAIN(TestCanvasInputRouting)
#include "test_canvas_input_routing.moc"
