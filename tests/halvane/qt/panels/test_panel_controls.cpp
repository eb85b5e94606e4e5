/*
 * Tests PanelControls, the panel with the render, animation-render, quality, target-iterations,
 * random-field and edit controls. Each test binds it to a painter artwork, except the ones that
 * check an unbound panel's defaults, style sheet sizes and tooltips. A FakeEditor is registered as
 * the field editor link and records what the panel asks of it. Fixture::Rendered fakes the end of
 * a render at a chosen iteration count, so tests can check when turning Render on continues,
 * restarts or does nothing. Tests that touch the global Animation singleton clear its keyframes
 * again before they finish.
 */
#include "common/painter/actions/actions.h"
#include "common/painter/animation/animation.h"
#include "common/painter/animation/keyframe.h"
#include "common/painter/base/parameter_int.h"
#include "common/painter/view/canvas.h"
#include "common/qt/app/dpi_manager.h"
#include "common/qt/app/stylesheet_manager.h"
#include "common/qt/widgets/combo_box_base.h"
#include "common/qt/widgets/message_helpers.h"
#include "common/qt/widgets/q_spin_box_with_more_signals.h"
#include "halvane/lightfield/brush_kestra.h"
#include "halvane/lightfield/kestra_field_editor_link.h"
#include "halvane/lightfield/kestra_fields.h"
#include "halvane/qt/panels/panel_controls.h"
#include "support/halvane_artwork.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

using Ids = KestraFieldsParameterIds;

namespace
{

// A field editor link that does nothing but record calls and return values the test sets, so the
// panel's requests can be observed.
class FakeEditor : public KestraFieldEditorLink
{
public:
    KestraFieldEditorState SaveState() override { return {}; }
    void RestoreState(KestraFieldEditorState const&) override {}
    // Returns the moved flag and resets it, so each move the test sets is reported only once.
    bool TakeFieldsMoved() override { return std::exchange(mMoved, false); }
    bool GetEditMode() override { return mEdit; }
    void SetEditMode(bool on) override
    {
        mEdit = on;
        // Notifies edit-mode listeners, which is how the panel's Edit button learns the new state.
        mEditModeCallbacks.Process("", on);
    }
    bool RandomizeFields(int width, int height) override
    {
        ++mRandomized;
        mRandomThread = QThread::currentThread();
        mSize = QSize(width, height);
        // The return value tells the panel whether a keyframe was made. The random test expects
        // TimelineChanged exactly when this is true.
        return mAutoKeyframe;
    }
    bool KeyframeFieldsIfAuto() override { return mAutoKeyframe; }

    bool mMoved = false;
    bool mEdit = false;
    int mRandomized = 0;
    QThread* mRandomThread = nullptr;
    QSize mSize;
    bool mAutoKeyframe = false;
};

} // namespace

class TestPanelControls : public QObject
{
    Q_OBJECT

private:
    struct Fixture
    {
        // The editor is registered before the panel is bound, so the panel finds the fake editor
        // from its first initialization call.
        Fixture()
        {
            set_kestra_field_editor_link(&editor);
            art.painter.GetActions()->Clear();
            panel.SetPainter(&art.painter);
            panel.PainterInitializationFinished();
            panel.ArtworkInitializationFinished();
        }
        // The destructor body runs before the members are destroyed, so the link is cleared while
        // the editor still exists. The declaration order editor, art, panel means the panel is
        // destroyed first.
        ~Fixture() { set_kestra_field_editor_link(nullptr); }

        ParameterInt* Target() { return art.Field()->GetKestraFields()->mpParameters->GetInt(Ids::TARGET_ITERATIONS); }
        BrushKestra* Brush() { return art.painter.GetBrushKestra(); }
        // The layer as a render that stopped after `done` iterations leaves it.
        void Rendered(int done)
        {
            // Clears any pending restart and sets the completed count. FinishStroke then ends the
            // brush stroke, so IsDrawing starts out false in every test.
            art.Field()->mRestart = false;
            art.Field()->mIterations = done;
            Brush()->FinishStroke();
        }
        int Steps() { return art.painter.GetActions()->GetCount(); }

