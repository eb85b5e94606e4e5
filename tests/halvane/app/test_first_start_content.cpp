// What the build puts beside the program reaches a new user through the first start: the palette
// panel's gradient and colour lists, the new-artwork dialog's presets, the paper textures and the
// brush presets, each read by the part of the program that shows it.
#include "common/painter/app/app_info.h"
#include "common/painter/app/data_locations.h"
#include "common/painter/core/mouse.h"
#include "common/painter/image/color_a.h"
#include "common/painter/image/gradient.h"
#include "common/painter/image/palette.h"
#include "common/painter/strand/brush_velk.h"
#include "common/qt/app/first_start_setup.h"
#include "common/qt/colors/colors_model.h"
#include "common/qt/dialogs/dialog_new_artwork.h"
#include "common/qt/dialogs/dialog_new_artwork_base_form.h"
#include "common/qt/dialogs/dialog_paper_select.h"
#include "common/qt/presets/brush_preset.h"
#include "common/qt/presets/brush_presets_model.h"
#include "halvane/qt/colors/gradients_model.h"
#include "halvane/qt/colors/panel_gradients.h"
#include "support/private_settings.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QListWidget>
#include <QTemporaryDir>
#include <QtTest>

class TestFirstStartContent : public QObject
{
    Q_OBJECT
    QTemporaryDir mDir;

private slots:
    void initTestCase()
    {
        QVERIFY(use_private_new_user_settings(mDir.path()));
        // The start-up's call: the folders next to this program are the build's.
        first_start_setup();
    }

    // The palette panel lists the shipped gradients, the program's own gradient first, and the
    // shipped colours.
    void palettePanelListsTheShippedGradientsAndColours()
    {
        PanelGradients panel;
        GradientsModel* gradients = panel.GetGradientsModel();
        QVERIFY2(gradients->rowCount() >= 4, qPrintable(QString("%1 gradients").arg(gradients->rowCount())));
        Gradient const builtIn(QColor(0, 0, 0, 0));
        // A preset keeps the gradient's text form: its stops, their colours and its timing.
        QCOMPARE(gradients->GradientAt(0)->ToString(), builtIn.ToString());
        for (int row = 0; row < gradients->rowCount(); ++row) {
            QImage const preview(gradients->FilePath(row));
            QCOMPARE(preview.size(), QSize(160, 22));
        }
        QVERIFY2(panel.GetColorsModel()->rowCount() >= 20,
                 qPrintable(QString("%1 colours").arg(panel.GetColorsModel()->rowCount())));
    }

    // The new-artwork dialog offers the shipped canvas presets.
    void newArtworkDialogOffersThePresets()
    {
        DialogNewArtwork dialog;
        QListWidget* list = dialog.Form()->listWidgetPreset;
        QVERIFY2(list->count() >= 5, qPrintable(QString("%1 presets").arg(list->count())));
        QCOMPARE(list->item(0)->text(), QString("HD, 1920 x 1080 pixels, 25 fps"));
        QStringList texts;
        for (int i = 0; i < list->count(); ++i)
            texts << list->item(i)->text();
        QVERIFY2(texts.contains("A4, 21.00 x 29.70 cm, 300 DPI"), qPrintable(texts.join("; ")));
    }

    // The paper selection lists the papers, the default one among them.
    void paperSelectionListsThePapers()
    {
        QVERIFY(!QImage(default_paper_path()).isNull());
        DialogPaperSelect dialog;
        dialog.LoadPaperTextures();
        QVERIFY(dialog.FindPaperTexture(default_paper_path()));
        auto* list = dialog.findChild<QListWidget*>("papers");
        QVERIFY(list);
        QVERIFY2(list->count() >= 3, qPrintable(QString("%1 papers").arg(list->count())));
    }

    // The paper selection offers the shipped paper colours, white (the default paper) among them,
    // and writes them back as they came.
    void paperSelectionOffersTheShippedColours()
    {
        QString const path = data_location() + "/Colors/paper.colors";
        QFile file(path);
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(path));
        QByteArray const shipped = file.readAll();
        file.close();
        QFile built(application_dir_path() + "/Colors/paper.colors");
        QVERIFY(built.open(QIODevice::ReadOnly));
        QCOMPARE(built.readAll(), shipped);
        int const lines = shipped.count('\n');
        QVERIFY2(lines >= 10, qPrintable(QString("%1 paper colours").arg(lines)));
        {
            DialogPaperSelect dialog;
            ColorsModel* colours = dialog.GetColorsModel();
            QCOMPARE(colours->rowCount(), lines);
            QVERIFY(colours->IndexOf(QColor(Qt::white)) >= 0);
        }
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), shipped);
    }

    // Every shipped brush preset reads back whole into a strand brush.
    void brushPresetsReadIntoTheStrandBrush()
    {
        BrushPresetsModel model(QDir(data_location() + "/Brushes"));
        QVERIFY2(model.rowCount() >= 3, qPrintable(QString("%1 brush presets").arg(model.rowCount())));
        Mouse mouse;
        Palette palette;
        BrushVelk brush(&mouse, 256, 256, &palette, nullptr);
        for (int row = 0; row < model.rowCount(); ++row) {
            BrushPreset const* preset = model.GetPreset(row);
            ColorAuc colour(0, 0, 0, 0);
            Gradient gradient(QColor(0, 0, 0, 0));
            bool usesColour = false;
            QVERIFY2(preset->ReadText(&brush, true, &colour, &gradient, &usesColour), qPrintable(preset->GetName()));
            QCOMPARE(preset->GetIcon().size(), QSize(256, 256));
        }
    }

    // The manual is there for Help.
    void theManualIsThere()
    {
        QFile manual(application_dir_path() + "/Documents/" + manual_file_name());
        QVERIFY2(manual.open(QIODevice::ReadOnly), qPrintable(manual.fileName()));
        QCOMPARE(manual.read(5), QByteArray("%PDF-"));
        QVERIFY(manual.size() > 50000); // the text and the tutorial's pictures
    }
};

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    TestFirstStartContent test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_first_start_content.moc"
