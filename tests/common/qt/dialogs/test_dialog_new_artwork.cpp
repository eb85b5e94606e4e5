/*
 * Tests the new-artwork dialog and the scene-settings (resize) dialog against settings kept in a
 * private temporary home. initTestCase points the settings at mHome. Before each slot, init clears
 * the settings and deletes the data folder, so every slot starts from the defaults with no presets
 * file. The slots cover several kinds of input: stored values, including damaged and out-of-range
 * ones, unit switches, DPI changes, modal dialogs answered through answer_next_modal, and the
 * tab-separated presets file that the dialogs list and rewrite.
 */
#include "common/painter/app/data_locations.h"
#include "common/painter/app/settings.h"
#include "common/qt/app/dpi_manager.h"
#include "common/qt/dialogs/dialog_new_artwork.h"
#include "common/qt/dialogs/dialog_new_artwork_base_form.h"
#include "common/qt/dialogs/dialog_resize_artwork.h"
#include "common/qt/widgets/list_widget.h"
#include "modal_answer.h"
#include "support/file_bytes.h"
#include "support/message_box_recorder.h"
#include "support/private_settings.h"

#include <QColorDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>
#include <cmath>

namespace
{
// Returns the three size labels, in pixels, centimetres and inches, so they can be compared as one
// list.
QStringList info(DialogNewArtworkBase& d)
{
    Ui_DialogNewArtworkBase* ui = d.Form();
    return {ui->labelSizeInfoPx->text(), ui->labelSizeInfoCm->text(), ui->labelSizeInfoInch->text()};
}

// Returns the text of every preset item, in list order.
QStringList list_texts(DialogNewArtworkBase& d)
{
    QStringList texts;
    for (int i = 0; i < d.Form()->listWidgetPreset->count(); ++i)
        texts << d.Form()->listWidgetPreset->item(i)->text();
    return texts;
}
} // namespace

class TestDialogNewArtwork : public QObject
{
    Q_OBJECT
    QTemporaryDir mHome;

private slots:
    // A failed QVERIFY here stops every slot, so none of them can touch the real settings.
    void initTestCase() { QVERIFY(use_private_settings(mHome.path())); }
    void init()
    {
        Settings().clear();
        // Deleting the data folder removes any presets file the previous slot wrote.
        QDir(data_location()).removeRecursively();
    }

    void anEmptyStoreOpensAtTheDefaults()
    {
        DialogNewArtwork dialog;
        QCOMPARE(dialog.objectName(), QString("DialogNewArtwork"));
        QCOMPARE(dialog.windowTitle(), QString("New Scene"));
        QVERIFY(dialog.Form()->frameResize->isHidden());
        // Building the dialog creates an empty presets file when there is none.
        QVERIFY(QFileInfo(DialogNewArtworkBase::PresetsPath()).isFile()); // made, empty
        dialog.LoadSettings();
        Ui_DialogNewArtworkBase* ui = dialog.Form();
        QCOMPARE(dialog.GetWidth(), 1280.0f);
        QCOMPARE(dialog.GetHeight(), 720.0f);
        QCOMPARE(dialog.GetDpi(), 72);
        QVERIFY(ui->radiobuttonPx->isChecked());
        QCOMPARE(dialog.GetUnits(), 0);
        QCOMPARE(ui->comboboxBgColor->currentText(), QString("Black"));
        QCOMPARE(dialog.GetBackgroundColor(), QColor(0, 0, 0, 255));
        QCOMPARE(ui->comboboxPlayback->currentText(), QString("25"));
        QVERIFY(dialog.IsLooping());
        QCOMPARE(dialog.GetSafeBoundary(), 10);
        // At 72 DPI, 1280 pixels is 1280 / 72 = 17.78 inches, and 17.78 × 2.54 = 45.16 cm.
        // Likewise 720 pixels is 10.00 inches, or 25.40 cm.
        QCOMPARE(info(dialog),
                 (QStringList{"1280 x 720 pixels", "45.16 x 25.40 cm", "17.78 x 10.00 inches"}));
    }

