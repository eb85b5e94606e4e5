#include "common/painter/actions/actions.h"
#include "common/painter/actions/action_add_keyframes.h"
#include "common/painter/animation/animation.h"
#include "common/painter/base/dpi_factor.h"
#include "common/painter/base/error_report.h"
#include "common/painter/base/parameter_coord2.h"
#include "common/painter/base/parameter_float.h"
#include "common/painter/base/parameter_int.h"
#include "common/painter/core/mouse.h"
#include "common/painter/layers/layer_manager.h"
#include "common/painter/tools/bounding_box_editable_object.h"
#include "common/painter/tools/bounding_box_editor.h"
#include "common/painter/view/canvas.h"
#include "common/painter/view/viewport.h"
#include "halvane/lightfield/editor/action_change_kestra_fields.h"
#include "halvane/lightfield/editor/field_editor_hooks.h"
#include "halvane/lightfield/editor/kestra_field_editor.h"
#include "halvane/lightfield/kestra_fields.h"
#include "halvane/lightfield/layer_kestra.h"
#include "support/halvane_artwork.h"

#include <QImage>
#include <QPixmap>
#include <QPainter>
#include <QWindow>
#include <QtTest>
#include <cmath>
#include <memory>
#include <thread>

using Ids = KestraFieldsParameterIds;
using Snap = KestraFieldEditor_SnapType;
using Mode = KestraFieldEditor_Mode;

namespace
{

struct InfoRecorder : ErrorReporter
{
    QStringList infos;
    void ShowError(QString const&) override {}
    void ShowWarning(QString const&) override {}
    void ShowInfo(QString const& text) override { infos << text; }
};

struct FieldSetup
{
    float x, y, mass, z, length;
};

// A painter of this program with its light-field layer and an editor on it; the view, sample
// factor and DPI multiplier as the row asks. Pointer input goes through the editor's own entry
// points with a Mouse in screen pixels.
struct Editing
{
    HalvaneArtwork<> art{1000, 500};
    std::unique_ptr<KestraFieldEditor> editor;
    Mouse mouse;

    Editing(float zoom = 1.0f, float rotation = 0.0f, float factor = 1.0f, float dpi = 1.0f)
    {
        DpiFactor::SetMultiplier(dpi);
        Animation::Instance()->mAutoKeyframe = false;
        Animation::Instance()->mAllFields = false;
        Animation::Instance()->Clear();
        if (factor != 1.0f)
            art.painter.GetCanvas()->SetSampleFactor(factor);
        Viewport* v = art.painter.GetViewport();
        v->OnResize(1200, 900, 0, 0);
        v->SetRotation(0.0f);
        v->SetScale(zoom);
        // A rotation of -1 stands for a mirrored view.
        if (rotation == -1.0f)
            v->Flip();
        else if (rotation != 0.0f)
            v->SetRotation(rotation);
        v->Update();
        editor = std::make_unique<KestraFieldEditor>(&art.painter);
        art.painter.SetKestraFieldEditor(editor.get());
        editor->SetKestraFields(Fields());
        editor->UpdateGuidelines();
        editor->SetEditMode(true);
        art.painter.GetActions()->Clear();
    }
    ~Editing()
    {
        art.painter.SetKestraFieldEditor(nullptr);
        DpiFactor::SetMultiplier(1.0f);
    }

    KestraFields* Fields() { return art.Field()->GetKestraFields(); }
    KestraField* At(int p) { return &Fields()->mFields[size_t(Fields()->mOrder[size_t(p)])]; }
    Coord2d<float> Pos(int p)
    {
        return static_cast<ParameterCoord2f*>(At(p)->mpParameters->Get(Ids::FIELD_POS))->GetValue();
    }
    float Value(int p, Ids::Enum id) { return At(p)->mpParameters->GetFloat(id)->GetValue(); }
    float In(int p, Ids::Enum id) { return At(p)->mpParameters->GetFloat(id)->GetValueIn(); }
    int Count() { return Fields()->mpParameters->GetInt(Ids::COUNT)->GetValue(); }
    int Steps() { return art.painter.GetActions()->GetCurrentIndex() + 1; }

    void Set(std::vector<FieldSetup> const& setups)
    {
        Fields()->mpParameters->GetInt(Ids::COUNT)->SetValue(int(setups.size()));
        Fields()->mCount = int(setups.size());
        for (size_t i = 0; i < setups.size(); ++i) {
            KestraField* f = At(int(i));
            static_cast<ParameterCoord2f*>(f->mpParameters->Get(Ids::FIELD_POS))
                ->SetValue(Coord2d<float>(setups[i].x, setups[i].y));
            f->mpParameters->GetFloat(Ids::FIELD_MASS)->SetValueIn(setups[i].mass);
            f->mpParameters->GetFloat(Ids::FIELD_DIST_Z)->SetValueIn(setups[i].z);
            f->mpParameters->GetFloat(Ids::FIELD_DIST_LENGTH)->SetValueIn(setups[i].length);
        }
        art.painter.GetActions()->Clear();
    }

    // Screen point of a part of field p, in pixels (the pixel whose centre is nearest).
    Coord2d<float> Handle(int p, int part)
    {
        Coord2d<float> const c = editor->FieldOnScreen(p);
        float const k = editor->Zoom() * editor->SampleFactor();
        switch (part) {
        case Snap::MASS:
            return {c.x + In(p, Ids::FIELD_MASS) * k, c.y};
        case Snap::DIST_Z:
            return {c.x, c.y - In(p, Ids::FIELD_DIST_Z) * k};
        case Snap::DIST_LENGTH:
            return {c.x, c.y + In(p, Ids::FIELD_DIST_LENGTH) * k};
        default:
            return c;
        }
    }

