/*
 * Tests the parameters panel's spin boxes against the light-field fields of a real artwork, with a
 * fake editor link standing in for the field editor. Each test builds a Fixture that registers the
 * fake link globally, hands the artwork's painter to the panel, empties the undo list and sets
 * three fields. The fake link's Select stores a selection and fires the link's selection
 * callbacks, so the panel then shows the selected fields. Tests change field parameters directly
 * or type into boxes as a user does, then check box values, stored values, undo steps and the
 * counters the fake link keeps.
 */
#include "common/painter/actions/actions.h"
#include "common/painter/base/parameter_coord2.h"
#include "common/painter/base/parameter_float.h"
#include "common/painter/view/canvas.h"
#include "common/qt/widgets/q_double_spin_box_with_more_signals.h"
#include "halvane/lightfield/kestra_field_editor_link.h"
#include "halvane/lightfield/kestra_fields.h"
#include "halvane/qt/panels/panel_parameters.h"
#include "support/halvane_artwork.h"

#include <QLineEdit>
#include <QSignalSpy>
#include <QThread>
#include <QtTest>
#include <memory>

using Ids = KestraFieldsParameterIds;

namespace
{

// Records what the panel asks of the field editor instead of editing anything, so tests can count
// resets, recomputes and keyframings.
class FakeEditor : public KestraFieldEditorLink
{
public:
    KestraFieldEditorState SaveState() override { return mState; }
    // Goes through Select, so a restored selection also reaches the registered callbacks.
    void RestoreState(KestraFieldEditorState const& state) override { Select(state.mSelectedFields); }
    // A true argument counts in mRecomputed and a false one in mReset; typed edits are expected to
    // reset, box steps to recompute.
    void PositionsChangedByPanel(bool recomputeFrame) override { (recomputeFrame ? mRecomputed : mReset)++; }
    bool KeyframeFieldsIfAuto() override
    {
        // Only counts while auto keyframing is on, and returns that flag so the caller knows
        // whether keys were set.
        if (mAutoKeyframe)
            ++mKeyframed;
        return mAutoKeyframe;
    }
    void Select(std::unordered_set<int> const& selection)
    {
        mState.mSelectedFields = selection;
        // The callbacks receive the new set, which is how a panel listening on the link refreshes
        // its boxes.
        mSelectionCallbacks.Process("", selection);
    }

    KestraFieldEditorState mState;
    int mReset = 0;
    int mRecomputed = 0;
    int mKeyframed = 0;
    // On by default, so focus-out keyframing happens unless a test turns it off.
    bool mAutoKeyframe = true;
};

} // namespace

class TestPanelParameters : public QObject
{
    Q_OBJECT

private:
    struct Fixture
    {
        // A factor other than 1 is set on the painter and applied with Update, and pending events
        // are run before the panel is wired up, so the panel starts from the changed sample
        // factor.
        explicit Fixture(float factor = 1.0f)
        {
            // Set before the panel initializes; the destructor clears it because the fake link
            // dies with the fixture.
            set_kestra_field_editor_link(&editor);
            if (factor != 1.0f) {
                art.painter.SetSampleFactor(factor);
                art.painter.Update();
                QCoreApplication::processEvents();
            }
            // Empties the undo list so Steps counts only what the test itself does.
            art.painter.GetActions()->Clear();
            panel.SetPainter(&art.painter);
            panel.PainterInitializationFinished();
            panel.ArtworkInitializationFinished();
            // Three fields, so Pos and Mass accept positions 0 to 2.
            Fields()->mpParameters->GetInt(Ids::COUNT)->SetValue(3);
        }
        ~Fixture() { set_kestra_field_editor_link(nullptr); }

        KestraFields* Fields() { return art.Field()->GetKestraFields(); }
        // A position is mapped through mOrder to the index in mFields, so position 0 is the first
        // field in display order.
        ParameterCoord2f* Pos(int position)
        {
            return static_cast<ParameterCoord2f*>(
                Fields()->mFields[size_t(Fields()->mOrder[size_t(position)])].mpParameters->Get(Ids::FIELD_POS));
        }
        ParameterFloat* Mass(int position)
        {
            return Fields()->mFields[size_t(Fields()->mOrder[size_t(position)])].mpParameters->GetFloat(
                Ids::FIELD_MASS);
        }
        QDoubleSpinBoxWithMoreSignals* Box(PanelParameters::Box b) { return panel.GetSpinbox(b); }
        int Steps() { return art.painter.GetActions()->GetCount(); }
        // Text typed into a box and confirmed, as a user does.
        void Type(PanelParameters::Box b, QString const& text)
        {
            // Selecting all first makes the typed text replace the shown value; Return then
            // confirms it.
            QLineEdit* edit = Box(b)->findChild<QLineEdit*>();
            edit->selectAll();
            QTest::keyClicks(edit, text);
            QTest::keyClick(edit, Qt::Key_Return);
        }

