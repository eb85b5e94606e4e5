/*
 * Checks DialogPaperSelect against a private settings home whose data location is wiped and remade
 * before every test, so the Papers folder starts out missing. The helpers write small PNGs, answer
 * the next modal file dialog by typing quoted names into its name field, and read the listed
 * textures back from each row's stored path. The tests cover how next_paper_name picks a free
 * name, copying textures in, reporting failed copies and deletes through recorded message boxes,
 * and which row is chosen when a selection is missing. They also cover the strength spin box, the
 * palette written when the dialog is destroyed, double-click acceptance, the preview tint formula,
 * and which files the preview and corner reader refuse to open.
 */
#include "common/painter/app/data_locations.h"
#include "common/qt/colors/colors_model.h"
#include "common/qt/colors/colors_view.h"
#include "common/qt/dialogs/dialog_paper_select.h"
#include "modal_answer.h"
#include "support/file_bytes.h"
#include "support/message_box_recorder.h"
#include "support/private_settings.h"
#include "support/watchdog.h"

#include <QColorDialog>
#include <QFileDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QtTest>
#include <sys/stat.h>

namespace
{
// The texture folder every test reads and writes; init removes the whole data location, so it is
// absent until a test or the dialog creates it.
QString papers()
{
    return data_location() + "/Papers";
}

// Parent folders are made first, so a file can be placed straight into a Papers folder that does
// not exist yet.
void write_png(QString const& path, QSize size, QColor color)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    QVERIFY(image.save(path, "PNG"));
}

// Chooses the files in the open-files dialog that comes up next.
void choose_files(QStringList const& files)
{
    // The lambda runs later, when the dialog opens its file chooser, so the list is captured by
    // value rather than by reference to the caller's argument.
    answer_next_modal([files](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        QVERIFY(dialog);
        // Only file names are typed, so every chosen file must sit in the folder of the first one.
        dialog->setDirectory(QFileInfo(files.first()).absolutePath());
        QStringList quoted;
        for (QString const& f : files)
            quoted << "\"" + QFileInfo(f).fileName() + "\"";
        // The line edit is looked up by its object name inside the widget-based file dialog; the
        // check fails if it is not there.
        auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit");
        QVERIFY(edit);
        edit->setText(quoted.join(' '));
        // accept is called as a slot through the meta-object, so the dialog reads the typed names
        // and closes as if confirmed.
        QMetaObject::invokeMethod(dialog, "accept");
    });
}

// Names come from each row's Qt::UserRole path rather than its text, because the shown text drops
// the extension ("_8" for "_8.png").
QStringList texture_names(DialogPaperSelect& dialog)
{
    QStringList names;
    auto* list = dialog.findChild<QListWidget*>("papers");
    for (int i = 0; i < list->count(); ++i)
        names << QFileInfo(list->item(i)->data(Qt::UserRole).toString()).fileName();
    return names;
}
} // namespace

class TestDialogPaperSelect : public QObject
{
    Q_OBJECT
    QTemporaryDir mHome;
    // Source images live here, apart from the data location, so init's wipe leaves them in place.
    QTemporaryDir mSource;

private slots:
    // Settings, and with them the data location, point into mHome for the whole run.
    void initTestCase() { QVERIFY(use_private_settings(mHome.path())); }
    void init()
    {
        // Removing and remaking the folder before each test means no texture or palette carries
        // over between tests.
        QDir(data_location()).removeRecursively();
        QVERIFY(QDir().mkpath(data_location()));
    }

    // Rows trace the naming rule: a trailing "_N" is raised by one (9 becomes 10), and a name
    // without one gets "_1". Everything after the first dot is dropped ("a.b" gives "a_1"), a bare
    // "_" is not a number ("foo_" gives "foo__1"), and a name of digits alone counts as a number
    // with an empty stem ("7" gives "_8").
    void naming_data()
    {
        QTest::addColumn<QString>("taken");
        QTest::addColumn<QString>("next");
        QTest::newRow("plain") << "paper.png"
                               << "paper_1.png";
        QTest::newRow("numbered") << "paper_1.png"
                                  << "paper_2.png";
        QTest::newRow("carry") << "paper_9.png"
                               << "paper_10.png";
        QTest::newRow("two words") << "old_grain.png"
                                   << "old_grain_1.png";
        QTest::newRow("two dots") << "a.b.png"
                                  << "a_1.png";
        QTest::newRow("trailing underscore") << "foo_.png"
                                             << "foo__1.png";
        QTest::newRow("number only") << "7.png"
                                     << "_8.png";
        QTest::newRow("after number only") << "_8.png"
                                           << "_9.png";
    }
    void naming()
    {
        QFETCH(QString, taken);
        QFETCH(QString, next);
        // The folder does not exist, so these rows check the name arithmetic alone, with the
        // folder part kept unchanged.
        QCOMPARE(next_paper_name("/some/folder/" + taken), "/some/folder/" + next);
    }