    void unitsConvertBothWays()
    {
        DialogNewArtwork dialog;
        dialog.LoadSettings();
        Ui_DialogNewArtworkBase* ui = dialog.Form();
        ui->radiobuttonCm->click();
        QCOMPARE(ui->spinboxWidth->value(), 45.16);
        QCOMPARE(ui->labelUnits->text(), QString("cm"));
        // Converting to centimetres keeps two decimals, so the pixel width read back is only
        // within half a pixel of 1280.
        QVERIFY(std::abs(dialog.GetWidth() - 1280.0f) < 0.5f);
        ui->radiobuttonInch->click();
        QCOMPARE(ui->spinboxWidth->value(), 17.78);
        QCOMPARE(ui->labelUnits_2->text(), QString("inches"));
        ui->radiobuttonPx->click();
        QCOMPARE(ui->spinboxWidth->value(), 1280.0);
        QCOMPARE(ui->spinboxHeight->value(), 720.0);
        // With centimetres in force a DPI change keeps the shown size: the pixels follow.
        ui->radiobuttonCm->click();
        // In centimetres the 45.16 shown stays put, and 45.16 / 2.54 × 144 ≈ 2560.3 pixels, within
        // 1 of 2560.
        ui->spinboxDpi->setValue(144);
        QCOMPARE(ui->spinboxWidth->value(), 45.16);
        QVERIFY(std::abs(dialog.GetWidth() - 2560.0f) < 1.0f);
    }

    // A stored DPI of 0 or no number: the spin box's DPI (at least 1) converts the size.
    void aStoredDpiOfZeroDividesNothing_data()
    {
        QTest::addColumn<QString>("dpi");
        QTest::addColumn<int>("expected");
        // A stored 0 or -1 gives the spin box's lowest DPI, 1. Text with no number gives the
        // default, 72.
        QTest::newRow("zero") << "0" << 1;
        QTest::newRow("no number") << "wide" << 72;
        QTest::newRow("negative") << "-1" << 1;
    }
    void aStoredDpiOfZeroDividesNothing()
    {
        QFETCH(QString, dpi);
        QFETCH(int, expected);
        {
            Settings settings;
            settings.beginGroup("new");
            settings.setValue("dpi", dpi);
            // Units 1 is centimetres, so the stored size goes through the DPI. This is where a DPI
            // of 0 would divide.
            settings.setValue("units", 1);
        }
        DialogNewArtwork dialog;
        dialog.LoadSettings();
        QCOMPARE(dialog.GetDpi(), expected);
        // The shown width must be finite, and the pixel size must still be 1280 by 720 within half
        // a pixel.
        QVERIFY(std::isfinite(dialog.Form()->spinboxWidth->value()));
        QVERIFY2(std::abs(dialog.GetWidth() - 1280.0f) < 0.5f,
                 qPrintable(QString::number(dialog.GetWidth())));
        QVERIFY(std::abs(dialog.GetHeight() - 720.0f) < 0.5f);
    }

