// The glow and blur dialogs previewing on a bitmap layer of a real painter.
#include "common/painter/actions/actions.h"
#include "common/painter/base/functor_call.h"
#include "common/painter/core/painter_thread.h"
#include "common/painter/image/image.h"
#include "common/painter/image/image_effects.h"
#include "common/painter/layers/layer_bitmap.h"
#include "common/painter/layers/layer_manager.h"
#include "common/painter/view/renderer_qt.h"
#include "common/qt/dialogs/dialog_effect_blur.h"
#include "common/qt/dialogs/dialog_effect_glow.h"
#include "support/drain_queues.h"
#include "support/modal_closer.h"
#include "support/start_painter_thread.h"
#include "support/halvane_artwork.h"
#include "support/watchdog.h"

#include "../../common/qt/dialogs/modal_answer.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QSemaphore>
#include <QSpinBox>
#include <QtTest>
#include <cstring>
#include <functional>
#include <vector>

namespace
{
using Bytes = std::vector<unsigned char>;

// Copies the image's whole pixel buffer, width times height times four bytes, into a vector so
// pictures can be compared byte for byte after the image changes.
Bytes bytes_of(Image const* image)
{
    auto const* p = image->GetPixels();
    return Bytes(p, p + size_t(image->GetWidth()) * size_t(image->GetHeight()) * 4);
}

// Squares of opaque colour on transparent, so glow and blur both change the picture.
void paint_pattern(Image* image, int seed)
{
    unsigned char* p = image->GetPixels();
    for (int y = 0; y < image->GetHeight(); ++y)
        for (int x = 0; x < image->GetWidth(); ++x) {
            // Pixels lie row after row at four bytes each; for example x=10, y=2 on a 96-wide
            // image starts at byte (2*96+10)*4 = 808.
            unsigned char* px = p + (size_t(y) * size_t(image->GetWidth()) + size_t(x)) * 4;
            // Cells 9 pixels wide and 7 tall are lit when column cell plus row cell plus seed is
            // divisible by 3: x=0, y=0 with seed 0 gives 0, lit; x=20, y=3 gives 2+0+0=2, dark.
            // Another seed shifts the diagonal bands, so a layer painted with seed 1 differs from
            // one painted with seed 0.
            bool const on = ((x / 9 + y / 7 + seed) % 3) == 0;
            px[0] = on ? 200 : 0;
            px[1] = on ? 60 : 0;
            px[2] = on ? 120 : 0;
            px[3] = on ? 255 : 0;
        }
    // The pixels were written directly, so the whole image is marked dirty, from 0,0 to the last
    // column and row inclusive.
    image->AddDirtyRect(0, 0, image->GetWidth() - 1, image->GetHeight() - 1);
}

// Runs the effect on a fresh image holding a copy of the given bytes, so neither the vector nor
// the layer is touched; original.size() must be width*height*4 for the memcpy to fill the copy
// exactly.
Bytes expected_effect(Bytes const& original, int width, int height, std::function<void(Image*)> const& effect)
{
    Image copy(width, height);
    std::memcpy(copy.GetPixels(), original.data(), original.size());
    effect(&copy);
    return bytes_of(&copy);
}

struct Rig
{
    // Takes the artwork's bitmap layer, makes it current, paints the seed-0 pattern, updates the
    // snapshot and clears the actions, so each test starts from a known picture and zero undo
    // steps.
    Rig()
    {
        LayerManager* layers = art.painter.GetLayerManager();
        layer = dynamic_cast<LayerBitmap*>(layers->GetLayerByType(LayerType::BITMAP));
        layers->SetCurrentLayerById(layer->GetId(), false);
        paint_pattern(layer->GetImage(), 0);
        art.painter.UpdateOldSnapPix();
        art.painter.GetActions()->Clear();
        original = bytes_of(layer->GetImage());
    }
    Bytes Now() const { return bytes_of(layer->GetImage()); }
    int W() const { return layer->GetImage()->GetWidth(); }
    int H() const { return layer->GetImage()->GetHeight(); }
    int Steps() { return art.painter.GetActions()->GetCount(); }

    HalvaneArtwork<> art{96, 64};
    LayerBitmap* layer = nullptr;
    Bytes original;
};
} // namespace