    // The folder is made when missing, and a name already taken gets the next free one.
    void addingTextures()
    {
        write_png(mSource.filePath("paper.png"), QSize(4, 4), Qt::red);
        write_png(mSource.filePath("7.png"), QSize(4, 4), Qt::blue);
        QVERIFY(!QFileInfo::exists(papers()));
        {
            // The first dialog lives in its own scope, so it is destroyed before the second one
            // lists the folder again.
            DialogPaperSelect dialog;
            choose_files({mSource.filePath("paper.png")});
            // The slot is called directly; it opens the file chooser that choose_files answers,
            // then copies into a Papers folder it must create itself.
            dialog.on_buttonAddTexture_clicked();
            QCOMPARE(texture_names(dialog), QStringList{"paper.png"});
        }
        // With paper.png already copied, planting paper_1.png and 7.png forces the next copies to
        // skip ahead, to paper_2.png and _8.png.
        write_png(papers() + "/paper_1.png", QSize(4, 4), Qt::green);
        write_png(papers() + "/7.png", QSize(4, 4), Qt::green);
        DialogPaperSelect dialog;
        choose_files({mSource.filePath("paper.png"), mSource.filePath("7.png")});
        dialog.on_buttonAddTexture_clicked();
        // Rows are sorted by name: '7' sorts before '_', which sorts before 'p'.
        QCOMPARE(texture_names(dialog),
                 (QStringList{"7.png", "_8.png", "paper.png", "paper_1.png", "paper_2.png"}));
        QCOMPARE(QFileInfo(dialog.GetPaperTexture()).fileName(), QString("_8.png")); // the last added
        auto* list = dialog.findChild<QListWidget*>("papers");
        QCOMPARE(list->item(1)->text(), QString("_8"));
    }

    void failedCopiesAndDeletesAreReported()
    {
        write_png(mSource.filePath("paper.png"), QSize(4, 4), Qt::red);
        // A plain file sits where the Papers folder belongs, so the folder cannot be made and the
        // copy fails with one box that names the file.
        QVERIFY(WriteFileBytes(papers(), "a file where the folder belongs"));
        MessageBoxRecorder boxes;
        {
            DialogPaperSelect dialog;
            choose_files({mSource.filePath("paper.png")});
            dialog.on_buttonAddTexture_clicked();
            QCOMPARE(int(boxes.boxes.size()), 1);
            QVERIFY(boxes.boxes[0].text.contains("paper.png"));
        }
        // The blocker is replaced by a real folder holding one texture, which the next dialog
        // lists when it is constructed.
        QFile::remove(papers());
        write_png(papers() + "/gone.png", QSize(4, 4), Qt::red);
        DialogPaperSelect dialog;
        // The file goes away after the dialog has listed it, so the delete fails: a second box
        // appears, yet the row is still taken out.
        QFile::remove(papers() + "/gone.png"); // removed behind the dialog's back
        dialog.on_buttonRemoveTexture_clicked();
        QCOMPARE(int(boxes.boxes.size()), 2);
        QVERIFY(dialog.findChild<QListWidget*>("papers")->count() == 0);
    }

