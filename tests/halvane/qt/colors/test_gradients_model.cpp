// The gradient presets of a folder and their grid.
#include "common/painter/image/gradient.h"
#include "halvane/qt/colors/gradient_drawing.h"
#include "halvane/qt/colors/gradients_model.h"
#include "halvane/qt/colors/gradients_view.h"
#include "halvane/qt/colors/palette_gradient_item_delegate.h"

#include <QFile>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QStyleOptionViewItem>
#include <QTemporaryDir>
#include <QtTest>

namespace
{
// A preset file as the model writes it.
void write_preset(QString const& path, Gradient const& g)
{
    // The preset file is the 160 by 22 preview PNG, with the gradient saved afterwards into the
    // same file, so the image save does not replace what SaveToFile wrote.
    QVERIFY(draw_gradient_pixmap(g, QSize(160, 22)).save(path));
    QVERIFY(g.SaveToFile(path));
}

// The stops as a preset file keeps them: 8-bit colours and active bits.
bool same_stops(Gradient const& a, Gradient const& b)
{
    // Compares rgb(), which drops alpha, and the active flag of every stop up to kStops; names are
    // not compared.
    for (int i = 0; i < Gradient::kStops; ++i)
        if (a.mColors[size_t(i)].rgb() != b.mColors[size_t(i)].rgb() || a.mActive[size_t(i)] != b.mActive[size_t(i)])
            return false;
    return true;
}

// A valid PNG that holds no gradient, for files the model must skip.
void write_plain_png(QString const& path)
{
    QImage image(4, 4, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QVERIFY(image.save(path));
}
} // namespace

class TestGradientsModel : public QObject
{
    Q_OBJECT

private slots:
    // Files are written out of order, one preset is cut to a third of its size, and one PNG holds
    // no gradient. The model must list only the two whole presets, sorted by their number, and
    // warn for each PNG it skips.
    void loadingKeepsOrderAndSkipsWhatIsNoGradient()
    {
        QTemporaryDir dir;
        write_preset(dir.filePath("00002.png"), Gradient(QColor(Qt::blue)));
        write_preset(dir.filePath("00001.png"), Gradient(QColor(Qt::red)));
        write_plain_png(dir.filePath("notes.png"));
        write_preset(dir.filePath("00005.png"), Gradient(QColor(Qt::green)));
        {
            // The damaged file keeps its numbered name, so it still counts towards the next file
            // number even though it yields no row.
            QFile damaged(dir.filePath("00005.png"));
            QVERIFY(damaged.open(QIODevice::ReadWrite));
            QVERIFY(damaged.resize(damaged.size() / 3));
        }
        QFile text(dir.filePath("readme.txt"));
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write("V|150|G|");
        text.close();

        QTest::ignoreMessage(QtWarningMsg, "Gradient preset skipped, no gradient in 00005.png");
        QTest::ignoreMessage(QtWarningMsg, "Gradient preset skipped, no gradient in notes.png");
        GradientsModel model{QDir(dir.path())};
        QCOMPARE(model.rowCount(), 2);
        QCOMPARE(model.GradientAt(0)->mName, QString("00001"));
        QCOMPARE(model.GradientAt(1)->mName, QString("00002"));
        QVERIFY(same_stops(*model.GradientAt(0), Gradient(QColor(Qt::red))));
        // Nothing is lost: the skipped files stay, and their numbers count.
        QVERIFY(QFile::exists(dir.filePath("00005.png")));
        QVERIFY(QFile::exists(dir.filePath("notes.png")));
        // The next name is one past the highest number among all files, skipped ones included:
        // 00005 gives 00006.
        QCOMPARE(model.NextFileName(), QString("00006.png"));
    }

    // A name that is not a plain number, such as abc or -4, adds nothing. Numbers are padded to
    // five digits, and a sixth digit appears once 99999 is passed.
    void nextFileName_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("next");
        QTest::newRow("empty folder") << QStringList() << "00001.png";
        QTest::newRow("00003, 00012 and notes") << QStringList{"00003.png", "00012.png", "notes.png"} << "00013.png";
        QTest::newRow("more digits") << QStringList{"99999.png"} << "100000.png";
        QTest::newRow("not a number") << QStringList{"abc.png", "-4.png"} << "00001.png";
    }
    void nextFileName()
    {
        QFETCH(QStringList, files);
        QFETCH(QString, next);
        QTemporaryDir dir;
        for (QString const& f : files)
            write_plain_png(dir.filePath(f));
        // Every file here is a plain PNG, so each one draws one skip warning.
        for (int i = 0; i < files.size(); ++i)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Gradient preset skipped"));
        GradientsModel model{QDir(dir.path())};
        QCOMPARE(model.rowCount(), 0);
        QCOMPARE(model.NextFileName(), next);
    }

    // Each added preset is saved under the next free number with the 160 by 22 preview. Adding the
    // same gradient again makes a second row of its own rather than replacing the first, and
    // RemoveGradient deletes only that row's file.
    void addingSavesUnderItsOwnNameAndRemovingDeletesOnlyThat()
    {
        QTemporaryDir dir;
        GradientsModel model{QDir(dir.path())};
        Gradient const red{QColor(Qt::red)};
        model.AddGradient(red, true);
        QCOMPARE(model.GradientAt(0)->mName, QString("00001"));
        QVERIFY(QFile::exists(dir.filePath("00001.png")));
        QCOMPARE(QImage(dir.filePath("00001.png")).size(), QSize(160, 22));
        // The picked preset saved again becomes a row of its own file.
        Gradient const picked = *model.GradientAt(0);
        model.AddGradient(picked, true);
        QCOMPARE(model.GradientAt(1)->mName, QString("00002"));
        model.RemoveGradient(1);
        QVERIFY(!QFile::exists(dir.filePath("00002.png")));
        QVERIFY(QFile::exists(dir.filePath("00001.png")));
        // A fresh model reads the saved preset back.
        GradientsModel again{QDir(dir.path())};
        QCOMPARE(again.rowCount(), 1);
        QVERIFY(same_stops(*again.GradientAt(0), red));
    }