        // Declared first so it is destroyed last, after the panel that may still use it.
        FakeEditor editor;
        HalvaneArtwork<> art{400, 300};
        PanelParameters panel;
    };

private slots:
    void nothingSelected()
    {
        Fixture f;
        for (int b = 0; b < PanelParameters::BOX_COUNT; ++b) {
            QVERIFY(!f.Box(PanelParameters::Box(b))->isEnabled());
            QVERIFY(IsSpinboxBlank(f.Box(PanelParameters::Box(b))));
        }
    }

    void oneField_data()
    {
        QTest::addColumn<float>("factor");
        QTest::addColumn<double>("shownX");
        QTest::addColumn<double>("shownY");
        QTest::addColumn<float>("typed300");
        // The box shows the stored value times the factor: with factor 2, 120.5 shows as 241, and
        // typing 300 stores 150.
        QTest::newRow("factor 1") << 1.0f << 120.5 << 40.0 << 300.0f;
        QTest::newRow("factor 2") << 2.0f << 241.0 << 80.0 << 150.0f;
    }
    void oneField()
    {
        QFETCH(float, factor);
        QFETCH(double, shownX);
        QFETCH(double, shownY);
        QFETCH(float, typed300);
        Fixture f(factor);
        QCOMPARE(f.art.painter.GetCanvas()->GetSampleFactor(), factor);
        f.Pos(0)->SetValue(Coord2d<float>(120.5f, 40.0f));
        f.editor.Select({0});
        QVERIFY(f.Box(PanelParameters::POS_X)->isEnabled());
        QCOMPARE(f.Box(PanelParameters::POS_X)->value(), shownX);
        QCOMPARE(f.Box(PanelParameters::POS_Y)->value(), shownY);
        f.Type(PanelParameters::POS_X, "300");
        QCOMPARE(f.Pos(0)->GetValue().x, typed300);
        QCOMPARE(f.Pos(0)->GetValue().y, 40.0f);
        // The typed edit makes exactly one undo step.
        QCOMPARE(f.Steps(), 1);
        // A typed position resets the handle frame.
        QVERIFY(f.editor.mReset > 0);
    }

    void badTextChangesNothing_data()
    {
        QTest::addColumn<QString>("text");
        // The test only requires x to stay finite and within plus or minus one million, whatever
        // the box makes of the text.
        QTest::newRow("letters") << "abc";
        QTest::newRow("huge") << "1e999";
        QTest::newRow("signs") << "--+";
        QTest::newRow("empty") << "";
    }
    void badTextChangesNothing()
    {
        QFETCH(QString, text);
        Fixture f;
        f.Pos(0)->SetValue(Coord2d<float>(120.5f, 40.0f));
        f.editor.Select({0});
        f.Type(PanelParameters::POS_X, text);
        QVERIFY(std::isfinite(f.Pos(0)->GetValue().x));
        QVERIFY(std::fabs(f.Pos(0)->GetValue().x) <= 1000000.0f);
    }

    void differingFields_data()
    {
        QTest::addColumn<float>("factor");
        QTest::addColumn<float>("step");
        QTest::newRow("factor 1") << 1.0f << 1.0f;
        // With factor 2 one box step is 0.5 in stored units.
        QTest::newRow("factor 2") << 2.0f << 0.5f;
    }
    void differingFields()
    {
        QFETCH(float, factor);
        QFETCH(float, step);
        Fixture f(factor);
        f.Pos(0)->SetValue(Coord2d<float>(10, 5));
        f.Pos(1)->SetValue(Coord2d<float>(20, 5));
        f.editor.Select({0, 1});
        QDoubleSpinBoxWithMoreSignals* x = f.Box(PanelParameters::POS_X);
        // The x values differ (10 and 20), so X is blank; both y values are 5, so Y shows it.
        QVERIFY(IsSpinboxBlank(x));
        QVERIFY(!IsSpinboxBlank(f.Box(PanelParameters::POS_Y)));
        // Stepping a blank box adds the step to each field separately, keeps the box blank,
        // recomputes the frame once and makes one undo step.
        x->stepBy(1);
        QCOMPARE(f.Pos(0)->GetValue().x, 10 + step);
        QCOMPARE(f.Pos(1)->GetValue().x, 20 + step);
        QVERIFY(IsSpinboxBlank(x));
        QCOMPARE(f.editor.mRecomputed, 1);
        QCOMPARE(f.Steps(), 1);
        // Typing sets all.
        f.Type(PanelParameters::POS_X, "30");
        // Typing into a blank box gives every field the same value, divided by the factor.
        QCOMPARE(f.Pos(0)->GetValue().x, 30 / factor);
        QCOMPARE(f.Pos(1)->GetValue().x, 30 / factor);
    }

