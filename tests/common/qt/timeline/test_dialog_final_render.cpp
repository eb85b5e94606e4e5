/*
 * Drives DialogFinalRender through its widgets and checks what it shows, what it writes under the
 * final_render settings group and when it refuses to accept. Each test opens the dialog modally
 * through Open, which queues the test's step to run inside exec and closes the dialog if the step
 * left it open. init empties the settings store and sets the open/save folder and a 1 to 100 frame
 * range before every test, so the dialog starts from its defaults. Stored reads a final_render key
 * back, and MessageBoxRecorder collects the boxes a refusal raises.
 */
#include "common/painter/animation/animation.h"
#include "common/painter/app/data_locations.h"
#include "common/painter/app/settings.h"
#include "common/qt/timeline/dialog_final_render.h"
#include "common/qt/widgets/combo_box_base.h"
#include "support/message_box_recorder.h"
#include "support/private_settings.h"
#include "support/watchdog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <functional>

class TestDialogFinalRender : public QObject
{
    Q_OBJECT
    QTemporaryDir mStore;

    // Shows the dialog, runs the step inside its showing, and closes it if the step did not.
    static int Open(DialogFinalRender& dialog, std::function<void()> step)
    {
        // A zero-delay timer fires only once exec below has started its event loop, so the step
        // sees the dialog shown; with the dialog as context object the call is dropped if the
        // dialog is destroyed first.
        QTimer::singleShot(0, &dialog, [&dialog, step] {
            step();
            // Rejecting here keeps exec from waiting forever when the step leaves the dialog open.
            if (dialog.isVisible())
                dialog.reject();
        });
        // Returns exec's result, QDialog::Accepted or Rejected, which
        // RenderSavesAndHandsOutTheFrames checks.
        return dialog.exec();
    }
    static QPushButton* Apply(DialogFinalRender& d)
    {
        return d.GetUi()->buttonBox->button(QDialogButtonBox::Apply);
    }
    static QString Stored(QString const& key)
    {
        // Empty when the key was never written, which the refusal and close tests rely on.
        return Settings().value("final_render/" + key).toString();
    }

private slots:
    // Settings for every test in this file go to the temporary store.
    void initTestCase() { QVERIFY(use_private_settings(mStore.path())); }
    void init()
    {
        Settings settings;
        // Starting from an empty store makes the dialog fall back to its defaults; the open/save
        // folder is the base the default render path is built on.
        settings.clear();
        settings.setValue("open_save_file_path", pictures_location());
        // Animation's range is shared state, so it is reset before each test.
        Animation::Instance()->SetMin(1);
        Animation::Instance()->SetMax(100);
    }

    void DefaultsOnAnEmptyStore()
    {
        Watchdog watchdog("dialog defaults");
        DialogFinalRender dialog;
        Ui_DialogFinalRender& ui = *dialog.GetUi();
        Open(dialog, [&] {
            QCOMPARE(ui.comboBoxFormat->currentText(), QString("png"));
            QCOMPARE(ui.comboBoxExt->currentText(), QString("name.#.format"));
            QVERIFY(ui.comboBoxExt->isVisible());
            QVERIFY(!ui.lineEditFps->isVisible());
            QCOMPARE(ui.labelVideo->text(), QString("Image sequence"));
            // The preview joins the name, frame 1 padded to five digits and the format, following
            // the name.#.format pattern.
            QCOMPARE(ui.labelPathFinal->text(), QString("anim.00001.png"));
            // For an image sequence the render path is a folder named after the file name inside
            // the open/save folder.
            QCOMPARE(dialog.GetRenderPath(), QDir(pictures_location()).filePath("anim"));
            QCOMPARE(ui.spinboxPadding->value(), 5);
            QCOMPARE(ui.lineEditFilename->text(), QString("anim"));
            QCOMPARE(ui.lineEditFps->text(), QString("25"));
            QCOMPARE(ui.comboBoxCodec->currentText(), QString("h264"));
            QVERIFY(ui.radioButtonBasic->isChecked());
            QCOMPARE(ui.spinboxCrf->value(), 51);
            QCOMPARE(ui.comboBoxProfile->currentText(), QString("high"));
            QCOMPARE(ui.comboBoxLevel->currentText(), QString("4.2"));
            QCOMPARE(ui.comboBoxBitrateType->currentText(), QString("VBR, 2 pass"));
            QCOMPARE(ui.spinboxBitrateTarget->value(), 8);
            QCOMPARE(ui.spinboxBitrateMax->value(), 8);
            QCOMPARE(ui.spinboxKeyframes->value(), 25);
            QVERIFY(!ui.checkBox->isChecked());
            QCOMPARE(ui.spinBoxIterations->value(), 5000);
            // Apply starts disabled on an untouched dialog; MovSwitchesControlsAndPreview sees it
            // enabled after edits.
            QVERIFY(!Apply(dialog)->isEnabled());
        });
    }