    // Stored values are read within the dialog's ranges: a size that is no finite number, or a
    // choice past int, never reaches the artwork.
    void storedValuesAreReadInRange_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<float>("width");
        QTest::addColumn<int>("units");
        QTest::addColumn<QString>("background");
        QTest::addColumn<int>("dpi");
        // A non-finite or negative width lands within 1..99999: nan and -1 give 1, and inf and
        // 1e39 give 99999.
        QTest::newRow("width nan") << "canvas_width" << "nan" << 1.0f << 0 << "Black" << 72;
        QTest::newRow("width inf") << "canvas_width" << "inf" << 99999.0f << 0 << "Black" << 72;
        QTest::newRow("width 1e39") << "canvas_width" << "1e39" << 99999.0f << 0 << "Black" << 72;
        QTest::newRow("width -1") << "canvas_width" << "-1" << 1.0f << 0 << "Black" << 72;
        // The low 32 bits were 1: centimetres, and white; for the DPI 72, and a float cut to int.
        QTest::newRow("units past int") << "units" << "4294967297" << 1280.0f << 2 << "Black" << 72;
        // A background index past int shows "None" rather than the entry at its low 32 bits.
        QTest::newRow("background past int") << "background_index" << "4294967297" << 1280.0f << 0 << "None"
                                             << 72;
        // 4294967368 is 2^32 + 72, yet the DPI comes out at 9999, not 72. The largest unsigned
        // value also gives 9999.
        QTest::newRow("dpi past int") << "dpi" << "4294967368" << 1280.0f << 0 << "Black" << 9999;
        QTest::newRow("dpi largest unsigned") << "dpi" << "4294967295" << 1280.0f << 0 << "Black" << 9999;
    }
    void storedValuesAreReadInRange()
    {
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(float, width);
        QFETCH(int, units);
        QFETCH(QString, background);
        QFETCH(int, dpi);
        // Each row stores one key under the "new" group, as a string, before the dialog loads.
        Settings().setValue("new/" + key, value);
        DialogNewArtwork dialog;
        dialog.LoadSettings();
        QVERIFY(std::isfinite(dialog.GetWidth()));
        QVERIFY2(std::abs(dialog.GetWidth() - width) < 0.5f, qPrintable(QString::number(dialog.GetWidth())));
        QCOMPARE(dialog.GetUnits(), units);
        QCOMPARE(dialog.Form()->comboboxBgColor->currentText(), background);
        QCOMPARE(dialog.GetDpi(), dpi);
    }

    // As the preferences read it: a value past int is the nearer bound, not its low 32 bits (10).
    void aSafeBoundaryPastIntTakesTheBound()
    {
        // 4294967306 is 2^32 + 10. The value must come out at the spin box maximum, not at 10.
        Settings().setValue("safe_boundary/size_percent", "4294967306");
        DialogNewArtwork dialog;
        dialog.LoadSettings();
        QCOMPARE(dialog.GetSafeBoundary(), dialog.Form()->spinboxSafeBoundary->maximum());
    }

    void keepAspectAndSwap()
    {
        DialogResizeArtwork dialog;
        QCOMPARE(dialog.windowTitle(), QString("Scene Settings"));
        // The scene dialog starts with the aspect ratio locked, the background frame hidden and
        // magnet scaling on.
        QVERIFY(dialog.Form()->checkboxKeepAspectRatio->isChecked());
        QVERIFY(dialog.Form()->frameBgColor->isHidden());
        QVERIFY(dialog.ScaleMagnets());
        // Given 150 as its last argument, SetValues still leaves the safe boundary at 10.
        dialog.SetValues(1920, 1080, 0, 150);
        QCOMPARE(dialog.GetSafeBoundary(), 10);
        dialog.SetValues(1600, 900, 0, 0);
        dialog.LoadSettings();
        dialog.show();
        Ui_DialogNewArtworkBase* ui = dialog.Form();
        QCOMPARE(ui->spinboxWidth->value(), 1600.0);
        ui->spinboxWidth->setValue(800);
        // Locked to 1600:900, a width of 800 gives a height of 800 × 900 / 1600 = 450.
        QCOMPARE(ui->spinboxHeight->value(), 450.0);
        QCOMPARE(dialog.GetHeight(), 450.0f);
        // Swapping exchanges the two values and keeps the lock on.
        ui->switchWidthHeight->click();
        QCOMPARE(ui->spinboxWidth->value(), 450.0);
        QCOMPARE(ui->spinboxHeight->value(), 800.0);
        QVERIFY(ui->checkboxKeepAspectRatio->isChecked());
        ui->spinboxWidth->setValue(1600); // the ratio is still 1600 / 900
        QCOMPARE(ui->spinboxHeight->value(), 900.0);
        // Unchecking the box turns magnet scaling off.
        ui->checkboxScaleMagnets->setChecked(false);
        QVERIFY(!dialog.ScaleMagnets());

        DialogNewArtwork fresh;
        fresh.LoadSettings();
        fresh.show();
        fresh.Form()->spinboxWidth->setValue(640);
        // In the new-artwork dialog, a width change leaves the height at 720, so the width does
        // not pull the height along.
        QCOMPARE(fresh.Form()->spinboxHeight->value(), 720.0);
    }

    void acceptingTheSceneSetsTheNextNewArtwork()
    {
        DialogResizeArtwork scene;
        scene.SetValues(1600, 900, 0, 0);
        // The answer runs from a timer once scene.exec shows the dialog modally. It checks the
        // width, sets playback to 12.5 and DPI to 300, then clicks Ok.
        answer_next_modal([](QWidget* modal) {
            auto* dialog = qobject_cast<DialogResizeArtwork*>(modal);
            QVERIFY(dialog);
            QCOMPARE(dialog->Form()->spinboxWidth->value(), 1600.0);
            dialog->Form()->comboboxPlayback->setCurrentText("12.5");
            dialog->Form()->spinboxDpi->setValue(300);
            dialog->Form()->buttonBox->button(QDialogButtonBox::Ok)->click();
        });
        DialogNewArtwork next; // built before, shown after, as the main window does
        next.LoadSettings();
        QCOMPARE(scene.exec(), int(QDialog::Accepted));
        // Loading again after the accept picks up what the scene dialog stored. The frame rate is
        // also stored under animation/fps.
        next.LoadSettings();
        QCOMPARE(next.GetDpi(), 300);
        QCOMPARE(next.GetWidth(), 1600.0f);
        QCOMPARE(next.GetHeight(), 900.0f);
        QCOMPARE(next.Form()->comboboxPlayback->currentText(), QString("12.5"));
        Settings settings;
        QCOMPARE(settings.value("animation/fps").toFloat(), 12.5f);
    }

    void backgroundChoices()
    {
        DialogNewArtwork dialog;
        dialog.LoadSettings();
        Ui_DialogNewArtworkBase* ui = dialog.Form();
        // Index 3 is transparent and index 1 is white. Index 2 is a custom colour chosen through a
        // colour dialog.
        dialog.on_comboboxBgColor_activated(3);
        QCOMPARE(dialog.GetBackgroundColor(), QColor(0, 0, 0, 0));
        QVERIFY(ui->buttonBgColor->IsTransparent());
        dialog.on_comboboxBgColor_activated(1);
        QCOMPARE(dialog.GetBackgroundColor(), QColor(255, 255, 255, 255));
        // The colour dialog opened by the button is given (10, 20, 30) and accepted, which makes
        // index 2 current with that colour.
        answer_next_modal([](QWidget* modal) {
            auto* colours = qobject_cast<QColorDialog*>(modal);
            QVERIFY(colours);
            colours->setCurrentColor(QColor(10, 20, 30));
            colours->accept();
        });
        ui->buttonBgColor->click();
        QCOMPARE(ui->comboboxBgColor->currentIndex(), 2);
        QCOMPARE(dialog.GetBackgroundColor(), QColor(10, 20, 30));
        // Choosing index 2 opens a dialog again. Rejecting it keeps the custom colour.
        answer_next_modal([](QWidget* modal) { qobject_cast<QDialog*>(modal)->reject(); });
        dialog.on_comboboxBgColor_activated(2);
        QCOMPARE(dialog.GetBackgroundColor(), QColor(10, 20, 30));
    }

    void presets()
    {
        QString const path = DialogNewArtworkBase::PresetsPath();
        QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
        // The fields are name, width, height, unit code, DPI, frame rate and kind. The six-field
        // line is not listed, the nameless line with an extra field is listed by its size, and the
        // last line has unit code 5. In the expected texts, "print" lines show the DPI and the
        // "film" line shows fps.
        QByteArray const file("A4\t21.00\t29.70\t1\t300\t25\tprint\n"
                              "six\t1\t2\t0\t72\t25\n"
                              "\t1920\t1080\t0\t72\t25\tfilm\textra\n"
                              "Odd\t3.00\t2.00\t5\t100\t30\tprint\n");
        QVERIFY(WriteFileBytes(path, file));
        DialogNewArtwork dialog;
        dialog.LoadSettings();
        dialog.show();
        Ui_DialogNewArtworkBase* ui = dialog.Form();
        // A unit code outside 0..2 adds no unit word (nor its separator).
        QCOMPARE(list_texts(dialog), (QStringList{"A4, 21.00 x 29.70 cm, 300 DPI",
                                                  "1920 x 1080 pixels, 25 fps", "Odd, 3.00 x 2.00100 DPI"}));
        QListWidget* list = ui->listWidgetPreset;

        list->setCurrentRow(0);
        dialog.on_listWidgetPreset_itemClicked(list->item(0));
        QVERIFY(ui->radiobuttonCm->isChecked());
        QCOMPARE(dialog.GetDpi(), 300);
        QCOMPARE(ui->lineEditPreset->text(), QString("A4"));
        QCOMPARE(ui->spinboxWidth->value(), 21.0);
        QCOMPARE(ui->spinboxHeight->value(), 29.7);
        // 21 cm at 300 DPI is 21 / 2.54 × 300 ≈ 2480.3 pixels.
        QVERIFY(std::abs(dialog.GetWidth() - 2480.3f) < 0.5f);
        // Choosing a preset enables its removal.
        QVERIFY(ui->buttonRemovePreset->isEnabled());

        // A unit of 5 keeps the units in force and takes the numbers in them.
        list->setCurrentRow(2);
        dialog.on_listWidgetPreset_itemClicked(list->item(2));
        QVERIFY(ui->radiobuttonCm->isChecked());
        QCOMPARE(ui->spinboxWidth->value(), 3.0);

        list->setCurrentRow(1);
        dialog.on_listWidgetPreset_itemClicked(list->item(1));
        QVERIFY(ui->radiobuttonPx->isChecked());
        // A preset with no name puts its size in the name field.
        QCOMPARE(ui->lineEditPreset->text(), QString("1920 x 1080"));
        QCOMPARE(dialog.GetWidth(), 1920.0f);
        // An edit after a preset: "Custom", no selection.
        ui->spinboxWidth->setValue(1000);
        QCOMPARE(ui->lineEditPreset->text(), QString("Custom"));
        QVERIFY(list->selectedItems().isEmpty());

        // Added, then removed at once: the file is as before.
        ui->lineEditPreset->setText("  My\tsize  ");
        dialog.on_buttonNewPreset_clicked();
        QCOMPARE(list->item(0)->text(), QString("My size, 1000 x 1080 pixels, 25 fps"));
        QVERIFY(ReadFileBytes(path).endsWith("My size\t1000\t1080\t0\t72\t25\tfilm\n"));
        // Removing the new preset rewrites the file to exactly its previous bytes, and three items
        // remain.
        dialog.on_buttonRemovePreset_clicked();
        QCOMPARE(ReadFileBytes(path), file);
        QCOMPARE(list->count(), 3);
    }

    // Two dialogs keep their own lists: a removal in one keeps what the other added.
    // The preset list lays its items out on one cell, which follows the DPI.
    void presetListFollowsTheDpi()
    {
        // Writes two presets straight to the file; building the dialog lists them without a
        // LoadSettings call.
        QString const path = DialogNewArtworkBase::PresetsPath();
        QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("HD\t1920\t1080\t0\t72\t25\tfilm\nA5\t14.80\t21.00\t1\t150\t25\tprint\n");
        file.close();
        DialogNewArtwork dialog;
        ListWidget* list = dialog.Form()->listWidgetPreset;
        QCOMPARE(list->count(), 2);
        // Every item takes the grid cell as its size hint. The list's maximum width is one cell
        // plus the frame around the contents.
        QSize const cell = list->gridSize();
        QVERIFY(cell.isValid() && !cell.isEmpty());
        for (int i = 0; i < list->count(); ++i)
            QCOMPARE(list->item(i)->sizeHint(), cell);
        int const frame = list->width() - list->contentsRect().width();
        QCOMPARE(list->maximumWidth(), cell.width() + frame);

        // A multiplier of 1.5 scales the cell, with each side rounded to the nearest pixel.
        // QTRY_COMPARE polls until the list has applied the new multiplier, and going back to 1.0
        // restores the first cell.
        DpiManager::Instance().SetDpiMultiplier(1.5f);
        QTRY_COMPARE(list->gridSize(), QSize(int(std::lround(cell.width() * 1.5)), int(std::lround(cell.height() * 1.5))));
        DpiManager::Instance().SetDpiMultiplier(1.0f);
        QTRY_COMPARE(list->gridSize(), cell);
        QFile::remove(path);
    }

    void aRemovalKeepsTheOtherDialogsPresets()
    {
        QString const path = DialogNewArtworkBase::PresetsPath();
        QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
        QVERIFY(WriteFileBytes(path, "P\t100\t100\t0\t72\t25\tfilm\n"));
        // Both dialogs read the one-line file when they are built, so two lists only "P".
        DialogNewArtwork one;
        DialogResizeArtwork two;
        one.LoadSettings();
        one.Form()->lineEditPreset->setText("Added");
        // one writes "Added" at the start of the file. two then removes its row 0, "P".
        one.on_buttonNewPreset_clicked();
        two.Form()->listWidgetPreset->setCurrentRow(0);
        two.on_buttonRemovePreset_clicked();
        QByteArray const left = ReadFileBytes(path);
        // The file must keep "Added" with the default 1280 by 720 and no other line, and two's own
        // list ends empty.
        QVERIFY2(left.startsWith("Added\t1280\t720\t0\t72\t25\tfilm\n") && left.count('\n') == 1,
                 left.constData());
        QCOMPARE(two.GetPresets().size(), 0);
    }

    // A presets file that is there but cannot be read: reported, nothing listed, the file kept.
    void anUnreadablePresetsFileDoesNotStopStartUp()
    {
        QString const path = DialogNewArtworkBase::PresetsPath();
        // A folder at the presets path makes the file impossible to read.
        QVERIFY(QDir().mkpath(path)); // a folder where the file belongs
        MessageBoxRecorder boxes;
        DialogNewArtwork dialog;
        // Building the dialog shows exactly one message box that names the presets file. It lists
        // nothing and leaves the folder in place.
        QCOMPARE(int(boxes.boxes.size()), 1);
        QVERIFY(boxes.boxes[0].text.contains("paper.presets"));
        QCOMPARE(dialog.Form()->listWidgetPreset->count(), 0);
        QVERIFY(QFileInfo(path).isDir());
        // Adding reports the failure and lists nothing the file lacks.
        dialog.on_buttonNewPreset_clicked();
        // Adding a preset shows a second box and lists nothing.
        QCOMPARE(int(boxes.boxes.size()), 2);
        QCOMPARE(dialog.Form()->listWidgetPreset->count(), 0);
    }

    // Oversized, truncated and bit-flipped presets files are read without harm.
    void damagedPresetFiles()
    {
        QString const path = DialogNewArtworkBase::PresetsPath();
        QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
        // The two good lines are damaged in three ways: cut to every third length, XORed with 0x41
        // at every second byte, and replaced by 200000 tabs or 100000 letters.
        QByteArray const good("A4\t21.00\t29.70\t1\t300\t25\tprint\nHD\t1920\t1080\t0\t72\t25\tfilm\n");
        QList<QByteArray> damaged;
        for (int n = 0; n < good.size(); n += 3)
            damaged << good.left(n);
        for (int i = 0; i < good.size(); i += 2) {
            QByteArray flipped = good;
            flipped[i] = char(flipped[i] ^ 0x41);
            damaged << flipped;
        }
        damaged << QByteArray(200000, '\t') << QByteArray(100000, 'x');
        // Each damaged file is loaded into its own dialog.
        for (QByteArray const& bytes : damaged) {
            QVERIFY(WriteFileBytes(path, bytes));
            DialogNewArtwork dialog;
            dialog.LoadSettings();
            QListWidget* list = dialog.Form()->listWidgetPreset;
            // At most the two good presets are listed. Choosing any listed one keeps the pixel
            // width within 1..99999 and the DPI at least 1.
            QVERIFY(list->count() <= 2);
            for (int row = 0; row < list->count(); ++row) {
                list->setCurrentRow(row);
                dialog.on_listWidgetPreset_itemClicked(list->item(row));
                QVERIFY(dialog.GetWidth() >= 1.0f && dialog.GetWidth() <= 99999.0f);
                QVERIFY(dialog.GetDpi() >= 1);
            }
        }
    }
};

// QTEST_MAIN provides main with the application object that the dialogs need.
QTEST_MAIN(TestDialogNewArtwork)
#include "test_dialog_new_artwork.moc"
