// File > New in the running window, tried as a new user would: centimetres, a preset from the
// presets file, a background colour picked in the colour dialog; the new canvas follows. On the
// test script's X server when there is one.
#include "common/painter/actions/actions.h"
#include "common/painter/app/data_locations.h"
#include "common/painter/app/settings.h"
#include "common/painter/core/painter.h"
#include "common/painter/layers/layer_manager.h"
#include "common/painter/view/canvas.h"
#include "common/qt/app/application.h"
#include "common/qt/app/main_window.h"
#include "common/qt/canvas/glwidget.h"
#include "common/qt/dialogs/dialog_new_artwork.h"
#include "common/qt/dialogs/dialog_new_artwork_base_form.h"
#include "common/qt/dialogs/dialog_question.h"
#include "support/modal_closer.h"
#include "support/private_settings.h"
#include "support/watchdog.h"
#include "support/when_modal.h"
#include "support/window_test.h"

#include <QAbstractSpinBox>
#include <QAction>
#include <QColorDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <functional>

namespace
{
QAction* action_by_id(QWidget* window, QString const& id)
{
    for (QAction* action : window->findChildren<QAction*>())
        if (action->property("id").toString() == id)
            return action;
    return nullptr;
}

// The colour dialog's own hex field (the spin boxes' inner editors are line edits too).
QLineEdit* hex_field(QColorDialog* dialog)
{
    for (QLineEdit* edit : dialog->findChildren<QLineEdit*>())
        if (!qobject_cast<QAbstractSpinBox*>(edit->parentWidget()) && edit->isVisible())
            return edit;
    return nullptr;
}
} // namespace

class TestNewArtworkWindow : public QObject
{
    Q_OBJECT
    QTemporaryDir mDir;

private slots:
    void initTestCase()
    {
        QVERIFY(use_private_new_user_settings(mDir.path()));
        Settings().setValue("website_url", "http://127.0.0.1:9");
        // The user's presets: one in pixels, one in centimetres at 150 DPI.
        QString const folder = data_location() + "/Presets";
        QVERIFY(QDir().mkpath(folder));
        QFile file(folder + "/paper.presets");
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("HD\t1920\t1080\t0\t72\t25\tfilm\n"
                   "A5\t14.80\t21.00\t1\t150\t25\tprint\n");
    }

