/*
 * Drives the vector path editor through EditorHost and checks that each editing action undoes and
 * redoes exactly the state it recorded. Some actions come from simulated mouse input in an editor
 * mode and land on the host's action stack. Others are built directly, given before and after
 * snapshots through SaveStateBefore and SaveStateAfter, and pushed with AddAction. Further tests
 * check that undo and redo pause and resume the GUI once each, and that actions whose layer was
 * deleted or is not editable change nothing.
 */
#include "common/painter/actions/action_add_point.h"
#include "common/painter/actions/action_brush_stroke_editable.h"
#include "common/painter/actions/action_change_point_type.h"
#include "common/painter/actions/action_manipulate_bounding_box.h"
#include "common/painter/actions/action_move_points.h"
#include "common/painter/actions/action_remove_point.h"
#include "support/editor_host.h"

#include <QtTest>
#include <functional>

namespace
{
// Makes n points on the line y = 300, starting at x = 100 and spaced by step; line(5, 50) puts
// point 2 at x = 200, where the click tests aim.
std::vector<std::pair<float, float>> line(int n, float step)
{
    std::vector<std::pair<float, float>> points;
    for (int i = 0; i < n; ++i)
        points.emplace_back(100.0f + step * float(i), 300.0f);
    return points;
}

// Copies the x and y of each point, so paths can be compared before and after undo without the
// other point fields.
std::vector<std::pair<float, float>> positions(EditorPath* path)
{
    std::vector<std::pair<float, float>> out;
    for (EditorPathPoint const& p : path->mPoints)
        out.emplace_back(p.x, p.y);
    return out;
}
} // namespace

using Maker = std::function<std::unique_ptr<ActionVector>(EditorHost&)>;
// A QTest data column needs a registered metatype, so the std::function factory type is declared
// to Qt before deletedLayerIsLeftAlone_data uses it.
Q_DECLARE_METATYPE(Maker)

class TestVectorActions : public QObject
{
    Q_OBJECT
private slots:
    void oneDragKeepsOnlyMovedPoints()
    {
        EditorHost h;
        std::vector<int> snaps;
        for (int i = 0; i < 100; i += 10)
            snaps.push_back(i);
        // Sets 100 points 5 apart, with every tenth point (0, 10, …, 90) marked as a snap point.
        h.SetPoints(line(100, 5.0f), snaps);
        h.editor->SetMode(2);
        // x = 100 + 5·55 is point 55, so the drag grabs a point between snap points 50 and 60 and
        // moves it down by 10.
        h.Hover(100.0f + 5.0f * 55, 300);
        h.Press(100.0f + 5.0f * 55, 300);
        h.Move(100.0f + 5.0f * 55, 310);
        h.Release(100.0f + 5.0f * 55, 310);
        QCOMPARE(h.types.back(), int(ActionType::ACTION_MOVE_POINTS));
        auto const* move = static_cast<ActionMovePoints const*>(h.Stack().GetCurrentAction());
        int moved = 0;
        for (EditorPathPoint const& p : h.Path()->mPoints)
            moved += p.y != 300.0f ? 1 : 0;
        // The recorded moves match the points whose y changed, one for one, and each lies strictly
        // between indices 50 and 60. So the drag reaches no further than the neighbouring snap
        // points, and points that stayed put are not stored.
        QCOMPARE(int(move->GetMoves().size()), moved);
        QVERIFY(moved > 1 && moved < 10);
        for (auto const& m : move->GetMoves())
            QVERIFY(m.index > 50 && m.index < 60);
        h.Stack().Undo();
        QCOMPARE(positions(h.Path()), line(100, 5.0f));
        h.Stack().Redo();
        QCOMPARE(h.Path()->mPoints[55].y, 310.0f);
    }

    void removeUndoRestoresIndexAndFields()
    {
        EditorHost h;
        h.SetPoints(line(4, 50.0f));
        // Point 2 gets a value in every field besides its position, so undo must restore the whole
        // point, not only x and y.
        EditorPathPoint& p = h.Path()->mPoints[2];
        p.pressure = 0.8f;
        p.angle = 33.0f;
        p.cornerAngle = 44.0f;
        p.isHelper = true;
        p.mbut = 2;
        p.type = 5;
        const EditorPathPoint saved = p;
        // In mode 4 a click at x = 200 removes point 2, leaving three points.
        h.editor->SetMode(4);
        h.Click(200, 300);
        QCOMPARE(h.Path()->mPoints.size(), size_t(3));
        h.Stack().Undo();
        QCOMPARE(h.Path()->mPoints.size(), size_t(4));
        EditorPathPoint const& back = h.Path()->mPoints[2];
        QCOMPARE(back.x, saved.x);
        QCOMPARE(back.pressure, saved.pressure);
        QCOMPARE(back.angle, saved.angle);
        QCOMPARE(back.cornerAngle, saved.cornerAngle);
        QCOMPARE(back.isHelper, saved.isHelper);
        QCOMPARE(back.mbut, saved.mbut);
        QCOMPARE(back.type, saved.type);
        h.Stack().Redo();
        QCOMPARE(h.Path()->mPoints.size(), size_t(3));
    }