    void MovSwitchesControlsAndPreview()
    {
        Watchdog watchdog("dialog mov");
        DialogFinalRender dialog;
        Ui_DialogFinalRender& ui = *dialog.GetUi();
        Open(dialog, [&] {
            // Switching to a video format swaps the sequence controls for the frame-rate field,
            // and the preview loses the frame number.
            ui.comboBoxFormat->setCurrentText("mov");
            QCOMPARE(ui.labelVideo->text(), QString("Video"));
            QCOMPARE(ui.labelPathFinal->text(), QString("anim.mov"));
            QVERIFY(!ui.comboBoxExt->isVisible());
            QVERIFY(!ui.spinboxPadding->isVisible());
            QVERIFY(ui.lineEditFps->isVisible());
            QVERIFY(ui.frameAdvanced->isVisible());
            QVERIFY(!ui.frameAdvanced->isEnabled());
            // Unlike the image sequence, the video's render path is the open/save folder itself,
            // with no folder named after the file.
            QCOMPARE(dialog.GetRenderPath(), pictures_location());
            // The advanced frame is shown but disabled until Advanced is chosen; then the quality
            // spinbox is the one disabled.
            ui.radioButtonAdvanced->click();
            QVERIFY(ui.frameAdvanced->isEnabled());
            QVERIFY(!ui.spinboxCrf->isEnabled());
            ui.comboBoxBitrateType->setCurrentText("CBR, 2 pass");
            // With CBR the maximum bitrate cannot be edited and follows the target: 20 set, 20
            // read.
            QVERIFY(!ui.spinboxBitrateMax->isEnabled());
            ui.spinboxBitrateTarget->setValue(20);
            QCOMPARE(ui.spinboxBitrateMax->value(), 20);
            QVERIFY(Apply(dialog)->isEnabled());
        });
    }

    void DerivedFolderFollowsTheNameUntilOneIsPicked()
    {
        Watchdog watchdog("dialog folder");
        QTemporaryDir picked;
        DialogFinalRender dialog;
        Ui_DialogFinalRender& ui = *dialog.GetUi();
        Open(dialog, [&] {
            ui.lineEditFilename->setText("spin");
            // The derived folder follows each name change until SetRenderPath sets one; after
            // that, renaming keeps the picked folder.
            QCOMPARE(dialog.GetRenderPath(), QDir(pictures_location()).filePath("spin"));
            dialog.SetRenderPath(picked.path());
            ui.lineEditFilename->setText("other");
            QCOMPARE(dialog.GetRenderPath(), picked.path());
            // SaveInSettings writes without closing the dialog; it stores the picked path and
            // marks it accepted.
            QVERIFY(dialog.SaveInSettings());
        });
        QCOMPARE(Stored("path"), picked.path());
        QCOMPARE(Settings().value("final_render/path_change_accepted").toBool(), true);
    }

    void CloseDiscards()
    {
        Watchdog watchdog("dialog close");
        DialogFinalRender dialog;
        Ui_DialogFinalRender& ui = *dialog.GetUi();
        Open(dialog, [&] {
            ui.lineEditFilename->setText("edited");
            ui.comboBoxFormat->setCurrentText("mkv");
            // Close must discard the edits: the second opening of the same dialog object shows the
            // defaults again and nothing was written.
            ui.buttonBox->button(QDialogButtonBox::Close)->click();
        });
        QString name, format;
        Open(dialog, [&] {
            name = ui.lineEditFilename->text();
            format = ui.comboBoxFormat->currentText();
        });
        QCOMPARE(name, QString("anim"));
        QCOMPARE(format, QString("png"));
        QVERIFY(Stored("filename").isEmpty());
    }

    // An artwork's folder is offered, never taken without the user.
    void SuggestedFolderIsOffered()
    {
        Watchdog watchdog("dialog suggestion");
        QTemporaryDir suggested;
        // Written before the dialog is built, so it is there when the dialog is constructed.
        Settings().setValue("final_render/path_suggestion", suggested.path());
        DialogFinalRender dialog;
        Ui_DialogFinalRender& ui = *dialog.GetUi();
        QString before, after;
        bool offered = false;
        Open(dialog, [&] {
            offered = ui.buttonSuggestedPath->isVisible();
            before = dialog.GetRenderPath();
            ui.buttonSuggestedPath->click();
            after = dialog.GetRenderPath();
        });
        QVERIFY(offered);
        // The suggestion is not applied on opening; only the button click sets it.
        QVERIFY(before != suggested.path());
        QCOMPARE(after, suggested.path());
    }

