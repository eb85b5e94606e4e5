// The filters, modifiers and contrast panels over a real painter with a light-field layer.
#include "common/painter/actions/actions.h"
#include "common/painter/base/parameter_bool.h"
#include "common/painter/base/parameter_color.h"
#include "common/painter/base/parameter_enum.h"
#include "common/painter/base/parameter_float.h"
#include "common/painter/image/image_effects_tint_direction.h"
#include "common/painter/image/palette.h"
#include "common/qt/colors/color_button.h"
#include "common/qt/widgets/combo_box_base.h"
#include "halvane/lightfield/kestra_fields.h"
#include "halvane/qt/panels/panel_contrast.h"
#include "halvane/qt/panels/panel_filters.h"
#include "halvane/qt/panels/panel_modifiers.h"
#include "support/halvane_artwork.h"

#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QThread>
#include <QtTest>
#include <memory>

using Ids = KestraFieldsParameterIds;
using BrushIds = KestraBrushParameterIds;

namespace
{
// Builds a panel of type Panel bound to a fresh artwork's painter. The fields below are
// constructed in declaration order, so the artwork exists before the panel and is destroyed after
// it.
template <class Panel> struct Fixture
{
    // The undo history is emptied before the panel is bound, so Steps() counts only actions the
    // test itself causes. The panel is bound first and then receives both initialization calls,
    // the order the panels are given in every test here.
    Fixture()
    {
        art.painter.GetActions()->Clear();
        panel.SetPainter(&art.painter);
        panel.PainterInitializationFinished();
        panel.ArtworkInitializationFinished();
    }
    KestraFields* Fields() { return art.Field()->GetKestraFields(); }
    // Number of recorded undo steps. The tests compare it with how many user gestures they made,
    // to check that related changes merge into one step.
    int Steps() { return art.painter.GetActions()->GetCount(); }
    void Undo() { art.painter.Undo(); }
    // Runs f in another thread, as the painter thread changes parameters during undo.
    void InAnotherThread(std::function<void()> const& f)
    {
        std::unique_ptr<QThread> t(QThread::create(f));
        t->start();
        // Waits at most 10 seconds. If the thread has not finished by then, QVERIFY fails the test
        // and returns from this helper.
        QVERIFY(t->wait(10000));
    }

    HalvaneArtwork<> art{200, 100};
    Panel panel;
};
} // namespace

class TestEffectPanels : public QObject
{
    Q_OBJECT

private slots:
    void rotateCycle()
    {
        Fixture<PanelFilters> f;
        ParameterEnum* d = f.Fields()->mpParameters->GetEnum(Ids::TINT_DIRECTION);
        d->SetValue(ImageEffectsTintDirection::UP);
        f.Fields()->mpParameters->GetBool(Ids::DO_TINT)->SetValue(true);
        // Clears the steps recorded by the two SetValue calls above, so the loop's expected counts
        // run 1 to 4.
        f.art.painter.GetActions()->Clear();
        // Starting from UP, each click turns clockwise. The fourth click comes back to UP, and
        // each click is its own undo step.
        int const expected[] = {ImageEffectsTintDirection::RIGHT, ImageEffectsTintDirection::DOWN,
                                ImageEffectsTintDirection::LEFT, ImageEffectsTintDirection::UP};
        for (int i = 0; i < 4; ++i) {
            f.panel.mpButtonTintDirectionRotate->click();
            QCOMPARE(d->GetValue(), expected[i]);
            QCOMPARE(f.Steps(), i + 1);
        }
        // Undoing only the last click (LEFT to UP) leaves the value at LEFT.
        f.Undo();
        QCOMPARE(d->GetValue(), int(ImageEffectsTintDirection::LEFT));
    }