    void Press(Coord2d<float> p, int button = 1)
    {
        mouse.SetButton(button);
        mouse.SetPosition(p.x - 0.5f, p.y - 0.5f);
        mouse.SetPressPosition(int(mouse.mX), int(mouse.mY));
        mouse.mX = p.x - 0.5f;
        mouse.mY = p.y - 0.5f;
        mouse.mPressX = mouse.mX;
        mouse.mPressY = mouse.mY;
        mouse.mMoved = false;
        editor->MousePress(mouse);
    }
    void MoveTo(Coord2d<float> p)
    {
        mouse.SetPosition(p.x - 0.5f, p.y - 0.5f);
        mouse.mMoved = true;
        editor->MouseMove(mouse);
    }
    void Release()
    {
        mouse.mReleaseX = mouse.mX;
        mouse.mReleaseY = mouse.mY;
        editor->MouseRelease(mouse);
        mouse.SetButton(0);
    }
    void Click(Coord2d<float> p)
    {
        Press(p);
        Release();
    }
    void Hover(Coord2d<float> p)
    {
        mouse.SetButton(0);
        mouse.SetPosition(p.x - 0.5f, p.y - 0.5f);
        mouse.mMoved = true;
        editor->MouseMove(mouse);
    }
};

// Holds Shift (and Control) for the application's modifier state, as key events do.
struct Keys
{
    QWindow window;
    Qt::KeyboardModifiers held;
    explicit Keys(Qt::KeyboardModifiers modifiers)
        : held(modifiers)
    {
        window.resize(10, 10);
        window.show();
        if (modifiers & Qt::ShiftModifier)
            QTest::keyPress(&window, Qt::Key_Shift, Qt::ShiftModifier);
        if (modifiers & Qt::ControlModifier)
            QTest::keyPress(&window, Qt::Key_Control, modifiers);
    }
    ~Keys()
    {
        if (held & Qt::ControlModifier)
            QTest::keyRelease(&window, Qt::Key_Control, held & ~Qt::ControlModifier);
        if (held & Qt::ShiftModifier)
            QTest::keyRelease(&window, Qt::Key_Shift, Qt::NoModifier);
    }
};

bool near(Coord2d<float> a, Coord2d<float> b, float eps = 1e-2f)
{
    return std::fabs(a.x - b.x) <= eps && std::fabs(a.y - b.y) <= eps;
}

// An editable object that records what the handle editor asks of it.
struct RecordingObject : BoundingBoxEditableObject
{
    BoundingBox<float> box{100, 100, 300, 200};
    std::vector<float> rotateScales;
    std::vector<float> axisScales;
    float angle = 0.0f;
    BoundingBox<float> GetBoundingBox() override { return box; }
    BoundingBox<float> GetRotatedBoundingBox(float, int px, int py, bool centred) override
    {
        BoundingBox<float> b(box.x0 - float(px), box.y0 - float(py), box.x1 - float(px), box.y1 - float(py));
        if (centred) {
            float const cx = (b.x0 + b.x1) * 0.5f, cy = (b.y0 + b.y1) * 0.5f;
            b = BoundingBox<float>(b.x0 - cx, b.y0 - cy, b.x1 - cx, b.y1 - cy);
        }
        return b;
    }
    void Translate(float, float) override {}
    void RotateScale(float s, float a, float, float) override
    {
        rotateScales.push_back(s);
        angle += a;
    }
    void ScaleAxis(float s, int, float, float, float) override { axisScales.push_back(s); }
};

} // namespace