    // Render and Apply refuse what would reach the encoder broken; nothing is stored then.
    void RefusedForms_data()
    {
        QTest::addColumn<QString>("fps");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("end");
        QTest::addColumn<bool>("render");
        // An empty frame-rate field and a start after the end are each tried with both buttons.
        QTest::newRow("unfinished rate, Apply") << "" << 1 << 10 << false;
        QTest::newRow("unfinished rate, Render") << "" << 1 << 10 << true;
        QTest::newRow("start after end, Apply") << "25" << 11 << 10 << false;
        QTest::newRow("start after end, Render") << "25" << 11 << 10 << true;
    }
    void RefusedForms()
    {
        QFETCH(QString, fps);
        QFETCH(int, start);
        QFETCH(int, end);
        QFETCH(bool, render);
        Watchdog watchdog("dialog refusal");
        MessageBoxRecorder boxes;
        DialogFinalRender dialog;
        Ui_DialogFinalRender& ui = *dialog.GetUi();
        QSignalSpy accepted(&dialog, &DialogFinalRender::Accepted);
        bool open = false;
        Open(dialog, [&] {
            ui.comboBoxFormat->setCurrentText("mov");
            ui.lineEditFps->setText(fps);
            ui.spinboxSeqEnd->setValue(end);
            ui.spinboxSeqStart->setValue(start);
            (render ? ui.buttonRender : Apply(dialog))->click();
            // Read inside the step: a refused click must leave the dialog showing, before Open's
            // reject closes it.
            open = dialog.isVisible();
        });
        QVERIFY(open);
        QCOMPARE(accepted.count(), 0);
        // Exactly one box explains the refusal, and no Accepted was emitted.
        QCOMPARE(int(boxes.boxes.size()), 1);
        QVERIFY(Stored("fps").isEmpty());
        QVERIFY(Stored("format").isEmpty());
    }

    void RenderSavesAndHandsOutTheFrames()
    {
        Watchdog watchdog("dialog render");
        QTemporaryDir out;
        DialogFinalRender dialog;
        Ui_DialogFinalRender& ui = *dialog.GetUi();
        RenderParameters received;
        // Accepted hands the RenderParameters out; the copy keeps them after the dialog closes.
        connect(&dialog, &DialogFinalRender::Accepted, this, [&](RenderParameters& p) { received = p; });
        int const result = Open(dialog, [&] {
            dialog.SetRenderPath(out.filePath("new"));
            // With the name emptied, the stored name below is anim again: an empty name falls back
            // to the default.
            ui.lineEditFilename->setText("");
            ui.spinboxSeqStart->setValue(3);
            ui.spinboxSeqEnd->setValue(9);
            ui.spinBoxIterations->setValue(120);
            ui.spinboxCrf->setValue(100);
            ui.buttonRender->click();
        });
        QCOMPARE(result, int(QDialog::Accepted));
        QCOMPARE(received.mStartFrame, 3);
        QCOMPARE(received.mEndFrame, 9);
        QCOMPARE(received.mIterations, 120);
        // The folder 'new' did not exist before and was made by Render.
        QVERIFY(QFileInfo(out.filePath("new")).isDir());
        QCOMPARE(Stored("filename"), QString("anim"));
        QCOMPARE(Settings().value("final_render/crf").toFloat(), 16.0f);
        // With the default png format the stored render type is image.
        QCOMPARE(Stored("type"), QString("image"));
    }

    void FolderThatCannotBeCreated()
    {
        Watchdog watchdog("dialog folder refusal");
        MessageBoxRecorder boxes;
        DialogFinalRender dialog;
        Open(dialog, [&] {
            // Its parent does not exist, so the folder cannot be made; the render is refused with
            // a box naming the path and the dialog stays open.
            dialog.SetRenderPath("/no/such/parent/renders");
            dialog.GetUi()->buttonRender->click();
            QVERIFY(dialog.isVisible());
        });
        QCOMPARE(int(boxes.boxes.size()), 1);
        QCOMPARE(boxes.boxes[0].text, QString("Cannot create folder '/no/such/parent/renders'"));
    }
};

// Needs a full application object, since the tests build and show widgets.
QTEST_MAIN(TestDialogFinalRender)
#include "test_dialog_final_render.moc"