    void switchesEnableTheirWidgets()
    {
        Fixture<PanelFilters> f;
        // SwitchTint toggles tint. The checkbox, the DO_TINT parameter and the tint widgets'
        // enabled state must all agree, whichever state the artwork started in.
        f.panel.SwitchTint();
        bool const tint = f.panel.mpCheckboxTint->isChecked();
        QCOMPARE(f.Fields()->mpParameters->GetBool(Ids::DO_TINT)->GetValue(), tint);
        QCOMPARE(f.panel.mpColorTint->isEnabled(), tint);
        QCOMPARE(f.panel.mpSliders[PanelFilters::TINT_STRENGTH]->isEnabled(), tint);
        f.panel.SwitchTint();
        // After the second toggle, the rotate button's enabled state is the opposite of the first
        // toggle's tint state.
        QCOMPARE(f.panel.mpButtonTintDirectionRotate->isEnabled(), !tint);
        // Glow is changed through the parameter rather than the panel, so these checks cover the
        // parameter-to-GUI direction.
        f.Fields()->mpParameters->GetBool(Ids::DO_GLOW)->SetValue(false);
        QVERIFY(!f.panel.mpLabelGlowRadius->isEnabled());
        QVERIFY(!f.panel.mpSpinboxes[PanelFilters::GLOW_STRENGTH]->isEnabled());
        f.Fields()->mpParameters->GetBool(Ids::DO_GLOW)->SetValue(true);
        QVERIFY(f.panel.mpLabelGlowRadius->isEnabled());
        QVERIFY(f.panel.mpButtonKestraGlow->isChecked());
    }

    void glowChangedInThePainterThreadReachesTheGui()
    {
        Fixture<PanelFilters> f;
        ParameterBool* glow = f.Fields()->mpParameters->GetBool(Ids::DO_GLOW);
        bool const before = glow->GetValue();
        f.InAnotherThread([&] { glow->SetValue(!before); });
        // QTRY_COMPARE keeps processing events until the value matches or it times out, so an
        // update that reaches the GUI through the event loop has time to arrive.
        QTRY_COMPARE(f.panel.mpButtonKestraGlow->isChecked(), !before);
        QTRY_COMPARE(f.panel.mpSliders[PanelFilters::GLOW_RADIUS]->isEnabled(), !before);
    }

    void sliderDragIsOneStep()
    {
        Fixture<PanelFilters> f;
        QSlider* s = f.panel.mpSliders[PanelFilters::OPACITY];
        int const start = s->value();
        // Picks a target well away from the start, so both setValue calls are real changes. For
        // example, start 60 gives 10 then 15, and start 20 gives 80 then 85.
        int const a = start > 50 ? 10 : 80;
        s->setValue(a);
        s->setValue(a + 5);
        // The two moves count as one drag and merge into a single undo step.
        QCOMPARE(f.Steps(), 1);
        f.Undo();
        // The slider is checked only after pending events run, which gives the panel's reaction to
        // the undo time to reach it.
        QCoreApplication::processEvents();
        QCOMPARE(s->value(), start);
    }

    void transparentTintColour()
    {
        Fixture<PanelFilters> f;
        auto* colour = static_cast<ParameterColor*>(f.Fields()->mpParameters->Get(Ids::TINT_COLOR));
        // Alpha 0 must survive in both directions: from button to parameter here, and from
        // parameter to button below.
        f.panel.mpColorTint->SetColor(QColor(10, 20, 30, 0));
        QCOMPARE(int(colour->GetValue().a), 0);
        QCOMPARE(int(colour->GetValue().r), 10);
        colour->SetValue(ColorA<unsigned char>(1, 2, 3, 0));
        QCOMPARE(f.panel.mpColorTint->GetColor(), QColor(1, 2, 3, 0));
    }

    void waveNoneDisablesItsSliders()
    {
        Fixture<PanelModifiers> f;
        // Index 0 of the wave combo disables the wave length and amplitude controls. The label
        // found by object name stays enabled.
        f.panel.mpComboboxWaveTypes->setCurrentIndex(0);
        QVERIFY(!f.panel.mpSliders[PanelModifiers::WAVE_LENGTH]->isEnabled());
        QVERIFY(!f.panel.mpSpinboxes[PanelModifiers::WAVE_AMPLITUDE]->isEnabled());
        QVERIFY(f.panel.findChild<QLabel*>("label_7")->isEnabled());
        f.panel.mpComboboxWaveTypes->setCurrentIndex(2);
        QVERIFY(f.panel.mpSliders[PanelModifiers::WAVE_LENGTH]->isEnabled());
    }