class TestDialogEffects : public QObject
{
    Q_OBJECT

private slots:
    // The preview runs as soon as the dialog shows, as glow at strength 0.5 and radius 6; strength
    // 0 gives back the original, and Escape leaves the layer unchanged with no undo step.
    void glowPreviewsAsShownAndAtPosition13()
    {
        Rig rig;
        DialogEffectGlow dialog;
        dialog.SetPainter(&rig.art.painter);
        Bytes onShow, at13, at0;
        // The handler runs while exec below is blocked in the dialog's modal loop, so these
        // snapshots are taken while the dialog is open.
        answer_next_modal([&](QWidget* w) {
            onShow = rig.Now();
            dialog.RadiusSpinBox()->setValue(13);
            at13 = rig.Now();
            dialog.StrengthSpinBox()->setValue(0);
            at0 = rig.Now();
            QTest::keyClick(w, Qt::Key_Escape);
        });
        dialog.exec();
        QVERIFY(onShow == expected_effect(rig.original, rig.W(), rig.H(),
                                          [](Image* i) { ImageEffects::Glow(i, 0.5f, 6); }));
        QVERIFY(onShow != rig.original);
        QVERIFY(at13 == onShow); // position 13 is radius 6 as well
        QVERIFY(at0 == rig.original);
        QVERIFY(rig.Now() == rig.original);
        QCOMPARE(rig.Steps(), 0);
    }