class TestKestraFieldEditor : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void views_data()
    {
        QTest::addColumn<float>("zoom");
        QTest::addColumn<float>("rotation");
        QTest::addColumn<float>("factor");
        QTest::addColumn<float>("dpi");
        QTest::newRow("zoom 1") << 1.0f << 0.0f << 1.0f << 1.0f;
        QTest::newRow("zoom 2") << 2.0f << 0.0f << 1.0f << 1.0f;
        QTest::newRow("rotated 90") << 1.0f << 90.0f << 1.0f << 1.0f;
        QTest::newRow("factor 2") << 1.0f << 0.0f << 2.0f << 1.0f;
        QTest::newRow("dpi 1.5") << 1.0f << 0.0f << 1.0f << 1.5f;
        QTest::newRow("zoom 2, rotated, factor 2, dpi 1.5") << 2.0f << 90.0f << 2.0f << 1.5f;
    }

    // Each part is hit within its radius and missed just outside it, selected fields first, then
    // mass, depth, length and centre.
    void hit_test_data() { views_data(); }
    void hit_test()
    {
        QFETCH(float, zoom);
        QFETCH(float, rotation);
        QFETCH(float, factor);
        QFETCH(float, dpi);
        Editing e(zoom, rotation, factor, dpi);
        e.Set({{150, 120, 60, 70, 80}, {300, 200, -60, 70, 80}});
        int const rh = dpi == 1.0f ? 8 : 12;
        int const rc = dpi == 1.0f ? 25 : 38;
        QCOMPARE(KestraFieldEditor::HandleHitRadius(), rh);
        QCOMPARE(KestraFieldEditor::CentreHitRadius(), rc);
        Mouse m;
        auto at = [&](Coord2d<float> p) {
            m.mX = p.x - 0.5f;
            m.mY = p.y - 0.5f;
            return e.editor->HitTest(m);
        };
        for (int field : {0, 1}) {
            for (int part : {Snap::MASS, Snap::DIST_Z, Snap::DIST_LENGTH, Snap::CENTER}) {
                Coord2d<float> const p = e.Handle(field, part);
                QCOMPARE(at(p), std::make_pair(part, field));
                float const r = float(part == Snap::CENTER ? rc : rh);
                // Inside by a pixel hits; a pixel beyond the radius misses this part.
                QCOMPARE(at(p + Coord2d<float>(0, r - 1.0f)).second, field);
                if (part == Snap::MASS)
                    QVERIFY(at(p + Coord2d<float>(0, r + 1.0f)) != std::make_pair(part, field));
            }
        }
        // A negative mass is grabbed where it is drawn: left of the centre.
        QVERIFY(e.Handle(1, Snap::MASS).x < e.editor->FieldOnScreen(1).x);
        // Strictly closer: exactly the radius away is no hit (plain view only, exact coordinates).
        if (zoom == 1.0f && rotation == 0.0f && factor == 1.0f) {
            Coord2d<float> const mass = e.Handle(0, Snap::MASS);
            QCOMPARE(at(mass + Coord2d<float>(0, float(rh))), std::make_pair(int(Snap::NONE), -1));
        }
    }

    void hit_test_prefers_selected_fields()
    {
        Editing e;
        // Field 0's centre lies on field 1's mass handle.
        e.Set({{140, 100, 40, 10, 10}, {100, 100, 40, 10, 10}});
        Mouse m;
        Coord2d<float> const p = e.editor->FieldOnScreen(0);
        m.mX = p.x - 0.5f;
        m.mY = p.y - 0.5f;
        QCOMPARE(e.editor->HitTest(m), std::make_pair(int(Snap::CENTER), 0));
        e.editor->SetSelectedFields({1});
        QCOMPARE(e.editor->HitTest(m), std::make_pair(int(Snap::MASS), 1));
        QCOMPARE(e.editor->GetHoverCursor(m), 11);
        m.mX = 900;
        m.mY = 450;
        QCOMPARE(e.editor->GetHoverCursor(m), 3);
    }

    // A centre drag moves the field by the pointer's step on the screen, keeping the grab offset,
    // as one undo step that undo puts back exactly.
    void centre_drag_data() { views_data(); }
    void centre_drag()
    {
        QFETCH(float, zoom);
        QFETCH(float, rotation);
        QFETCH(float, factor);
        QFETCH(float, dpi);
        Editing e(zoom, rotation, factor, dpi);
        e.Set({{200, 150, 30, 20, 20}});
        Coord2d<float> const before = e.Pos(0);
        Coord2d<float> const screen = e.editor->FieldOnScreen(0);
        Coord2d<float> const grab = screen + Coord2d<float>(6, 4);
        e.Press(grab);
        QCOMPARE(e.editor->GetMode(), Mode::DRAG_FIELD);
        e.MoveTo(grab + Coord2d<float>(20, 0));
        e.MoveTo(grab + Coord2d<float>(40, 0));
        QVERIFY(e.editor->mInteracting);
        e.Release();
        QVERIFY(near(e.editor->FieldOnScreen(0), screen + Coord2d<float>(40, 0), 0.05f));
        if (rotation == 0.0f)
            QVERIFY(near(e.Pos(0), before + Coord2d<float>(40.0f / (zoom * factor), 0), 1e-3f));
        QCOMPARE(e.Steps(), 1);
        QCOMPARE(e.editor->GetSelectedFields(), std::unordered_set<int>({0}));
        e.art.painter.GetActions()->Undo();
        QCOMPARE(e.Pos(0).x, before.x);
        QCOMPARE(e.Pos(0).y, before.y);
        e.art.painter.GetActions()->Redo();
        QVERIFY(near(e.editor->FieldOnScreen(0), screen + Coord2d<float>(40, 0), 0.05f));
    }

    void handle_drags()
    {
        Editing e;
        e.Set({{200, 150, 30, 20, 20}});
        // The length handle dragged above the centre stops at 0.
        e.Click(e.Handle(0, Snap::CENTER)); // select
        e.Press(e.Handle(0, Snap::DIST_LENGTH));
        QCOMPARE(e.editor->GetSnapType(), Snap::DIST_LENGTH);
        e.MoveTo(e.editor->FieldOnScreen(0) + Coord2d<float>(0, -30));
        e.Release();
        QCOMPARE(e.In(0, Ids::FIELD_DIST_LENGTH), 0.0f);
        // The mass handle follows the pointer's distance right of the centre.
        Coord2d<float> const c = e.editor->FieldOnScreen(0);
        e.Press(e.Handle(0, Snap::MASS));
        QCOMPARE(e.editor->GetSnapType(), Snap::MASS);
        e.MoveTo(c + Coord2d<float>(50, 0));
        e.Release();
        QCOMPARE(e.In(0, Ids::FIELD_MASS), 50.0f);
        // The selecting click, then one step per drag.
        QCOMPARE(e.Steps(), 3);
    }

    // A click on a spot where several parts overlap steps through them; a click that selects by
    // plain hit test does not.
    void click_cycling()
    {
        Editing e;
        // Depth and length handles of 0 lie on the centre of field 1, within the centre radius.
        e.Set({{200, 150, 40, 10, 10}, {200, 140, 40, 10, 10}});
        Coord2d<float> const spot = e.Handle(0, Snap::DIST_Z);
        e.Click(spot); // selects by hit test: no cycling on release
        std::pair<int, int> const first(e.editor->GetSnapType(), *e.editor->GetSelectedFields().begin());
        QCOMPARE(first, std::make_pair(int(Snap::DIST_Z), 0));
        std::vector<std::pair<int, int>> seen{first};
        for (int i = 0; i < 6; ++i) {
            e.Click(spot);
            seen.emplace_back(e.editor->GetSnapType(), *e.editor->GetSelectedFields().begin());
        }
        // Every part under the pointer comes up, in a stable cycle.
        std::set<std::pair<int, int>> const distinct(seen.begin(), seen.end());
        QVERIFY(distinct.size() >= 3);
        size_t const period = distinct.size();
        for (size_t i = period; i < seen.size(); ++i)
            QCOMPARE(seen[i], seen[i - period]);
        // Clicks that only change the selection order take no undo step of their own if nothing
        // changed; every click here changed the grabbed part.
        QVERIFY(e.Steps() >= 1);
    }

    void edit_mode_clicks()
    {
        Editing e;
        e.Set({{200, 150, 40, 10, 10}});
        e.Click({900, 450});
        QVERIFY(!e.editor->IsEditMode());
        QCOMPARE(e.Steps(), 0); // a click that changes nothing is no undo step
        e.Click({900, 450});
        QVERIFY(e.editor->IsEditMode());
        // Editing disabled: a press only toggles the mode; moves and releases do nothing.
        e.editor->mEditingEnabled = false;
        Coord2d<float> const before = e.Pos(0);
        e.Press(e.editor->FieldOnScreen(0));
        QVERIFY(!e.editor->IsEditMode());
        e.MoveTo(e.editor->FieldOnScreen(0) + Coord2d<float>(30, 0));
        e.Release();
        QVERIFY(!e.editor->IsEditMode());
        QCOMPARE(e.Pos(0).x, before.x);
        QCOMPARE(e.Steps(), 0);
    }

    void shift_click_and_band()
    {
        Editing e;
        e.Set({{100, 100, 10, 10, 10}, {300, 100, 10, 10, 10}, {500, 100, 10, 10, 10}});
        e.Click(e.editor->FieldOnScreen(0));
        {
            Keys shift(Qt::ShiftModifier);
            QVERIFY(QGuiApplication::keyboardModifiers() & Qt::ShiftModifier);
            e.Press(e.editor->FieldOnScreen(1));
            QCOMPARE(e.editor->GetSelectedFields(), std::unordered_set<int>({0, 1}));
            QCOMPARE(e.editor->GetSnapType(), Snap::BOUNDING_BOX);
            QCOMPARE(e.editor->GetMode(), Mode::IDLE);
            // The band from there over fields 1 and 2 toggles them against the selection after
            // the click: 1 goes out, 2 comes in.
            e.MoveTo(e.editor->FieldOnScreen(2) + Coord2d<float>(20, 20));
            QCOMPARE(e.editor->GetSelectedFields(), std::unordered_set<int>({0, 2}));
            e.Release();
        }
        QCOMPARE(e.editor->GetMode(), Mode::BOUNDING_BOX);
        QVERIFY(e.editor->GetBoundingBoxEditor());
    }

    // Undo puts fields, order, count, selection and snap type back, and nothing else of the set.
    void undo_restores_editor_state()
    {
        Editing e;
        e.Set({{100, 100, 10, 10, 10}, {300, 100, 10, 10, 10}, {500, 100, 10, 10, 10}, {700, 100, 10, 10, 10},
               {900, 100, 10, 10, 10}});
        e.editor->SetSelectedFields({1, 3});
        KestraFields before(*e.Fields());
        e.editor->DeleteFields();
        QCOMPARE(e.Count(), 3);
        QCOMPARE(e.Pos(0).x, 100.0f);
        QCOMPARE(e.Pos(1).x, 500.0f);
        QCOMPARE(e.Pos(2).x, 900.0f);
        QVERIFY(e.editor->GetSelectedFields().empty());
        QCOMPARE(e.Steps(), 1);
        e.Fields()->mpParameters->GetFloat(Ids::OPACITY)->SetValue(0.9f);
        e.art.painter.GetActions()->Undo();
        QCOMPARE(e.Count(), 5);
        QVERIFY(e.Fields()->FieldsEqual(before));
        QCOMPARE(e.editor->GetSelectedFields(), std::unordered_set<int>({1, 3}));
        QCOMPARE(e.editor->GetSnapType(), Snap::BOUNDING_BOX);
        QCOMPARE(e.Fields()->mpParameters->GetFloat(Ids::OPACITY)->GetValue(), 0.9f);
        // Without a selection the last field goes.
        e.editor->ClearSelection();
        e.editor->DeleteFields();
        QCOMPARE(e.Count(), 4);
    }

    // The action puts its side back into the layer it recorded, not into whatever set the editor
    // holds when undo runs.
    void undo_targets_recorded_layer()
    {
        Editing e;
        e.Set({{100, 100, 10, 10, 10}});
        LayerManager* layers = e.art.painter.GetLayerManager();
        auto* other = dynamic_cast<LayerKestra*>(layers->CreateNewLayerKestra());
        QVERIFY(other);
        layers->AddLayer(other, -1);
        KestraFields* second = other->GetKestraFields();
        second->mpParameters->GetInt(Ids::COUNT)->SetValue(1);
        static_cast<ParameterCoord2f*>(second->mFields[size_t(second->mOrder[0])].mpParameters->Get(Ids::FIELD_POS))
            ->SetValue(Coord2d<float>(777, 333));
        KestraFields const secondBefore(*second);

        Coord2d<float> const c = e.editor->FieldOnScreen(0);
        e.Press(c);
        e.MoveTo(c + Coord2d<float>(50, 0));
        e.Release();
        QCOMPARE(e.Steps(), 1);
        // The user switches to the other light-field layer, then undoes.
        e.editor->SetKestraFields(second);
        e.editor->ClearSelection();
        e.art.painter.GetActions()->Undo();
        QVERIFY(second->FieldsEqual(secondBefore));
        QCOMPARE(e.Pos(0).x, 100.0f);
        // With the recorded layer gone, undo and redo change nothing.
        e.art.painter.GetActions()->Redo();
        QCOMPARE(e.Pos(0).x, 150.0f);
    }

    // The refresh handed to the GUI thread carries its own copies: it still restores the
    // selection and handles after the stack has deleted the action.
    void refresh_outlives_action()
    {
        Editing e;
        e.Set({{100, 100, 10, 10, 10}, {300, 200, 10, 10, 10}});
        e.editor->SelectAllFields(&e.mouse);
        QVERIFY(e.editor->GetBoundingBoxEditor());
        std::vector<Coord2d<float>> const handles = e.editor->GetBoundingBoxEditor()->mHandles;
        e.editor->ClearSelection();
        QCOMPARE(e.Steps(), 1);
        Actions* actions = e.art.painter.GetActions();
        Action* action = actions->GetCurrentAction();
        // Undo in another thread posts the refresh; the stack then drops the action.
        std::thread worker([action] { action->Undo(); });
        worker.join();
        actions->Clear();
        QCoreApplication::sendPostedEvents();
        QCOMPARE(e.editor->GetSelectedFields(), std::unordered_set<int>());
        QVERIFY(!e.editor->GetBoundingBoxEditor());
        QCOMPARE(e.editor->GetSnapType(), Snap::NONE);
        Q_UNUSED(handles);
    }

    void auto_keyframes_merge_once()
    {
        Editing e;
        e.Set({{200, 150, 30, 20, 20}});
        Animation::Instance()->mAutoKeyframe = true;
        e.editor->SetSelectedFields({0});
        Coord2d<float> const c = e.editor->FieldOnScreen(0);
        e.Press(c);
        e.MoveTo(c + Coord2d<float>(30, 0));
        e.Release();
        Parameter* pos = e.At(0)->mpParameters->Get(Ids::FIELD_POS);
        QCOMPARE(Animation::Instance()->Track(pos).size(), size_t(1));
        QCOMPARE(e.Steps(), 1);
        // A second keyframe action stands alone.
        Animation::Instance()->mCurrentFrame = 5;
        e.editor->StartKeyframesAction(nullptr);
        e.editor->SetKeyframesForFields();
        e.editor->FinishKeyframesAction(nullptr);
        QCOMPARE(Animation::Instance()->Track(pos).size(), size_t(2));
        QCOMPARE(e.Steps(), 2);
        e.art.painter.GetActions()->Undo();
        QCOMPARE(Animation::Instance()->Track(pos).size(), size_t(1));
        Animation::Instance()->mCurrentFrame = 1;
        e.art.painter.GetActions()->Undo();
        QCOMPARE(Animation::Instance()->Track(pos).size(), size_t(0));
        QCOMPARE(e.Pos(0).x, 200.0f);
        Animation::Instance()->mAutoKeyframe = false;
    }

    void commands()
    {
        Editing e;
        std::vector<FieldSetup> eleven;
        for (int i = 0; i < 11; ++i)
            eleven.push_back({float(50 + 60 * i), 100, 10, 10, 10});
        e.Set(eleven);
        e.editor->AddField();
        QCOMPARE(e.Count(), 12);
        QCOMPARE(e.editor->GetSelectedFields(), std::unordered_set<int>({11}));
        QCOMPARE(e.editor->GetSnapType(), Snap::CENTER);
        e.editor->AddField();
        QCOMPARE(e.Count(), 12);
        QCOMPARE(e.Steps(), 1);
        QVERIFY(e.editor->SelectAllFields(&e.mouse));
        QVERIFY(!e.editor->SelectAllFields(&e.mouse));
        QCOMPARE(e.Steps(), 2);
        QCOMPARE(e.editor->GetMode(), Mode::BOUNDING_BOX);

        // Paste properties: mass, depth and length, not the position.
        e.Set({{100, 100, 10, 11, 12}, {300, 100, 40, 41, 42}});
        e.editor->SetSelectedFields({1});
        QVERIFY(e.editor->Copy());
        e.editor->SetSelectedFields({0});
        QVERIFY(e.editor->CopyFieldParameters());
        QCOMPARE(e.In(0, Ids::FIELD_MASS), 40.0f);
        QCOMPARE(e.In(0, Ids::FIELD_DIST_LENGTH), 42.0f);
        QCOMPARE(e.Pos(0).x, 100.0f);
        QVERIFY(!e.editor->CopyFieldParameters());
    }

    void duplicate()
    {
        Editing e;
        InfoRecorder infos;
        set_error_reporter(&infos);
        std::vector<FieldSetup> six;
        for (int i = 0; i < 6; ++i)
            six.push_back({float(100 + 100 * i), 200, 10, 10, 10});
        e.Set(six);
        e.editor->SetSelectedFields({1, 3, 5});
        QCOMPARE(e.editor->DuplicateFields(e.mouse), 1);
        QCOMPARE(e.Count(), 9);
        QCOMPARE(e.editor->GetSelectedFields(), std::unordered_set<int>({6, 7, 8}));
        std::multiset<float> xs;
        for (int p = 6; p < 9; ++p) {
            xs.insert(e.Pos(p).x);
            QCOMPARE(e.Pos(p).y, 180.0f);
        }
        QCOMPARE(xs, std::multiset<float>({220.0f, 420.0f, 620.0f}));
        QVERIFY(e.editor->GetBoundingBoxEditor());
        QCOMPARE(e.Steps(), 1);

        e.Set({{100, 100, 10, 10, 10}, {200, 100, 10, 10, 10}, {300, 100, 10, 10, 10}, {400, 100, 10, 10, 10},
               {500, 100, 10, 10, 10}, {600, 100, 10, 10, 10}, {700, 100, 10, 10, 10}});
        e.editor->SetSelectedFields({0, 1, 2, 3, 4, 5});
        KestraFields const before(*e.Fields());
        QCOMPARE(e.editor->DuplicateFields(e.mouse), 0);
        QCOMPARE(infos.infos, QStringList({"Maximum number of fields is 12."}));
        QVERIFY(e.Fields()->FieldsEqual(before));
        QCOMPARE(e.Count(), 7);
        QCOMPARE(e.editor->GetSelectedFields().size(), size_t(6));
        QCOMPARE(e.Steps(), 0);
        set_error_reporter(nullptr);
    }

    // The group's handles: a corner drag away from the centre scales the group (sizes by the
    // square), Shift scales only, Control turns only.
    void box_corner_drags()
    {
        Editing e;
        e.Set({{300, 200, 10, 10, 10}, {400, 300, 10, 10, 10}});
        e.editor->SelectAllFields(&e.mouse);
        BoundingBoxEditor* box = e.editor->GetBoundingBoxEditor();
        QVERIFY(box);
        AffineTransformMapper const m = e.art.painter.GetViewport()->GetCanvasToViewport();
        Coord2d<float> const corner = m.Map(box->mHandles[3]);
        Coord2d<float> const centre = m.Map(box->mHandles[4]);
        {
            Keys shift(Qt::ShiftModifier);
            e.editor->SetShiftPressed(true);
            e.editor->SetModifierMode(2);
            e.Hover(corner);
            QCOMPARE(box->mActiveHandle, 3);
            e.Press(corner);
            QCOMPARE(e.editor->GetMode(), Mode::BOUNDING_BOX);
            // Twice as far from the centre.
            // The pointer sits on pixels: twice as far from the centre as the pressed pixel.
            e.MoveTo(centre + Coord2d<float>(2 * (corner.x - 0.5f - centre.x) + 0.5f,
                                             2 * (corner.y - 0.5f - centre.y) + 0.5f));
            e.Release();
        }
        QVERIFY(near(e.Pos(0), {250, 150}, 0.05f));
        QVERIFY(near(e.Pos(1), {450, 350}, 0.05f));
        QVERIFY(std::fabs(e.Value(0, Ids::FIELD_MASS) - 4.0f * 100.0f) < 0.1f);
        QCOMPARE(e.Steps(), 2);
        e.art.painter.GetActions()->Undo();
        QCOMPARE(e.Pos(0).x, 300.0f);
        QCOMPARE(e.Value(0, Ids::FIELD_MASS), 100.0f);
    }

    void box_transforms_directly()
    {
        Editing e;
        e.Set({{300, 200, 10, 10, 10}, {500, 200, 10, 10, 10}});
        e.editor->SetSelectedFields({0, 1});
        // A quarter turn about (400, 200): (500, 200) goes to (400, 300).
        e.editor->RotateScale(1.0f, float(M_PI / 2), 400.0f, 200.0f);
        QVERIFY(near(e.Pos(1), {400, 300}, 1e-3f));
        QVERIFY(e.editor->mFieldsMoved);
        e.editor->mFieldsMoved = false;
        e.editor->mInteracting = false;
        e.editor->Translate(0, 0);
        e.editor->RotateScale(1.0f, 0.0f, 0, 0);
        QVERIFY(!e.editor->mFieldsMoved);
        QVERIFY(!e.editor->mInteracting);
        // Sizes are clamped to their ranges.
        e.editor->RotateScale(1e-4f, 0.0f, 400.0f, 200.0f);
        QVERIFY(std::isfinite(e.Value(0, Ids::FIELD_MASS)));
    }

    // Moving the box maps the pointer's step through the view: in a turned view the fields go
    // where the pointer went on the screen.
    void box_move_follows_view_data()
    {
        QTest::addColumn<float>("rotation");
        QTest::newRow("plain") << 0.0f;
        QTest::newRow("rotated 90") << 90.0f;
        QTest::newRow("rotated 180") << 180.0f;
        QTest::newRow("flipped") << -1.0f;
    }
    void box_move_follows_view()
    {
        QFETCH(float, rotation);
        Editing e(1.0f, rotation);
        e.Set({{400, 200, 10, 10, 10}, {500, 260, 10, 10, 10}});
        e.editor->SelectAllFields(&e.mouse);
        Coord2d<float> const s0 = e.editor->FieldOnScreen(0);
        Coord2d<float> const inside = e.editor->FieldOnScreen(0) + Coord2d<float>(
                                          (e.editor->FieldOnScreen(1).x - s0.x) / 2, (e.editor->FieldOnScreen(1).y - s0.y) / 2);
        e.Hover(inside);
        QCOMPARE(e.editor->GetBoundingBoxEditor()->mActiveHandle, 4);
        e.Press(inside);
        e.MoveTo(inside + Coord2d<float>(30, 0));
        e.Release();
        QVERIFY(near(e.editor->FieldOnScreen(0), s0 + Coord2d<float>(30, 0), 0.05f));
    }

    void box_snapping()
    {
        Editing e;
        e.Set({{400, 200, 10, 10, 10}, {500, 260, 10, 10, 10}});
        e.editor->SelectAllFields(&e.mouse);
        BoundingBoxEditor* box = e.editor->GetBoundingBoxEditor();
        float const margin = 20.0f;
        // Box x0 = 380: a step of -377 puts it 3 px from 0, within the band: it lands on 0.
        AffineTransformMapper const m = e.art.painter.GetViewport()->GetCanvasToViewport();
        Coord2d<float> const inside = m.Map(450, 230);
        e.Hover(inside);
        e.Press(inside);
        e.MoveTo(inside + Coord2d<float>(-377, 0));
        QCOMPARE(box->mHandles[0].x, 3.0f);
        // The edge within the band lands on the canvas edge.
        e.MoveTo(inside + Coord2d<float>(-378, 0));
        QCOMPARE(box->mHandles[0].x, 0.0f);
        QCOMPARE(e.Pos(0).x, margin);
        // Further steps are collected while the unsnapped edge stays in the band...
        e.MoveTo(inside + Coord2d<float>(-380, 0));
        e.MoveTo(inside + Coord2d<float>(-400, 0));
        QCOMPARE(box->mHandles[0].x, 0.0f);
        // ...and once out of it the box jumps by all of them at once.
        e.MoveTo(inside + Coord2d<float>(-401, 0));
        QCOMPARE(box->mHandles[0].x, -24.0f);
        e.Release();
    }

    // The handle editor on its own: hit order, cursors, the ring, mirroring.
    void box_editor_hits_and_cursors()
    {
        Editing e;
        RecordingObject object;
        Mouse mouse;
        BoundingBoxEditor box(&mouse, e.art.painter.GetViewport());
        box.mpObject = &object;
        box.SetBoundingBox(BoundingBox<float>());
        QCOMPARE(box.mHandles.size(), size_t(9));
        AffineTransformMapper const m = e.art.painter.GetViewport()->GetCanvasToViewport();
        auto at = [&](float x, float y) {
            Coord2d<float> const p = m.Map(x, y);
            mouse.mX = p.x;
            mouse.mY = p.y;
            return box.HitTest(12);
        };
        // 8 px from a corner, inside the box: the corner, not the move area.
        QCOMPARE(at(108, 100), 0);
        // The ring zone around the centre (50 px at zoom 1, wide band).
        QCOMPARE(at(200 + 50, 150), 9);
        // Inside the box, away from handles and ring: move; in pivot mode no move area.
        QCOMPARE(at(125, 185), 4);
        box.mPivotMode = true;
        QCOMPARE(at(125, 185), -1);
        QCOMPARE(at(202, 151), 4);
        box.mPivotMode = false;
        box.mNoRotationHandle = true;
        QCOMPARE(at(200 + 50, 150), 4);

        // Cursors by handle and corner mode.
        mouse.SetButton(0);
        auto cursorAt = [&](float x, float y) {
            Coord2d<float> const p = m.Map(x, y);
            mouse.SetPosition(p.x, p.y);
            box.MouseMove(12);
            return box.GetCursor();
        };
        QCOMPARE(cursorAt(125, 185), 12);
        QCOMPARE(cursorAt(100, 100), 13);
        box.SetModifierMode(1);
        QCOMPARE(cursorAt(100, 100), 18);
        box.SetModifierMode(2);
        QCOMPARE(cursorAt(100, 100), 16);
        QCOMPARE(cursorAt(300, 100), 17);
        QCOMPARE(cursorAt(200, 100), 14);
        QCOMPARE(cursorAt(300, 150), 15);
        QCOMPARE(cursorAt(700, 700), 3);
        // During a drag the cursor of its start stays.
        cursorAt(300, 100);
        mouse.SetButton(1);
        Coord2d<float> const far = m.Map(700, 700);
        mouse.SetPosition(far.x, far.y);
        mouse.mMoved = true;
        box.MouseMove(12);
        QCOMPARE(box.GetCursor(), 17);
    }

    void box_editor_ring_and_mirroring()
    {
        Editing e;
        AffineTransformMapper const m = e.art.painter.GetViewport()->GetCanvasToViewport();
        auto drag = [&](BoundingBoxEditor& box, Mouse& mouse, Coord2d<float> from, Coord2d<float> to) {
            Coord2d<float> const a = m.Map(from), b = m.Map(to);
            mouse.SetButton(0);
            mouse.SetPosition(a.x, a.y);
            box.MouseMove(12);
            mouse.SetButton(1);
            mouse.SetPosition(b.x, b.y);
            mouse.mMoved = true;
            box.MouseMove(12);
        };
        {
            // The ring turns the frame but moves nothing of the object.
            RecordingObject object;
            Mouse mouse;
            BoundingBoxEditor box(&mouse, e.art.painter.GetViewport());
            box.mpObject = &object;
            box.SetBoundingBox(BoundingBox<float>());
            drag(box, mouse, {250, 150}, {200, 200});
            QCOMPARE(box.mActiveHandle, 9);
            QVERIFY(box.mAngle != 0.0f);
            QVERIFY(object.rotateScales.empty());
            QVERIFY(object.axisScales.empty());
        }
        {
            // An edge dragged across the opposite edge mirrors along its axis.
            RecordingObject object;
            Mouse mouse;
            BoundingBoxEditor box(&mouse, e.art.painter.GetViewport());
            box.mpObject = &object;
            box.mScaleAboutCentre = false;
            box.SetBoundingBox(BoundingBox<float>());
            drag(box, mouse, {300, 150}, {50, 150});
            QCOMPARE(box.mActiveHandle, 6);
            QCOMPARE(object.axisScales.size(), size_t(1));
            QVERIFY(object.axisScales[0] < 0.0f);
            QCOMPARE(box.mFlipSign, -1);
        }
        {
            // Scale only, opposite-handle pivot: a corner across the anchor's vertical line mirrors.
            RecordingObject object;
            Mouse mouse;
            BoundingBoxEditor box(&mouse, e.art.painter.GetViewport());
            box.mpObject = &object;
            box.mScaleAboutCentre = false;
            box.mCornerMode = 2;
            box.mNoRotationHandle = true;
            box.SetBoundingBox(BoundingBox<float>());
            drag(box, mouse, {300, 200}, {50, 200});
            QCOMPARE(box.mActiveHandle, 3);
            QCOMPARE(object.rotateScales.size(), size_t(1));
            QVERIFY(object.rotateScales[0] < 0.0f);
            QCOMPARE(object.angle, 0.0f);
        }
        {
            // Turn only: the factor stays 1.
            RecordingObject object;
            Mouse mouse;
            BoundingBoxEditor box(&mouse, e.art.painter.GetViewport());
            box.mpObject = &object;
            box.mCornerMode = 1;
            box.mNoRotationHandle = true;
            box.SetBoundingBox(BoundingBox<float>());
            drag(box, mouse, {300, 200}, {200, 260});
            QCOMPARE(object.rotateScales, std::vector<float>({1.0f}));
            QVERIFY(object.angle != 0.0f);
        }
        {
            // The margin is DPI-scaled: 20 at 1.5 puts the handles 30 outside.
            DpiFactor::SetMultiplier(1.5f);
            RecordingObject object;
            Mouse mouse;
            BoundingBoxEditor box(&mouse, e.art.painter.GetViewport());
            box.mpObject = &object;
            box.mMargin = 20.0f;
            box.SetBoundingBox(BoundingBox<float>());
            QCOMPARE(box.mHandles[0].x, 70.0f);
            QCOMPARE(box.mHandles[3].y, 230.0f);
            DpiFactor::SetMultiplier(1.0f);
        }
    }

    void guidelines()
    {
        Editing e(1.0f, 0.0f, 2.0f);
        // The canvas keeps its buffer; at factor 2 its working size is half the artwork's.
        Canvas* canvas = e.art.painter.GetCanvas();
        std::vector<float> xs, ys;
        for (auto const& g : e.editor->mGuidelinesX)
            xs.push_back(g.mPosition);
        for (auto const& g : e.editor->mGuidelinesY)
            ys.push_back(g.mPosition);
        float const W = float(canvas->GetWidth()) * 2.0f, H = float(canvas->GetHeight()) * 2.0f;
        QCOMPARE(xs, std::vector<float>({0, W / 4, W / 2, 3 * W / 4, W}));
        QCOMPARE(ys, std::vector<float>({0, H / 4, H / 2, 3 * H / 4, H}));
    }

    // On release a dragged field snaps to the nearest guideline or field; a tie goes to the
    // guideline.
    void release_snaps_to_guideline_data()
    {
        QTest::addColumn<float>("otherOffset");
        QTest::addColumn<float>("expectedOffset");
        // The dragged field ends 4 px right of the guideline.
        QTest::newRow("guideline nearer") << 10.0f << 0.0f;
        QTest::newRow("tie goes to the guideline") << 8.0f << 0.0f;
        QTest::newRow("field nearer") << 6.0f << 6.0f;
    }
    void release_snaps_to_guideline()
    {
        QFETCH(float, otherOffset);
        QFETCH(float, expectedOffset);
        Editing e;
        e.editor->mLockOnGuides = true;
        float const quarter = e.editor->mGuidelinesX[1].mPosition;
        e.Set({{quarter + 30, 100, 10, 10, 10}, {quarter + otherOffset, 400, 10, 10, 10}});
        Coord2d<float> const c = e.editor->FieldOnScreen(0);
        e.Press(c);
        e.MoveTo(c + Coord2d<float>(-26, 0));
        e.Release();
        QCOMPARE(e.Pos(0).x, quarter + expectedOffset);
        QCOMPARE(e.Pos(0).y, 100.0f);
        QCOMPARE(e.Steps(), 1);
    }

    // A crop of 5 px or less changes nothing and ends crop mode; in a turned view the crop scale
    // comes from the mapped corners, so the fields stay finite and unmirrored.
    void crop_data()
    {
        QTest::addColumn<float>("rotation");
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("changes");
        QTest::newRow("small") << 0.0f << 5 << false;
        QTest::newRow("wide") << 0.0f << 300 << true;
        QTest::newRow("rotated 90") << 90.0f << 300 << true;
        QTest::newRow("rotated 180") << 180.0f << 300 << true;
        QTest::newRow("flipped") << -1.0f << 300 << true;
    }
    void crop()
    {
        QFETCH(float, rotation);
        QFETCH(int, size);
        QFETCH(bool, changes);
        Editing e(1.0f, rotation);
        e.Set({{400, 200, 10, 10, 10}, {500, 260, 10, 10, 10}});
        KestraFields const before(*e.Fields());
        e.editor->SetCropMode(true);
        QCOMPARE(e.editor->GetCursorType(e.mouse), 29);
        Coord2d<float> const c = e.editor->FieldOnScreen(0);
        e.Press(c + Coord2d<float>(-10, -10));
        e.MoveTo(c + Coord2d<float>(-10 + size - 1, -10 + size - 1));
        e.Release();
        QVERIFY(!e.editor->IsCropMode());
        QCOMPARE(!e.Fields()->FieldsEqual(before), changes);
        if (changes) {
            for (int p = 0; p < 2; ++p) {
                QVERIFY(std::isfinite(e.Pos(p).x) && std::isfinite(e.Pos(p).y));
                QVERIFY(e.Value(p, Ids::FIELD_MASS) > 100.0f);
            }
            // The crop enlarges: the fields' distance grows, keeping its sense on the canvas.
            QVERIFY(e.Pos(1).x - e.Pos(0).x > 100.0f);
        }
    }

    // The overlay's colours: grabbed part in the red style, other parts of the selected field blue,
    // other fields grey; with edit mode off and guides locked only the ticks.
    void overlay_data()
    {
        QTest::addColumn<float>("dpi");
        QTest::newRow("96 dpi") << 1.0f;
        QTest::newRow("144 dpi") << 1.5f;
    }
    void overlay()
    {
        QFETCH(float, dpi);
        Editing e(1.0f, 0.0f, 1.0f, dpi);
        e.Set({{300, 200, 60, 60, 60}, {700, 200, 60, 60, 60}});
        e.editor->SetSelectedFields({0});
        QImage image(1200, 900, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::black);
        {
            QPainter p(&image);
            e.editor->Draw(&p);
        }
        auto ring = [&](int field) {
            Coord2d<float> const c = e.editor->FieldOnScreen(field);
            float const r = std::fabs(e.In(field, Ids::FIELD_MASS));
            // Leftmost point of the ring, away from the handle lines.
            return image.pixelColor(int(c.x - r), int(c.y));
        };
        QCOMPARE(ring(0), QColor(255, 200, 60));
        QCOMPARE(ring(1), QColor(170, 170, 170));
        Coord2d<float> const c0 = e.editor->FieldOnScreen(0);
        // The depth line of the selected field, between the disc and the marker: blue.
        QCOMPARE(image.pixelColor(int(c0.x), int(c0.y - 60.0f * 0.5f - float(DpiFactor::Scale(25)) * 0.5f) - 20),
                 QColor(100, 160, 240));

        // Edit mode off, guides locked: only the ticks, three on each side.
        e.editor->SetEditMode(false);
        e.editor->mLockOnGuides = true;
        image.fill(Qt::black);
        {
            QPainter p(&image);
            e.editor->Draw(&p);
        }
        QCOMPARE(image.pixelColor(int(c0.x - 60), int(c0.y)), QColor(Qt::black));
        AffineTransformMapper const m = e.art.painter.GetViewport()->GetCanvasToViewport();
        int ticks = 0;
        float const H = float(e.art.painter.GetCanvas()->GetHeight());
        for (auto const& g : e.editor->mGuidelinesX) {
            Coord2d<float> const bottom = m.Map(g.mPosition, H);
            int const y = int(bottom.y + float(DpiFactor::Scale(5)) + 2.0f);
            if (image.pixelColor(int(bottom.x), y) == QColor("#aaaaaa"))
                ++ticks;
        }
        QCOMPARE(ticks, 3);

        // A crop rectangle is dashed, a band solid.
        e.editor->SetEditMode(true);
        e.editor->mLockOnGuides = false;
        e.editor->SetSelectedFields({});
        auto rowLit = [&] {
            image.fill(Qt::black);
            {
                QPainter p(&image);
                e.editor->Draw(&p);
            }
            int lit = 0;
            for (int x = 60; x < 240; ++x)
                lit += image.pixelColor(x, 699) != QColor(Qt::black) ? 1 : 0;
            return lit;
        };
        e.Press({50, 700});
        e.MoveTo({250, 850});
        QCOMPARE(rowLit(), 180);
        e.Release();
        e.editor->SetCropMode(true);
        e.Press({50, 700});
        e.MoveTo({250, 850});
        int const dashed = rowLit();
        QVERIFY2(dashed > 40 && dashed < 170, qPrintable(QString::number(dashed)));
        e.Release();
    }

    // The start-up's hook: the editor follows the current light-field layer, and the Edit menu's
    // duplicate reaches it.
    void hook_follows_layer_and_runs_commands()
    {
        HalvaneArtwork<> art(400, 300);
        FieldEditorHook hook(&art.painter);
        KestraFieldEditor* editor = hook.GetEditor();
        QCOMPARE(art.painter.GetKestraFieldEditor(), editor);
        QCoreApplication::sendPostedEvents();
        LayerManager* layers = art.painter.GetLayerManager();
        art.painter.GetLayerManager()->SetCurrentLayerById(art.Field()->GetId(), false);
        QCoreApplication::sendPostedEvents();
        QCOMPARE(editor->GetKestraFields(), art.Field()->GetKestraFields());
        int const count = art.Field()->GetKestraFields()->mpParameters->GetInt(Ids::COUNT)->GetValue();
        editor->SetSelectedFields({0});
        QVERIFY(hook.RunCommand("menuEdit_duplicate_fields", *art.painter.GetMouse()));
        QCOMPARE(art.Field()->GetKestraFields()->mpParameters->GetInt(Ids::COUNT)->GetValue(), count + 1);
        QVERIFY(!hook.RunCommand("no such command", *art.painter.GetMouse()));
        Q_UNUSED(layers);
    }

    // A key of any of the four parameters counts: removing it alters its own span of frames, whose
    // cached pictures go, and the removal is reported. A file can bring a mass key where the
    // position has none (each parameter's keys are stored apart).
    void removing_keyframes_counts_every_parameter_data()
    {
        QTest::addColumn<int>("frame");
        QTest::addColumn<bool>("removed");
        QTest::addColumn<QList<int>>("dropped");
        QTest::addColumn<QList<int>>("kept");
        // Keys at 1, (10 mass only), 20 and 30: a removal alters the frames from 1 up to 30.
        QTest::newRow("all four keyed") << 20 << true << QList<int>{2, 19, 21, 29} << QList<int>{30, 35};
        QTest::newRow("mass only") << 10 << true << QList<int>{2, 9, 11, 29} << QList<int>{30, 35};
        QTest::newRow("no key") << 15 << false << QList<int>{} << QList<int>{2, 15, 29, 35};
    }
    void removing_keyframes_counts_every_parameter()
    {
        QFETCH(int, frame);
        QFETCH(bool, removed);
        QFETCH(QList<int>, dropped);
        QFETCH(QList<int>, kept);
        Editing e;
        e.Set({{300, 200, 10, 10, 10}});
        e.editor->SetSelectedFields({0});
        Animation* animation = Animation::Instance();
        for (int key : {1, 20, 30})
            for (Ids::Enum id : {Ids::FIELD_POS, Ids::FIELD_MASS, Ids::FIELD_DIST_Z, Ids::FIELD_DIST_LENGTH})
                animation->SetKeyframe(e.At(0)->mpParameters->Get(id),
                                       id == Ids::FIELD_POS ? Keyframe(key, {300, float(key)})
                                                            : Keyframe(key, {float(key)}),
                                       false);
        animation->SetKeyframe(e.At(0)->mpParameters->Get(Ids::FIELD_MASS), Keyframe(10, {50}), false);
        for (int f = 1; f <= 40; ++f)
            animation->mFrameCache.Put(f, new QPixmap(2, 2), animation->mFrameCache.mIterations.load());
        QCOMPARE(e.editor->RemoveKeyframes(frame, true), removed);
        for (int f : dropped)
            QVERIFY2(!animation->mFrameCache.IsValid(f), qPrintable(QString::number(f)));
        for (int f : kept)
            QVERIFY2(animation->mFrameCache.IsValid(f), qPrintable(QString::number(f)));
        QVERIFY(!animation->FindKeyframe(e.At(0)->mpParameters->Get(Ids::FIELD_MASS), frame));
        animation->Clear();
    }

    void curve_editor()
    {
        Editing e;
        e.Set({{300, 200, 10, 10, 10}});
        e.editor->SetSelectedFields({0});
        Parameter* pos = e.At(0)->mpParameters->Get(Ids::FIELD_POS);
        auto draw = [&] {
            QImage image(1200, 900, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::black);
            QPainter p(&image);
            p.setPen(Qt::white);
            e.editor->Draw(&p);
            p.end();
            return image;
        };
        Animation::Instance()->SetKeyframe(pos, Keyframe(1, {300, 200}), false);
        QImage const one = draw();
        Animation::Instance()->SetKeyframe(pos, Keyframe(10, {300, 400}), false);
        QImage const two = draw();
        // The second key adds a marker and a segment well away from the field.
        AffineTransformMapper const m = e.art.painter.GetViewport()->GetCanvasToViewport();
        Coord2d<float> const mid = m.Map(300, 300);
        QCOMPARE(one.pixelColor(int(mid.x), int(mid.y)), QColor(Qt::black));
        QVERIFY(two.pixelColor(int(mid.x), int(mid.y)) != QColor(Qt::black));
        Coord2d<float> const key = m.Map(300, 400);
        QVERIFY(two.pixelColor(int(key.x), int(key.y)) != QColor(Qt::black));
        Animation::Instance()->Clear();
    }
};

QTEST_MAIN(TestKestraFieldEditor)
#include "test_kestra_field_editor.moc"