    void boxUndoAndRedo()
    {
        EditorHost h;
        h.SetPoints(line(5, 50.0f));
        StringVec& strands = *h.Path()->mpFirstFrameString;
        for (int i = 0; i < StringVec::SLOTS; ++i) {
            strands.x[i] = 150.0f + float(i % 3);
            strands.y[i] = 280.0f;
        }
        BoundingBoxEditor* box = h.layer->GetPathBoxEditor();
        box->UpdateFromObject();
        auto action = std::make_unique<ActionManipulateBoundingBox>(h.editor.get(), h.view.viewport.get(), h.layer,
                                                                    h.layer->GetId());
        // The before state is saved while the box still has the fields UpdateFromObject gave it;
        // the checks after undo expect flip 1, angle 0 and scales of 1 from this state.
        action->SaveStateBefore(0);
        const auto pointsBefore = positions(h.Path());
        const auto handlesBefore = box->mHandles;
        const StringVec strandsBefore = strands;
        // What a mirroring, turning drag leaves behind.
        h.Path()->Translate(-20.0f, 15.0f);
        box->UpdateFromObject();
        box->mFlipSign = -1;
        box->mAngle = 0.75f;
        box->mAreaScale = 2.0f;
        box->mScaleX = -1.5f;
        box->mScaleY = 3.0f;
        const auto pointsAfter = positions(h.Path());
        const auto handlesAfter = box->mHandles;
        const StringVec strandsAfter = strands;
        // Saved only after the box fields are set by hand, so the after state holds the mirrored,
        // turned and scaled box as well as the moved points.
        action->SaveStateAfter(0);
        h.Stack().AddAction(std::move(action));

        h.Stack().Undo();
        QCOMPARE(positions(h.Path()), pointsBefore);
        QVERIFY(*h.Path()->mpFirstFrameString == strandsBefore);
        QCOMPARE(box->mHandles.size(), handlesBefore.size());
        for (size_t i = 0; i < handlesBefore.size(); ++i)
            QCOMPARE(box->mHandles[i].x, handlesBefore[i].x);
        QCOMPARE(box->mFlipSign, 1);
        QCOMPARE(box->mAngle, 0.0f);
        QCOMPARE(box->mAreaScale, 1.0f);
        QCOMPARE(box->mScaleX, 1.0f);
        QCOMPARE(box->mScaleY, 1.0f);

        h.Stack().Redo();
        QCOMPARE(positions(h.Path()), pointsAfter);
        QVERIFY(*h.Path()->mpFirstFrameString == strandsAfter);
        for (size_t i = 0; i < handlesAfter.size(); ++i)
            QCOMPARE(box->mHandles[i].y, handlesAfter[i].y);
        QCOMPARE(box->mFlipSign, -1);
        QCOMPARE(box->mAngle, 0.75f);
        QCOMPARE(box->mAreaScale, 2.0f);
        QCOMPARE(box->mScaleX, -1.5f);
        QCOMPARE(box->mScaleY, 3.0f);
    }

    void firstStrokeUndoEmptiesThePath()
    {
        EditorHost h;
        auto action = std::make_unique<ActionBrushStrokeEditable>(h.editor.get(), h.layer->GetId(), h.layers.get());
        // The before state is taken from the still empty path, which is why undoing this first
        // stroke leaves no points.
        action->SaveStateBefore(h.Path());
        h.SetPoints(line(6, 20.0f));
        action->SaveStateAfter(h.Path());
        h.Stack().AddAction(std::move(action));
        // A mode other than 0 is set first, so the check below shows that undo resets the mode.
        h.editor->SetMode(3);
        h.Stack().Undo();
        QVERIFY(h.Path()->mPoints.empty());
        QCOMPARE(h.editor->GetMode(), 0);
        QCOMPARE(int(h.painter.mTools.GetCurrentToolId()), int(ToolId::STRAND_BRUSH));
        h.Stack().Redo();
        QCOMPARE(h.Path()->mPoints.size(), size_t(6));
        // Redo binds the layer's box editor to the restored path again.
        QVERIFY(h.layer->GetPathBoxEditor()->mpObject == h.Path());
    }

    void pointTypeAlternates()
    {
        EditorHost h;
        h.SetPoints(line(5, 50.0f));
        h.editor->SetMode(2);
        h.Click(200, 300);
        QVERIFY(h.Path()->mPoints[2].isSnap);
        h.Stack().Undo();
        QVERIFY(!h.Path()->mPoints[2].isSnap);
        h.Stack().Redo();
        QVERIFY(h.Path()->mPoints[2].isSnap);
        // A second undo after redo flips the same point back, so the change can be repeated.
        h.Stack().Undo();
        QVERIFY(!h.Path()->mPoints[2].isSnap);
    }