        FakeEditor editor;
        HalvaneArtwork<> art{200, 100};
        PanelControls panel;
    };

private slots:
    void freshPanel()
    {
        PanelControls panel;
        // An unbound panel starts with Render checked, and Animation and Edit unchecked. The count
        // label still holds its placeholder text until an artwork is bound.
        QVERIFY(panel.mpButtonKestraRender->isChecked());
        QVERIFY(!panel.mpButtonKestraRenderAnim->isChecked());
        QVERIFY(!panel.mpButtonEdit->isChecked());
        QCOMPARE(panel.mpLabelKestraCurrentIterationsCount->text(), QString("%d"));
        QStringList entries;
        for (int i = 0; i < panel.mpComboboxQuality->count(); ++i)
            entries << panel.mpComboboxQuality->itemText(i);
        QCOMPARE(entries, (QStringList{"1", "2", "3", "4", "8"}));
    }

    void afterArtwork()
    {
        Fixture f;
        QCOMPARE(f.panel.mpLabelKestraCurrentIterationsCount->text(), QString("0"));
        QCOMPARE(f.panel.mpSpinboxKestraTargetIterations->value(), f.Target()->GetValue());
        // Once bound, the target spinbox mirrors TARGET_ITERATIONS, with a range of 1 to 999999
        // and a step of 100.
        QCOMPARE(f.panel.mpSpinboxKestraTargetIterations->minimum(), 1);
        QCOMPARE(f.panel.mpSpinboxKestraTargetIterations->maximum(), 999999);
        QCOMPARE(f.panel.mpSpinboxKestraTargetIterations->singleStep(), 100);
    }

    // Render off and on: continue from what is rendered, or start again.
    void continueOrRestart_data()
    {
        QTest::addColumn<int>("done");
        QTest::addColumn<int>("target");
        QTest::addColumn<bool>("moved");
        QTest::addColumn<bool>("restart");
        QTest::addColumn<bool>("drawing");
        // Columns: iterations done, new target, moved flag, then the expected restart and drawing.
        // With 3000 of 5000 done, rendering continues. A moved field, a target below what is done,
        // or nothing rendered yet each flag a restart without drawing. A target equal to done does
        // neither.
        QTest::newRow("3000 of 5000") << 3000 << 5000 << false << false << true;
        QTest::newRow("a moved field") << 3000 << 5000 << true << true << false;
        QTest::newRow("target 2000") << 3000 << 2000 << false << true << false;
        QTest::newRow("target 8000") << 3000 << 8000 << false << false << true;
        QTest::newRow("5000 of 5000") << 5000 << 5000 << false << false << false;
        QTest::newRow("nothing yet") << 0 << 5000 << false << true << false;
    }
    void continueOrRestart()
    {
        QFETCH(int, done);
        QFETCH(int, target);
        QFETCH(bool, moved);
        QFETCH(bool, restart);
        QFETCH(bool, drawing);
        Fixture f;
        // Render starts checked, so this first click turns rendering off.
        f.panel.mpButtonKestraRender->click();
        QVERIFY(!f.art.painter.IsRenderingEnabled());
        f.Rendered(done);
        f.Target()->SetValue(target);
        f.editor.mMoved = moved;
        QSignalSpy toggled(&f.panel, &PanelControls::RenderButtonToggled);
        f.panel.mpButtonKestraRender->click();
        QVERIFY(f.art.painter.IsRenderingEnabled());
        QCOMPARE(toggled.count(), 1);
        QCOMPARE(toggled.at(0).at(0).toBool(), true);
        QCOMPARE(f.art.Field()->mRestart.load(), restart);
        QCOMPARE(f.Brush()->IsDrawing(), drawing);
        // In every row the completed count is left as it was. A restart is only flagged, not
        // carried out here.
        QCOMPARE(f.art.Field()->mIterations.load(), done);
    }