    void comboIndicesToEnums_data()
    {
        QTest::addColumn<int>("variation");
        QTest::addColumn<int>("wave");
        QTest::newRow("Uniform, Horizontal") << 1 << 4;
        QTest::newRow("Random, Circle") << 0 << 1;
    }
    void comboIndicesToEnums()
    {
        QFETCH(int, variation);
        QFETCH(int, wave);
        Fixture<PanelModifiers> f;
        // Going through the other index first (1 - variation, since both rows use 0 or 1) makes
        // the second setCurrentIndex a real change, so the panel always reacts to it.
        f.panel.mpComboboxVariationTypes->setCurrentIndex(1 - variation);
        f.panel.mpComboboxVariationTypes->setCurrentIndex(variation);
        f.panel.mpComboboxWaveTypes->setCurrentIndex(wave);
        // Both rows expect each combo's index to be passed straight through as the enum value.
        QCOMPARE(f.Fields()->mpBrushParameters->GetEnum(BrushIds::VARIATIONS_TYPE)->GetValue(), variation);
        QCOMPARE(f.Fields()->mpBrushParameters->GetEnum(BrushIds::WAVE_TYPE)->GetValue(), wave);
    }

    void undoOfAWaveChangeMovesTheCombo()
    {
        Fixture<PanelModifiers> f;
        int const before = f.panel.mpComboboxWaveTypes->currentIndex();
        // Chooses 1 or 3, whichever differs from the current index, so exactly one step is
        // recorded.
        f.panel.mpComboboxWaveTypes->setCurrentIndex(before == 3 ? 1 : 3);
        QCOMPARE(f.Steps(), 1);
        f.Undo();
        QCoreApplication::processEvents();
        // Undo must move the combo back to its previous index once pending events have run.
        QCOMPARE(f.panel.mpComboboxWaveTypes->currentIndex(), before);
    }

    void contrastDefaults()
    {
        Fixture<PanelContrast> f;
        QCOMPARE(f.panel.mpSliders[0]->value(), 55);
        QCOMPARE(f.panel.mpSliders[1]->value(), 70);
        QCOMPARE(f.panel.mpSliders[2]->value(), 66);
        // Limit runs downwards.
        f.panel.mpSliders[2]->setValue(100);
        // Moving the third slider to its maximum of 100 gives a GRADIENT_NORM_MAX of 0.
        QCOMPARE(f.art.painter.GetPalette()->mParameters.GetFloat(PaletteParameterIds::GRADIENT_NORM_MAX)->GetValue(),
                 0.0f);
    }

    void twoTargetColourChangesTwoSteps()
    {
        Fixture<PanelContrast> f;
        ParameterEnum* target = f.art.painter.GetPalette()->mParameters.GetEnum(PaletteParameterIds::GRADIENT_TARGET_COLOR);
        int const v = target->GetValue();
        // Each parameter change of the target colour is its own step, even the one that returns it
        // to v, which gives 2.
        target->SetValue(v == 0 ? 1 : 0);
        target->SetValue(v);
        QCOMPARE(f.Steps(), 2);
        // The two slider moves merge into one step, so the total is 3.
        f.panel.mpSliders[0]->setValue(10);
        f.panel.mpSliders[0]->setValue(12);
        QCOMPARE(f.Steps(), 3);
    }

    // None of these panels is ever given a painter, which checks that they tolerate that.
    void noPainterBindsNothing()
    {
        HalvaneArtwork<> art{200, 100};
        LayerManager* layers = art.painter.GetLayerManager();
        PanelFilters filters;
        PanelModifiers modifiers;
        // No painter core at all: nothing to find.
        filters.PainterInitializationFinished();
        filters.ArtworkInitializationFinished();
        modifiers.PainterInitializationFinished();
        modifiers.ArtworkInitializationFinished();
        // The click and the combo change must not fail without a painter. The combo still moves
        // locally to index 3.
        filters.mpButtonTintDirectionRotate->click();
        modifiers.mpComboboxWaveTypes->setCurrentIndex(3);
        QCOMPARE(modifiers.mpComboboxWaveTypes->currentIndex(), 3);
        QVERIFY(layers);
    }
};

QTEST_MAIN(TestEffectPanels)
#include "test_effect_panels.moc"