    // Undo and redo run in the painter thread while the GUI thread draws and edits the path.
    void undoAndRedoHoldTheGuiPaused()
    {
        EditorHost h;
        h.SetPoints(line(5, 50.0f));
        h.editor->SetMode(2);
        h.Click(200, 300);
        h.Stack().Undo();
        // Each Undo and each Redo adds one pause and one matching resume.
        QCOMPARE(h.painter.mGuiPauses.load(), 1);
        QCOMPARE(h.painter.mGuiResumes.load(), 1);
        h.Stack().Redo();
        QCOMPARE(h.painter.mGuiPauses.load(), 2);
        QCOMPARE(h.painter.mGuiResumes.load(), 2);
    }

    // Each row builds one kind of ActionVector on the host's layer, at point index 1 where an
    // index is taken, with some recorded state, before the layer is removed.
    void deletedLayerIsLeftAlone_data()
    {
        QTest::addColumn<Maker>("make");
        QTest::newRow("add point") << Maker([](EditorHost& h) -> std::unique_ptr<ActionVector> {
            return std::make_unique<ActionAddPoint>(h.editor.get(), h.Path(), h.layer->GetId(), EditorPathPoint(), 1);
        });
        QTest::newRow("remove point") << Maker([](EditorHost& h) -> std::unique_ptr<ActionVector> {
            return std::make_unique<ActionRemovePoint>(h.editor.get(), h.Path(), EditorPathPoint(), 1,
                                                       h.layer->GetId());
        });
        QTest::newRow("point type") << Maker([](EditorHost& h) -> std::unique_ptr<ActionVector> {
            return std::make_unique<ActionChangePointType>(h.editor.get(), h.Path(), 1, h.layer->GetId());
        });
        QTest::newRow("move points") << Maker([](EditorHost& h) -> std::unique_ptr<ActionVector> {
            auto a = std::make_unique<ActionMovePoints>(h.Path(), h.editor.get(), h.layer->GetId());
            a->SaveStateBefore();
            h.Path()->MovePoint(1, Coord2d<float>(3.0f, 4.0f));
            a->SaveStateAfter();
            return a;
        });
        QTest::newRow("box") << Maker([](EditorHost& h) -> std::unique_ptr<ActionVector> {
            auto a = std::make_unique<ActionManipulateBoundingBox>(h.editor.get(), h.view.viewport.get(), h.layer,
                                                                   h.layer->GetId());
            a->SaveStateBefore(0);
            h.Path()->Translate(3.0f, 4.0f);
            a->SaveStateAfter(0);
            return a;
        });
        QTest::newRow("stroke") << Maker([](EditorHost& h) -> std::unique_ptr<ActionVector> {
            auto a = std::make_unique<ActionBrushStrokeEditable>(h.editor.get(), h.layer->GetId(), h.layers.get());
            a->SaveStateBefore(h.Path());
            a->SaveStateAfter(h.Path());
            return a;
        });
    }
    void deletedLayerIsLeftAlone()
    {
        QFETCH(Maker, make);
        EditorHost h;
        h.SetPoints(line(5, 50.0f));
        std::unique_ptr<ActionVector> action = make(h);
        const int id = h.layer->GetId();
        // The layer leaves the layer list and is deleted, and the editor drops its edited path, so
        // the action's layer id no longer finds anything.
        h.layers->RemoveLayerById(id);
        delete h.layer;
        h.layer = nullptr;
        h.editor->SetEditedPath(nullptr, nullptr, nullptr);
        // Mode 1 serves as a marker: the checks below show that Undo and Redo neither change the
        // mode, nor repaint the stroke, nor bring the layer back.
        h.editor->SetMode(1);
        action->Undo();
        action->Redo();
        QCOMPARE(h.editor->GetMode(), 1);
        QCOMPARE(h.painter.Calls("RepaintEditorVelkStroke"), 0);
        QVERIFY(h.layers->GetLayerById(id) == nullptr);
    }

    // An editable layer's id now naming a bitmap layer: nothing is changed either.
    void layerNotEditableIsLeftAlone()
    {
        EditorHost h;
        h.SetPoints(line(5, 50.0f));
        auto action = std::make_unique<ActionChangePointType>(h.editor.get(), h.Path(), 1, 1000);
        action->Undo();
        // If it were applied, undo would flip point 1 to a snap point, as pointTypeAlternates
        // shows; it stays a plain point.
        QVERIFY(!h.Path()->mPoints[1].isSnap);
    }
};

QTEST_MAIN(TestVectorActions)
#include "test_vector_actions.moc"