    void selectionFallbacks()
    {
        QVERIFY(QDir().mkpath(papers()));
        {
            DialogPaperSelect empty;
            // With no rows, an unknown path leaves nothing selected and the getter returns an
            // empty string.
            empty.SelectPaperTexture("/nowhere.png");
            QCOMPARE(empty.GetPaperTexture(), QString());
        }
        // Files are written out of order and with mixed case.
        for (QString name : {"b.png", "c.png", "A.png"})
            write_png(papers() + "/" + name, QSize(4, 4), Qt::gray);
        {
            DialogPaperSelect dialog;
            // The listing ignores case, so "A.png" sorts before "b.png".
            QCOMPARE(texture_names(dialog), (QStringList{"A.png", "b.png", "c.png"}));
            dialog.SelectPaperTexture(papers() + "/c.png");
            QCOMPARE(dialog.GetPaperTexture(), papers() + "/c.png");
            // An unknown path falls back to the first row while no default paper exists.
            dialog.SelectPaperTexture("/nowhere.png");
            QCOMPARE(dialog.GetPaperTexture(), papers() + "/A.png");
        }
        // Once the default paper exists, an unknown path selects it instead of the first row.
        write_png(default_paper_path(), QSize(4, 4), Qt::gray);
        DialogPaperSelect dialog;
        dialog.SelectPaperTexture(papers() + "/c.png");
        dialog.SelectPaperTexture("/nowhere.png");
        QCOMPARE(dialog.GetPaperTexture(), default_paper_path());
        // Removing the last row leaves the new last row current.
        dialog.SelectPaperTexture(papers() + "/paper_1.png");
        dialog.on_buttonRemoveTexture_clicked();
        QCOMPARE(dialog.GetPaperTexture(), papers() + "/c.png");
        QVERIFY(!QFileInfo::exists(default_paper_path()));
    }

    void visibilityAndColour()
    {
        DialogPaperSelect dialog;
        // 0.555 shows as 55 and reads back as 0.55, so the fraction is cut to a whole percent
        // rather than rounded up to 56.
        dialog.SetTextureVisibility(0.555f);
        QCOMPARE(dialog.findChild<QSpinBox*>("spinboxTextureStrength")->value(), 55);
        QCOMPARE(dialog.GetTextureVisibility(), 0.55f);
        QCOMPARE(dialog.GetPaperColor(), QColor(255, 255, 255, 255));
    }

    // The palette is written when the dialog goes, accepted or not; a missing one starts random.
    void coloursKeptAfterTheDialogIsDeleted()
    {
        QString const file = data_location() + "/Colors/paper.colors";
        QVERIFY(QDir().mkpath(data_location() + "/Colors"));
        // The dialog lives on the heap so it can be deleted midway, which is when the palette gets
        // written.
        auto* dialog = new DialogPaperSelect;
        // No palette file exists yet, so the model starts with a random set of more than 50
        // colours.
        QVERIFY(dialog->GetColorsModel()->rowCount() > 50);
        answer_next_modal([](QWidget* modal) {
            auto* colours = qobject_cast<QColorDialog*>(modal);
            QVERIFY(colours);
            colours->setCurrentColor(QColor(12, 34, 56));
            colours->accept();
        });
        // The added colour becomes the current paper colour.
        dialog->on_buttonAddColor_clicked();
        QCOMPARE(dialog->GetPaperColor(), QColor(12, 34, 56));
        dialog->SelectPaperColor(QColor(12, 34, 56));
        delete dialog;
        // 12, 34 and 56 are 0x0c, 0x22 and 0x38, so the saved palette holds "#0c2238" on its own
        // line.
        QVERIFY(ReadFileBytes(file).contains("#0c2238\n"));

        // A new dialog reads the saved palette, so the colour can be selected again and then
        // removed.
        DialogPaperSelect again;
        again.SelectPaperColor(QColor(12, 34, 56));
        QCOMPARE(again.GetPaperColor(), QColor(12, 34, 56));
        again.on_buttonRemoveColor_clicked();
        QCOMPARE(again.GetColorsModel()->IndexOf(QColor(12, 34, 56)), -1);
    }

    void doubleClickAccepts()
    {
        write_png(papers() + "/paper_1.png", QSize(4, 4), Qt::red);
        DialogPaperSelect dialog;
        QSignalSpy accepted(&dialog, &QDialog::accepted);
        auto* list = dialog.findChild<QListWidget*>("papers");
        // Emitting the list's signal directly stands in for a real double-click on the first row.
        emit list->itemDoubleClicked(list->item(0));
        QCOMPARE(accepted.count(), 1);
    }