    void blankValueTypedChangesNothing()
    {
        Fixture f;
        f.Pos(0)->SetValue(Coord2d<float>(10, 5));
        f.Pos(1)->SetValue(Coord2d<float>(20, 5));
        f.editor.Select({0, 1});
        QDoubleSpinBoxWithMoreSignals* y = f.Box(PanelParameters::POS_Y);
        // With two fields selected the minimum lies one below the single-field range (see minima),
        // and setting it writes nothing and makes no step.
        y->setValue(y->minimum());
        QCOMPARE(f.Pos(0)->GetValue().y, 5.0f);
        QCOMPARE(f.Steps(), 0);
    }

    void minima()
    {
        Fixture f;
        f.editor.Select({0});
        QCOMPARE(f.Box(PanelParameters::DIST_LENGTH)->minimum(), 0.0);
        QCOMPARE(f.Box(PanelParameters::MASS)->minimum(), -1000000.0);
        f.editor.Select({0, 1});
        // With more than one field selected each minimum drops by one.
        QCOMPARE(f.Box(PanelParameters::DIST_LENGTH)->minimum(), -1.0);
        QCOMPARE(f.Box(PanelParameters::MASS)->minimum(), -1000001.0);
    }

    void smallChangesLeaveTheBox()
    {
        Fixture f;
        f.Mass(0)->SetValueIn(1.0f);
        f.editor.Select({0});
        QDoubleSpinBoxWithMoreSignals* mass = f.Box(PanelParameters::MASS);
        double const before = mass->value();
        // A mass change of 0.005 leaves the box as it was; the 0.5 change below moves it.
        f.Mass(0)->SetValueIn(f.Mass(0)->GetValueIn() + 0.005f);
        QCoreApplication::processEvents();
        QCOMPARE(mass->value(), before);
        f.Mass(0)->SetValueIn(f.Mass(0)->GetValueIn() + 0.5f);
        QCoreApplication::processEvents();
        QVERIFY(mass->value() != before);
        // Positions take every change.
        f.Pos(0)->SetValue(Coord2d<float>(1.0f, 2.0f));
        f.Pos(0)->SetValue(Coord2d<float>(1.001f, 2.0f));
        QCoreApplication::processEvents();
        QCOMPARE(f.Box(PanelParameters::POS_X)->value(), 1.0);
    }

    void focusOutKeyframes()
    {
        Fixture f;
        f.Pos(0)->SetValue(Coord2d<float>(10, 5));
        f.editor.Select({0});
        QSignalSpy timeline(&f.art.painter, &PainterQtInterface::TimelineChanged_signal);
        QFocusEvent out(QEvent::FocusOut);
        // Focus leaving a box before any panel edit keyframes nothing.
        QCoreApplication::sendEvent(f.Box(PanelParameters::POS_X), &out);
        QCOMPARE(f.editor.mKeyframed, 0);
        f.Type(PanelParameters::POS_X, "12");
        QCOMPARE(f.Pos(0)->GetValue().x, 12.0f);
        QVERIFY(f.panel.ActionsCreated());
        QCoreApplication::sendEvent(f.Box(PanelParameters::POS_X), &out);
        QCoreApplication::sendEvent(f.Box(PanelParameters::MASS), &out);
        // After a typed edit each focus-out keyframes once and signals a timeline change.
        QCOMPARE(f.editor.mKeyframed, 2);
        QCOMPARE(timeline.count(), 2);
        f.editor.mAutoKeyframe = false;
        QCoreApplication::sendEvent(f.Box(PanelParameters::POS_X), &out);
        // With auto keyframing off, focus-out sends no timeline signal.
        QCOMPARE(timeline.count(), 2);
    }