    void returnInTheTargetBox_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("target");
        QTest::addColumn<bool>("restart");
        QTest::addColumn<bool>("drawing");
        QTest::newRow("Return, 2000") << int(Qt::Key_Return) << 2000 << true << false;
        QTest::newRow("Enter, 8000") << int(Qt::Key_Enter) << 8000 << false << true;
        QTest::newRow("Return at 5000 of 5000") << int(Qt::Key_Return) << 5000 << false << false;
        QTest::newRow("another key") << int(Qt::Key_A) << 2000 << false << false;
    }
    void returnInTheTargetBox()
    {
        QFETCH(int, key);
        QFETCH(int, target);
        QFETCH(bool, restart);
        QFETCH(bool, drawing);
        Fixture f;
        // Renders 5000 for the row whose target is 5000, so that row hits its target exactly, and
        // 3000 for the others.
        f.Rendered(target == 5000 ? 5000 : 3000);
        f.Target()->SetValue(target);
        // Return and Enter apply the same continue-or-restart choice as switching Render on. Any
        // other key changes nothing.
        f.panel.on_spinboxKestraTargetIterations_KeyPressed(key);
        QCOMPARE(f.art.Field()->mRestart.load(), restart);
        QCOMPARE(f.Brush()->IsDrawing(), drawing);
    }

    void returnWhileEditingClicksRender()
    {
        Fixture f;
        f.panel.mpButtonKestraRender->click();
        f.Rendered(3000);
        // Rendering was switched off. Return turns Render back on, and since 3000 is below the
        // default target of 5000, drawing continues.
        f.panel.on_spinboxKestraTargetIterations_KeyPressed(Qt::Key_Return);
        QVERIFY(f.panel.mpButtonKestraRender->isChecked());
        QVERIFY(f.art.painter.IsRenderingEnabled());
        QVERIFY(f.Brush()->IsDrawing());
    }

    // Nothing to render from here: the button springs back and the render switch stays.
    void nothingToRenderUnchecksRenderAnimation_data()
    {
        QTest::addColumn<QVector<int>>("keys");
        QTest::addColumn<int>("current");
        QTest::newRow("no keyframes") << QVector<int>{} << 1;
        QTest::newRow("past the last keyframe") << QVector<int>{2, 5} << 6;
    }
    void nothingToRenderUnchecksRenderAnimation()
    {
        QFETCH(QVector<int>, keys);
        QFETCH(int, current);
        Fixture f;
        Animation* animation = Animation::Instance();
        animation->mKeyframes.clear();
        // Each keyframe sits on the target parameter's track with the value 5000.
        for (int frame : keys)
            animation->Track(f.Target())[frame] = std::make_shared<Keyframe>(frame, std::vector<float>{5000});
        int const before = animation->mCurrentFrame.load();
        animation->mCurrentFrame = current;
        QSignalSpy anim(&f.panel, &PanelControls::AnimButtonToggled);
        f.panel.mpButtonKestraRenderAnim->click();
        // The global frame and keyframes are restored before the checks. A failing QVERIFY returns
        // at once and would otherwise leave the singleton changed for later tests.
        animation->mCurrentFrame = before;
        animation->mKeyframes.clear();
        QVERIFY(!f.panel.mpButtonKestraRenderAnim->isChecked());
        QCOMPARE(anim.count(), 1);
        // The button is unchecked again and its signal reports false exactly once. Render keeps
        // the checked state it had.
        QCOMPARE(anim.at(0).at(0).toBool(), false);
        QVERIFY(f.panel.mpButtonKestraRender->isChecked());
    }

    // The end of an animation render (here a final render's) gives Render back the state it had
    // when the render began, and with it the render of the picture.
    void renderComesBackAfterTheAnimation_data()
    {
        QTest::addColumn<bool>("renderBefore");
        QTest::newRow("rendering before") << true;
        QTest::newRow("editing before") << false;
    }
    void renderComesBackAfterTheAnimation()
    {
        QFETCH(bool, renderBefore);
        Fixture f;
        Animation* animation = Animation::Instance();
        animation->mKeyframes.clear();
        // A single keyframe at the animation's first frame, so an animation render has something
        // to do.
        animation->Track(f.Target())[animation->mMin] = std::make_shared<Keyframe>(animation->mMin, std::vector<float>{5000});
        if (!renderBefore)
            f.panel.mpButtonKestraRender->click();
        QSignalSpy toggled(&f.panel, &PanelControls::RenderButtonToggled);
        // Disabling the panel stands for the start of an animation render. Animation is checked,
        // Render is unchecked and locked, and rendering is kept enabled.
        f.panel.SetDisabled(true);
        QVERIFY(f.panel.mpButtonKestraRenderAnim->isChecked());
        QVERIFY(!f.panel.mpButtonKestraRender->isChecked());
        QVERIFY(!f.panel.mpButtonKestraRender->isEnabled());
        QVERIFY(f.panel.mpButtonKestraRenderAnim->isEnabled());
        QVERIFY(f.art.painter.IsRenderingEnabled());
        // The render of the last frame stopped short of the target.
        f.Rendered(3000);
        // Re-enabling the panel ends the animation render. Render's earlier state comes back, and
        // a render that was on continues from the 3000 already done.
        f.panel.SetDisabled(false);
        QVERIFY(!f.panel.mpButtonKestraRenderAnim->isChecked());
        QVERIFY(f.panel.mpButtonKestraRender->isEnabled());
        QCOMPARE(f.panel.mpButtonKestraRender->isChecked(), renderBefore);
        QCOMPARE(f.art.painter.IsRenderingEnabled(), renderBefore);
        QCOMPARE(f.Brush()->IsDrawing(), renderBefore);
        QCOMPARE(f.art.Field()->mIterations.load(), 3000);
        // The menu's check mark follows: off at the start, back on at the end when it was on.
        QCOMPARE(toggled.count(), renderBefore ? 2 : 1);
        QCOMPARE(toggled.last().at(0).toBool(), renderBefore);
        animation->mKeyframes.clear();
    }

    // Render lit during the animation render stays lit when the animation render is switched off,
    // and the render goes on from where it stood.
    void renderLitDuringTheAnimationKeepsRunning()
    {
        Fixture f;
        Animation* animation = Animation::Instance();
        animation->mKeyframes.clear();
        animation->Track(f.Target())[animation->mMin] = std::make_shared<Keyframe>(animation->mMin, std::vector<float>{5000});
        f.Rendered(3000);
        // Starting the animation render unchecks Render.
        f.panel.mpButtonKestraRenderAnim->click();
        QVERIFY(!f.panel.mpButtonKestraRender->isChecked());
        // Render can be clicked during the animation render without ending it.
        f.panel.mpButtonKestraRender->click();
        QVERIFY(f.panel.mpButtonKestraRenderAnim->isChecked());
        // Stopping the animation keeps the Render the user lit. Drawing goes on from 3000 without
        // a restart.
        f.panel.mpButtonKestraRenderAnim->click();
        QVERIFY(f.panel.mpButtonKestraRender->isChecked());
        QVERIFY(f.art.painter.IsRenderingEnabled());
        QVERIFY(f.Brush()->IsDrawing());
        QCOMPARE(f.art.Field()->mIterations.load(), 3000);
        animation->mKeyframes.clear();
    }

    void qualityIsOneStepRecordedByThePainter()
    {
        Fixture f;
        f.panel.mpComboboxQuality->setCurrentText("4");
        // Update lets the painter apply and record the change. Both quality changes still merge
        // into one undo step.
        f.art.painter.Update();
        f.panel.mpComboboxQuality->setCurrentText("2");
        f.art.painter.Update();
        QCoreApplication::processEvents();
        QCOMPARE(f.art.painter.GetCanvas()->GetSampleFactor(), 2.0f);
        QCOMPARE(f.Steps(), 1);
        // The spy starts only now, so it watches just the combo update caused by undo.
        QSignalSpy changed(f.panel.mpComboboxQuality, QOverload<int>::of(&QComboBox::currentIndexChanged));
        f.art.painter.Undo();
        f.art.painter.Update();
        QCoreApplication::processEvents();
        QCOMPARE(f.art.painter.GetCanvas()->GetSampleFactor(), 1.0f);
        QCOMPARE(f.panel.mpComboboxQuality->currentText(), QString("1"));
        // Undo brings the sample factor back to 1 and shows "1" in the combo, with no
        // currentIndexChanged emitted.
        QCOMPARE(changed.count(), 0);
    }

    void typedTargetIsOneStep()
    {
        Fixture f;
        QLineEdit* edit = f.panel.mpSpinboxKestraTargetIterations->findChild<QLineEdit*>();
        edit->selectAll();
        // Typing four characters changes the value at each keystroke (6, 60, 600, 6000), yet only
        // one step is recorded.
        QTest::keyClicks(edit, "6000");
        QCOMPARE(f.Target()->GetValue(), 6000);
        QCOMPARE(f.Steps(), 1);
        f.art.painter.Undo();
        // Undo returns the target to 5000, the fixture's default. The spinbox follows after events
        // run.
        QCOMPARE(f.Target()->GetValue(), 5000);
        QCoreApplication::processEvents();
        QCOMPARE(f.panel.mpSpinboxKestraTargetIterations->value(), 5000);
    }

    void useActualValue_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<int>("target");
        QTest::newRow("3120") << "3120" << 3120;
        // The label text is read as a number. A 0, or text that is not a number, gives the spinbox
        // minimum of 1.
        QTest::newRow("0") << "0" << 1;
        QTest::newRow("not a number") << "%d" << 1;
    }
    void useActualValue()
    {
        QFETCH(QString, label);
        QFETCH(int, target);
        Fixture f;
        f.panel.mpLabelKestraCurrentIterationsCount->setText(label);
        f.panel.mpButtonCopyIterationsCount->click();
        QCOMPARE(f.Target()->GetValue(), target);
    }

    // The render's progress is shown, and is no change of the artwork.
    void progressLeavesTheArtworkSaved_data()
    {
        QTest::addColumn<int>("progress");
        QTest::newRow("100") << 100;
        QTest::newRow("101") << 101;
        QTest::newRow("5000") << 5000;
    }
    void progressLeavesTheArtworkSaved()
    {
        QFETCH(int, progress);
        Fixture f;
        f.art.painter.SetArtworkSaved(true);
        // Progress only updates the count label. The artwork stays marked as saved.
        f.panel.OnKestraProgress(progress);
        QVERIFY(f.art.painter.IsArtworkSaved());
        QCOMPARE(f.panel.mpLabelKestraCurrentIterationsCount->text(), QString::number(progress));
    }

    // Random fields drive the field editor, which lives in the GUI thread.
    void randomRunsInTheGuiThread()
    {
        Fixture f;
        f.panel.mpButtonKestraRandom->click();
        QCOMPARE(f.editor.mRandomized, 1);
        QCOMPARE(f.editor.mRandomThread, QThread::currentThread());
        // The editor is asked for fields sized to the canvas.
        QCOMPARE(f.editor.mSize, QSize(f.art.painter.GetCanvas()->GetWidth(), f.art.painter.GetCanvas()->GetHeight()));
        QSignalSpy timeline(&f.art.painter, &PainterQtInterface::TimelineChanged_signal);
        // When the editor reports an automatic keyframe, the panel emits TimelineChanged once.
        f.editor.mAutoKeyframe = true;
        f.panel.mpButtonKestraRandom->click();
        QCOMPARE(timeline.count(), 1);
    }

    void editButtonFollowsTheEditor()
    {
        Fixture f;
        // The button follows the editor through its edit-mode callback. The button's own click
        // then switches the editor off again.
        f.panel.SwitchKestraEdit();
        QVERIFY(f.editor.mEdit);
        QVERIFY(f.panel.mpButtonEdit->isChecked());
        f.panel.mpButtonEdit->click();
        QVERIFY(!f.editor.mEdit);
    }

    // The sizes the application's style sheet gives the panel and its controls, at 96 DPI.
    void styleSheetSizes()
    {
        // The sizes below hold only at 96 DPI with the application style sheet loaded.
        DpiManager::Instance().SetDpi(96.0f);
        StylesheetManager::Instance().Reload();
        PanelControls panel;
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        QCOMPARE(panel.minimumHeight(), 150);
        QCOMPARE(panel.maximumHeight(), 150);
        QCOMPARE(panel.minimumWidth(), 188);
        QVERIFY(panel.mpButtonEdit->width() >= 48 && panel.mpButtonEdit->height() >= 22);
        QCOMPARE(panel.mpButtonKestraRandom->size(), QSize(22, 22));
        QCOMPARE(panel.mpButtonKestraRender->height(), 32);
        QCOMPARE(panel.mpButtonKestraRenderAnim->height(), 32);
        for (QPushButton* small :
             {panel.mpButtonAddField, panel.mpButtonDeleteField, panel.mpButtonCopyIterationsCount}) {
            QCOMPARE(small->size(), QSize(18, 18));
            QCOMPARE(small->iconSize(), QSize(14, 14));
        }
        QCOMPARE(panel.mpSpinboxKestraNumMag->width(), 18);
        // 64 drawn, with 4 of room at the right.
        QCOMPARE(panel.mpSpinboxKestraTargetIterations->width(), 68);
        // Clears the application style sheet so the sizes set here do not carry into later tests.
        qApp->setStyleSheet(QString());
    }

    void tooltip()
    {
        QMainWindow window;
        // The panel finds shortcuts among the registered main window's actions. The one with id
        // "remove" supplies the Delete key text.
        set_main_window_widget(&window);
        auto* remove = new QAction(&window);
        remove->setProperty("id", "remove");
        remove->setShortcut(QKeySequence(Qt::Key_Delete));
        PanelControls panel;
        panel.UpdateToolTips();
        QCOMPARE(panel.mpButtonDeleteField->toolTip(), QString("Remove Fields (Del)"));
        remove->setShortcut(QKeySequence());
        panel.UpdateToolTips();
        // Without a shortcut, the parenthesised key is dropped and a trailing space remains.
        QCOMPARE(panel.mpButtonDeleteField->toolTip(), QString("Remove Fields "));
        unregister_main_window_widget(&window);
    }
};

QTEST_MAIN(TestPanelControls)
#include "test_panel_controls.moc"