    void previewFormula()
    {
        // The texture is 3 by 1 and the preview 4 by 2, so some preview pixels lie outside the
        // texture and are expected to come out as black.
        QImage texture(3, 1, QImage::Format_RGB32);
        texture.setPixel(0, 0, qRgb(255, 255, 255));
        texture.setPixel(1, 0, qRgb(0, 0, 0));
        texture.setPixel(2, 0, qRgb(30, 60, 90));
        QString const path = mSource.filePath("tint.png");
        QVERIFY(texture.save(path));
        float const s = 0.5f;
        QColor const paper(100, 10, 250);
        // Both strength arguments are 30 * s, which is 15 here.
        QImage const preview = paper_preview_pixmap(path, paper, 4, 2, 30 * s, 30 * s).toImage();
        QCOMPARE(preview.size(), QSize(4, 2));
        auto expected = [&](int r, int g, int b) {
            float const v = float(r + g + b) * (30 * s * 0.0013071897f) - 30 * s;
            auto ch = [v](int c) { return qBound(0, int(float(c) + v), 255); };
            return qRgba(ch(paper.red()), ch(paper.green()), ch(paper.blue()), 255);
        };
        QCOMPARE(preview.pixel(0, 0), expected(255, 255, 255));
        QCOMPARE(preview.pixel(1, 0), expected(0, 0, 0));
        QCOMPARE(preview.pixel(2, 0), expected(30, 60, 90));
        QCOMPARE(preview.pixel(3, 1), expected(0, 0, 0)); // outside the texture
        // A black pixel gives v = 0 - 15 = -15, so 100, 10 and 250 become 85, 0 (clamped from -5)
        // and 235.
        QCOMPARE(preview.pixel(1, 0), qRgba(85, 0, 235, 255));
        // Nothing loadable: a null pixmap.
        QVERIFY(paper_preview_pixmap("/nowhere.png", paper, 4, 2, 1, 1).isNull());
    }

    // Texture paths come from artworks: only regular image files within the size limit are read.
    void previewReadsOnlySafeFiles()
    {
        Watchdog watchdog("reading a pipe as a texture", 20);
        QString const fifo = mSource.filePath("pipe.png");
        // A named pipe with a .png name would block a reader until some writer appears, so a null
        // result shows it was refused before being read.
        QCOMPARE(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        QVERIFY(paper_preview_pixmap(fifo, Qt::white, 4, 4, 1, 1).isNull());
        // /dev/zero is a device that yields bytes without end, and it must be rejected as well.
        QVERIFY(paper_preview_pixmap("/dev/zero", Qt::white, 4, 4, 1, 1).isNull());

        // A PNG whose header declares 100000 x 100000 pixels.
        QImage small(2, 2, QImage::Format_RGB32);
        small.fill(Qt::white);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        small.save(&buffer, "PNG");
        // In PNG the 4-byte "IHDR" type is followed by width, then height, each a big-endian
        // 32-bit number; both are overwritten with 100000.
        int const ihdr = bytes.indexOf("IHDR") + 4;
        for (int i = 0; i < 2; ++i) {
            quint32 const side = 100000;
            bytes[ihdr + 4 * i + 0] = char(side >> 24);
            bytes[ihdr + 4 * i + 1] = char(side >> 16);
            bytes[ihdr + 4 * i + 2] = char(side >> 8);
            bytes[ihdr + 4 * i + 3] = char(side);
        }
        QString const huge = mSource.filePath("huge.png");
        QVERIFY(WriteFileBytes(huge, bytes));
        // Only the header is changed, so a null result comes from the declared size being over the
        // limit, not from unreadable pixel data.
        QVERIFY(read_paper_corner(huge, 4, 4).isNull());

        // A large texture: only its corner comes back.
        QString const big = mSource.filePath("big.png");
        QImage large(3000, 2000, QImage::Format_RGB32);
        large.fill(qRgb(10, 20, 30));
        // A single distinct pixel near the top-left shows that the corner is taken from the
        // image's origin, at full resolution.
        large.setPixel(5, 5, qRgb(200, 100, 0));
        QVERIFY(large.save(big));
        QImage const corner = read_paper_corner(big, 8, 6);
        QCOMPARE(corner.size(), QSize(8, 6));
        QCOMPARE(corner.pixel(5, 5), qRgb(200, 100, 0));
        QCOMPARE(corner.pixel(0, 0), qRgb(10, 20, 30));
        // Damaged PNG bytes: no image, no crash.
        QByteArray damaged = ReadFileBytes(big);
        // A third of the file is kept; the result is not checked, only that the call returns.
        damaged.truncate(damaged.size() / 3);
        QVERIFY(WriteFileBytes(big, damaged));
        read_paper_corner(big, 8, 6);
    }
};

QTEST_MAIN(TestDialogPaperSelect)
#include "test_dialog_paper_select.moc"