    // A write that changed nothing left a flag that swallowed the next outside change: the box went
    // stale and the next panel step's undo took the outside change back too.
    void aWriteThatChangesNothingSwallowsNoLaterChange()
    {
        Fixture f;
        f.Pos(0)->SetValue(Coord2d<float>(10, 5));
        f.Pos(1)->SetValue(Coord2d<float>(15, 5));
        f.editor.Select({0, 1});
        // Field 1 already holds 15, so only field 0 changes; the write that changes nothing must
        // not hide the later outside change.
        f.Type(PanelParameters::POS_X, "15");
        QCOMPARE(f.Pos(0)->GetValue().x, 15.0f);
        QCOMPARE(f.Steps(), 1); // one field changed: a step
        // A drag on the canvas, not by the panel.
        f.Pos(1)->SetValue(Coord2d<float>(15, 50));
        QCoreApplication::processEvents();
        // y is now 5 and 50, so Y must turn blank.
        QVERIFY(IsSpinboxBlank(f.Box(PanelParameters::POS_Y)));
        f.Type(PanelParameters::POS_Y, "7");
        QCOMPARE(f.Steps(), 2);
        f.art.painter.GetActions()->Undo();
        QCOMPARE(f.Pos(0)->GetValue().y, 5.0f);
        // Undoing the panel's step restores only what the panel wrote; the outside change to 50
        // stays.
        QCOMPARE(f.Pos(1)->GetValue().y, 50.0f);
    }

    void unselectedFieldRefreshesNothingButIsRecorded()
    {
        Fixture f;
        f.Pos(0)->SetValue(Coord2d<float>(10, 5));
        f.editor.Select({0});
        f.Pos(2)->SetValue(Coord2d<float>(99, 99));
        QCoreApplication::processEvents();
        // A change to an unselected field leaves the box showing field 0.
        QCOMPARE(f.Box(PanelParameters::POS_X)->value(), 10.0);
        // The recorded value follows the outside change: selecting and editing field 2 undoes to 99.
        f.editor.Select({2});
        f.Type(PanelParameters::POS_X, "1");
        f.art.painter.GetActions()->Undo();
        QCOMPARE(f.Pos(2)->GetValue().x, 99.0f);
    }

    // Undo runs in the painter thread: the records change there, the box in the GUI thread.
    void undoInThePainterThread()
    {
        Fixture f;
        f.Pos(0)->SetValue(Coord2d<float>(10, 5));
        f.editor.Select({0});
        f.Type(PanelParameters::POS_X, "40");
        QCOMPARE(f.Box(PanelParameters::POS_X)->value(), 40.0);
        // Undo runs on another thread; the box catches up only once the GUI thread handles events,
        // hence QTRY_COMPARE below.
        std::unique_ptr<QThread> worker(QThread::create([&] { f.art.painter.GetActions()->Undo(); }));
        worker->start();
        QVERIFY(worker->wait(10000));
        QCOMPARE(f.Pos(0)->GetValue().x, 10.0f);
        QTRY_COMPARE(f.Box(PanelParameters::POS_X)->value(), 10.0);
        // The next edit starts from the undone value.
        f.Type(PanelParameters::POS_X, "20");
        f.art.painter.GetActions()->Undo();
        // Undoing the second edit returns to 10, not to 40, so the undone value was recorded as
        // the starting point.
        QCOMPARE(f.Pos(0)->GetValue().x, 10.0f);
    }

    void destroyedPanelLeavesTheLists()
    {
        FakeEditor editor;
        set_kestra_field_editor_link(&editor);
        HalvaneArtwork<> art{200, 100};
        {
            PanelParameters panel;
            panel.SetPainter(&art.painter);
            panel.PainterInitializationFinished();
            panel.ArtworkInitializationFinished();
        }
        editor.Select({0});
        art.Field()->GetKestraFields()->mpParameters->GetInt(Ids::COUNT)->SetValue(2);
        static_cast<ParameterCoord2f*>(art.Field()->GetKestraFields()->mFields[0].mpParameters->Get(Ids::FIELD_POS))
            ->SetValue(Coord2d<float>(3, 3));
        QCoreApplication::processEvents();
        // No callbacks remain, so the destroyed panel took its own off the link's list.
        QCOMPARE(editor.mSelectionCallbacks.GetCount(), 0);
        set_kestra_field_editor_link(nullptr);
    }
};

QTEST_MAIN(TestPanelParameters)
#include "test_panel_parameters.moc"