    // The defaults shown (1280 x 720 px at 72 DPI, black), centimetres, the A5 preset, a colour
    // typed into the colour dialog; OK gives a canvas of 874 x 1240 pixels (14.80 x 21.00 cm at
    // 150 DPI) inside the default safe margin, at 150 DPI, with that background and nothing to undo.
    void newUserSetsUpAnArtworkInCentimetres()
    {
        Watchdog watchdog("the new-artwork window test", 240);
        ModalCloser closer("QMessageBox");
        auto* app = qobject_cast<Application*>(QCoreApplication::instance());
        QVERIFY(app);
        MainWindow window;
        app->mpMainWindow = &window;
        window.resize(1400, 900);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.activateWindow();
        window.StartPeriodicUpdate();
        QTRY_VERIFY_WITH_TIMEOUT(window.IsPainterCoreInitialized(), 30000);
        Painter* painter = window.GetCanvas()->GetPainter();
        QTRY_VERIFY_WITH_TIMEOUT(painter->IsArtworkInitialized(), 30000);
        Actions* actions = painter->GetActions();

        // Something to undo in the artwork that File > New replaces.
        QAction* selectAll = action_by_id(&window, "menuEdit_select_all_fields");
        QAction* duplicate = action_by_id(&window, "menuEdit_duplicate_fields");
        QVERIFY(selectAll && duplicate);
        selectAll->trigger();
        duplicate->trigger();
        // The commands run in the painter thread: the step is there once the artwork counts as changed.
        QTRY_VERIFY_WITH_TIMEOUT(actions->CanUndo() && !painter->IsArtworkSaved(), 10000);

        QStringList problems;
        auto expect = [&problems](bool ok, QString const& what) {
            if (!ok)
                problems << what;
        };
        QColor const picked(0x33, 0x66, 0xcc);
        bool answered = false;
        when_modal<DialogNewArtwork>([&](DialogNewArtwork* dialog) {
            answered = true;
            Ui_DialogNewArtworkBase* ui = dialog->Form();
            expect(QTest::qWaitForWindowExposed(dialog), "the dialog is not exposed");
            expect(ui->labelSizeInfoPx->text() == "1280 x 720 pixels", "px: " + ui->labelSizeInfoPx->text());
            expect(ui->labelSizeInfoCm->text() == "45.16 x 25.40 cm", "cm: " + ui->labelSizeInfoCm->text());
            expect(ui->comboboxBgColor->currentText() == "Black", "bg: " + ui->comboboxBgColor->currentText());

            QTest::mouseClick(ui->radiobuttonCm, Qt::LeftButton, Qt::NoModifier, QPoint(4, ui->radiobuttonCm->height() / 2));
            expect(ui->radiobuttonCm->isChecked(), "cm not checked");
            expect(ui->labelUnits->text() == "cm", "unit: " + ui->labelUnits->text());
            expect(ui->spinboxWidth->text() == "45.16", "width in cm: " + ui->spinboxWidth->text());

            QListWidget* list = ui->listWidgetPreset;
            expect(list->count() == 2, QString("%1 presets").arg(list->count()));
            if (list->count() == 2) {
                QListWidgetItem* a5 = list->item(1);
                expect(a5->text() == "A5, 14.80 x 21.00 cm, 150 DPI", "preset: " + a5->text());
                list->scrollToItem(a5);
                QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, list->visualItemRect(a5).center());
            }
            expect(ui->lineEditPreset->text() == "A5", "preset name: " + ui->lineEditPreset->text());
            expect(ui->spinboxDpi->value() == 150, QString("dpi %1").arg(ui->spinboxDpi->value()));
            expect(ui->labelSizeInfoPx->text() == "874 x 1240 pixels", "px: " + ui->labelSizeInfoPx->text());

            // The colour button opens the colour dialog; a hex colour typed there and OK.
            bool picking = false;
            when_modal<QColorDialog>([&](QColorDialog* colours) {
                picking = true;
                QLineEdit* hex = hex_field(colours);
                expect(hex != nullptr, "no hex field in the colour dialog");
                if (hex) {
                    hex->setFocus();
                    QTest::keyClick(hex, Qt::Key_A, Qt::ControlModifier);
                    QTest::keyClicks(hex, picked.name());
                }
                expect(colours->currentColor() == picked, "typed colour: " + colours->currentColor().name());
                auto* box = colours->findChild<QDialogButtonBox*>();
                QPushButton* ok = box ? box->button(QDialogButtonBox::Ok) : nullptr;
                expect(ok != nullptr, "no OK in the colour dialog");
                if (ok)
                    QTest::mouseClick(ok, Qt::LeftButton);
                else
                    colours->reject();
            });
            QTest::mouseClick(ui->buttonBgColor, Qt::LeftButton);
            expect(picking, "no colour dialog");
            expect(!qobject_cast<QColorDialog*>(QApplication::activeModalWidget()), "the colour dialog stayed open");
            expect(ui->comboboxBgColor->currentIndex() == 2, "bg row: " + ui->comboboxBgColor->currentText());
            expect(ui->buttonBgColor->GetColor() == picked, "button: " + ui->buttonBgColor->GetColor().name());

            QTest::mouseClick(ui->buttonBox->button(QDialogButtonBox::Ok), Qt::LeftButton);
            expect(!dialog->isVisible(), "the dialog stayed open");
        });
        // The unsaved duplicate is not kept.
        bool asked = false;
        when_modal<DialogQuestion>([&asked](DialogQuestion* question) {
            asked = true;
            QTest::mouseClick(question->GetPushButton(DialogQuestion::NO), Qt::LeftButton);
        });
        QAction* newArtwork = action_by_id(&window, "menuFile_new");
        QVERIFY(newArtwork);
        newArtwork->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(answered, 30000);
        QVERIFY(asked);
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join("; ")));

        // The margin is the default safe boundary, 10 % of the mean side: (874 + 1240) / 2 / 10.
        Canvas* canvas = painter->GetCanvas();
        auto dpi = [canvas] { // the painter thread sets it under the canvas's lock
            QMutexLocker lock(canvas->GetMutex().GetMutex());
            return canvas->GetDpi();
        };
        QTRY_VERIFY_WITH_TIMEOUT(painter->IsArtworkInitialized() && dpi() == 150.0f, 30000);
        QCOMPARE(canvas->GetSafeMargin(), 105);
        QCOMPARE(canvas->GetUnits(), int(Canvas::Units::CENTIMETRES));
        QCOMPARE(canvas->GetWidth(), 874 + 2 * 105);
        QCOMPARE(canvas->GetHeight(), 1240 + 2 * 105);
        ColorAuc const background = painter->GetLayerManager()->GetBackgroundColor();
        QCOMPARE(QColor(background.r, background.g, background.b, background.a), picked);
        QVERIFY(!actions->CanUndo());
        QVERIFY2(closer.count == 0, qPrintable(closer.seen.join(", ")));
        app->mpMainWindow = nullptr;
    }
};

int main(int argc, char** argv)
{
    return run_window_test<TestNewArtworkWindow>(argc, argv);
}

#include "test_new_artwork_window.moc"