    // 00004.png is a link to a preset outside the folder, and a second row carries the name
    // "../outside". Removing both rows must still leave the outside file in place.
    void removingDeletesNothingOutsideTheFolder()
    {
        QTemporaryDir root;
        QVERIFY(QDir(root.path()).mkdir("Gradients"));
        QString const outside = root.filePath("outside.png");
        write_preset(outside, Gradient(QColor(Qt::red)));
        // The model reads the preset through the link, so it lists one row.
        QVERIFY(QFile::link(outside, root.filePath("Gradients/00004.png")));
        GradientsModel model{QDir(root.filePath("Gradients"))};
        QCOMPARE(model.rowCount(), 1);
        Gradient named{QColor(Qt::blue)};
        named.mName = "../outside";
        model.AddGradient(named, false);
        model.RemoveGradient(1);
        model.RemoveGradient(0);
        QCOMPARE(model.rowCount(), 0);
        QVERIFY(QFile::exists(outside));
    }

    // A two-stop gradient (black at stop 0, white at stop 8, stops 1 to 7 inactive) previews as a
    // ramp: dark on the left, lightness near 128 in the middle, light on the right. The view hands
    // its 40 by 14 icon size to the model. The model gives no text for DisplayRole and the preview
    // pixmap under UserRole, and only a valid index can be dragged.
    void cellsAndPreviews()
    {
        QTemporaryDir dir;
        GradientsModel model{QDir(dir.path())};
        Gradient two{QColor(Qt::red)};
        for (int i = 1; i < 8; ++i)
            two.mActive[size_t(i)] = false;
        two.SetColor(0, Qt::black);
        two.SetColor(8, Qt::white);
        model.AddGradient(two, false);
        GradientsView view;
        QCOMPARE(view.iconSize(), QSize(40, 14));
        view.SetGradientsModel(&model);
        QCOMPARE(model.mIconSize, QSize(40, 14));
        QPixmap const pixmap = view.GradientPixmap(model.index(0, 0));
        QCOMPARE(pixmap.size(), QSize(40, 14));
        QImage const image = pixmap.toImage();
        QVERIFY(image.pixelColor(0, 7).lightness() < 10);
        QVERIFY(image.pixelColor(39, 7).lightness() > 245);
        QVERIFY(qAbs(image.pixelColor(20, 7).lightness() - 128) < 12);
        QVERIFY(model.data(model.index(0, 0), Qt::DisplayRole).isNull());
        QCOMPARE(model.data(model.index(0, 0), Qt::UserRole).value<QPixmap>().size(), QSize(40, 14));
        QVERIFY(model.flags(model.index(0, 0)) & Qt::ItemIsDragEnabled);
        QVERIFY(!(model.flags(QModelIndex()) & Qt::ItemIsDragEnabled));
    }

    // The list's delegate: a frame in the outline colour (the view's base when idle, "#d0d0d0"
    // selected) around the preview, drawn one pixel in; the cell is the view's icon size.
    void delegateDrawsThePreviewInAFrame_data()
    {
        QTest::addColumn<bool>("selected");
        QTest::newRow("idle") << false;
        QTest::newRow("selected") << true;
    }
    void delegateDrawsThePreviewInAFrame()
    {
        QFETCH(bool, selected);
        QTemporaryDir dir;
        GradientsModel model{QDir(dir.path())};
        Gradient two{QColor(Qt::red)};
        for (int i = 1; i < 8; ++i)
            two.mActive[size_t(i)] = false;
        two.SetColor(0, Qt::black);
        two.SetColor(8, Qt::white);
        model.AddGradient(two, false);
        GradientsView view;
        view.SetGradientsModel(&model);
        PaletteGradientItemDelegate delegate(&view);
        QStyleOptionViewItem option;
        option.rect = QRect(0, 0, 40, 14);
        option.state = selected ? QStyle::State_Selected : QStyle::State_None;
        QCOMPARE(delegate.sizeHint(option, model.index(0, 0)), QSize(40, 14));
        // The canvas starts magenta, so any pixel the delegate leaves unpainted would show up in
        // the checks.
        QImage canvas(40, 14, QImage::Format_ARGB32);
        canvas.fill(Qt::magenta);
        {
            QPainter painter(&canvas);
            delegate.paint(&painter, option, model.index(0, 0));
        }
        const QColor frame = selected ? QColor("#d0d0d0") : view.palette().color(QPalette::Current, QPalette::Base);
        QCOMPARE(canvas.pixelColor(0, 0), frame);
        QCOMPARE(canvas.pixelColor(39, 13), frame);
        // Inside: the preview, dark at the left end, light at the right.
        QVERIFY(canvas.pixelColor(2, 7).lightness() < 30);
        QVERIFY(canvas.pixelColor(37, 7).lightness() > 225);
    }
};

QTEST_MAIN(TestGradientsModel)
#include "test_gradients_model.moc"