    // Each row is one way of closing the dialog other than OK.
    void closingAnyOtherWayRestores_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("Cancel") << "Cancel";
        QTest::newRow("Escape") << "Escape";
        QTest::newRow("close") << "close";
    }
    void closingAnyOtherWayRestores()
    {
        QFETCH(QString, how);
        Rig rig;
        DialogEffectBlur dialog;
        dialog.SetPainter(&rig.art.painter);
        bool changed = false;
        answer_next_modal([&](QWidget* w) {
            // Records that the preview had already changed the layer, so the later equality with
            // the original shows a restore and not a preview that never ran.
            changed = rig.Now() != rig.original;
            if (how == "Cancel")
                dialog.ButtonBox()->button(QDialogButtonBox::Cancel)->click();
            else if (how == "Escape")
                QTest::keyClick(w, Qt::Key_Escape);
            else
                w->close();
        });
        dialog.exec();
        QVERIFY(changed);
        QVERIFY(rig.Now() == rig.original);
        QCOMPARE(rig.Steps(), 0);
    }

    // In both rows OK must leave exactly one undo step holding the blur.
    void okIsOneStepAndBlurRunsTwoPasses_data()
    {
        QTest::addColumn<bool>("preview");
        QTest::newRow("with preview") << true;
        QTest::newRow("preview off: applied at OK") << false;
    }
    void okIsOneStepAndBlurRunsTwoPasses()
    {
        QFETCH(bool, preview);
        Rig rig;
        DialogEffectBlur dialog;
        dialog.SetPainter(&rig.art.painter);
        Bytes during;
        answer_next_modal([&](QWidget*) {
            dialog.PreviewCheckBox()->setChecked(preview);
            dialog.RadiusSpinBox()->setValue(8); // radius 4
            during = rig.Now();
            dialog.ButtonBox()->button(QDialogButtonBox::Ok)->click();
        });
        dialog.exec();
        // The expected picture is FastBlur with radius 4 applied twice, matching spin box position
        // 8.
        Bytes const twice = expected_effect(rig.original, rig.W(), rig.H(), [](Image* i) {
            ImageEffects::FastBlur(i, 4);
            ImageEffects::FastBlur(i, 4);
        });
        // With preview on, the layer already shows the final picture before OK; with preview off
        // it must not.
        QCOMPARE(during == twice, preview);
        QVERIFY(rig.Now() == twice);
        QCOMPARE(rig.Steps(), 1);
        // Undo takes the whole effect back in one step.
        rig.art.painter.Undo();
        QVERIFY(rig.Now() == rig.original);
        dialog.PreviewCheckBox()->setChecked(true);
    }

    // The kept copy belongs to the layer it was taken from: another layer made current meanwhile
    // never receives it.
    void theCopyServesOnlyItsLayer()
    {
        Rig rig;
        LayerManager* layers = rig.art.painter.GetLayerManager();
        // A second bitmap layer, painted with seed 1 so its bytes differ from the first layer's.
        auto* other = dynamic_cast<LayerBitmap*>(layers->AddNewLayerBitmap(ColorAuc(0, 0, 0, 0)));
        QVERIFY(other && other != rig.layer);
        paint_pattern(other->GetImage(), 1);
        Bytes const otherBefore = bytes_of(other->GetImage());
        layers->SetCurrentLayerById(rig.layer->GetId(), false);
        DialogEffectGlow dialog;
        dialog.SetPainter(&rig.art.painter);
        answer_next_modal([&](QWidget* w) {
            // The current layer changes while the dialog is open, before a radius change that
            // would run the effect again; the other layer must end unchanged.
            layers->SetCurrentLayerById(other->GetId(), false);
            dialog.RadiusSpinBox()->setValue(20);
            QTest::keyClick(w, Qt::Key_Escape);
        });
        dialog.exec();
        QVERIFY(bytes_of(other->GetImage()) == otherBefore);
    }

    void withoutPainterTheDialogClosesAtOnce()
    {
        // Guards against the test hanging if the dialog did open modally and nothing closed it.
        Watchdog watchdog("an effect dialog without a painter");
        DialogEffectGlow dialog;
        // A dialog that showed would be rejected, and counted.
        ModalCloser closer;
        // exec returns 0, the rejected result, without the dialog ever being shown.
        QCOMPARE(dialog.exec(), 0);
        drain_gui_queue();
        QCOMPARE(closer.count, 0);
    }

    // With the painter in its own thread the tasks queue up; a burst of slider steps runs the
    // effect only a few times, each with the values current when it runs.
    void queuedStepsCoalesce()
    {
        Watchdog watchdog("queued effect steps");
        RendererQt renderer;
        PainterThread painterThread;
        // Stops and joins the painter thread on every exit from the test, including an early
        // return from a failed check.
        auto stop = qScopeGuard([&] {
            painterThread.quit();
            painterThread.wait();
        });
        auto* painter = static_cast<PainterHalvane*>(start_painter_thread(painterThread));
        // Runs f on the painter thread and blocks the test thread until it finishes, through a
        // semaphore released at the end of the task.
        auto inPainter = [&](std::function<void()> const& f) {
            QSemaphore done;
            exec_in_thread(
                &painterThread,
                [&] {
                    f();
                    done.release();
                },
                false, "test");
            done.acquire();
        };
        LayerBitmap* layer = nullptr;
        inPainter([&] {
            painter->SetGuiHooks([] { return Gradient(QColor(0, 0, 0, 0)); }, [](Gradient const&) {},
                                 [](QColor) {}, [] {});
            painter->SetRenderer(&renderer);
            // The 200 by 140 size is the one the expected picture is built with below.
            painter->SetupPainterCore(200, 140);
        });
        // The new artwork is made in a later pass of the main loop, which chooses the current layer.
        QTRY_VERIFY(painter->IsArtworkInitialized());
        QVERIFY(drain_queues(painter));
        inPainter([&] {
            LayerManager* layers = painter->GetLayerManager();
            layer = dynamic_cast<LayerBitmap*>(layers->GetLayerByType(LayerType::BITMAP));
            layers->SetCurrentLayerById(layer->GetId(), true);
            paint_pattern(layer->GetImage(), 0);
        });
        Bytes original;
        inPainter([&] { original = bytes_of(layer->GetImage()); });

        DialogEffectBlur dialog;
        dialog.SetPainter(painter);
        int current = -1;
        inPainter([&] { current = painter->GetLayerManager()->GetCurrentLayerId(); });
        QCOMPARE(current, layer->GetId());
        dialog.show();
        QTRY_COMPARE(dialog.EffectRuns(), 1);
        QSemaphore blocked, goOn;
        // Holds the painter thread: blocked tells the test the thread is stuck, and goOn frees it,
        // so the 50 spin box changes can only queue up meanwhile.
        exec_in_thread(
            &painterThread,
            [&] {
                blocked.release();
                goOn.acquire();
            },
            false, "hold");
        blocked.acquire();
        for (int i = 0; i < 50; ++i)
            dialog.RadiusSpinBox()->setValue(14 + i % 2);
        goOn.release();
        // An empty task queued behind all the others; once it has run, every earlier task has run
        // too.
        inPainter([] {});
        // One run came from showing the dialog; the 50 queued changes may add only one or two
        // more.
        QVERIFY(dialog.EffectRuns() >= 2);
        QVERIFY(dialog.EffectRuns() <= 3);
        Bytes preview;
        inPainter([&] { preview = bytes_of(layer->GetImage()); });
        // The effects' working memory is shared: the expected picture is made where the painter
        // runs its own effects.
        Bytes expected;
        inPainter([&] {
            expected = expected_effect(original, 200, 140, [](Image* i) {
                ImageEffects::FastBlur(i, 7);
                ImageEffects::FastBlur(i, 7);
            });
        });
        QVERIFY(preview == expected);
        // Rejecting restores the layer; the empty task waits until the painter thread has done so
        // before the check.
        dialog.reject();
        inPainter([] {});
        Bytes after;
        inPainter([&] { after = bytes_of(layer->GetImage()); });
        QVERIFY(after == original);
    }
};

// Creates the application and runs each private slot of the test class in turn.
QTEST_MAIN(TestDialogEffects)
#include "test_dialog_effects.moc"
