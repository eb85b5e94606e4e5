/*
 * Tests the SVG export by filling a small mesh of points by hand, writing it and checking either
 * the exact text, the number of emitted elements, or that the result parses. The Writer fixture
 * owns everything an export needs and swaps in a mesh of the requested size. Each test then sets
 * the writer's mode and sampling fields and calls Document or Elements, which write the whole
 * document again on every call. The expected strings pin down the three-decimal number format,
 * which mesh columns become curve ends and which only shape them, and how colour changes split a
 * strand into several paths.
 */
#include "common/painter/app/app_info.h"
#include "common/painter/image/image_one_frame_velk.h"
#include "common/painter/image/palette.h"
#include "common/painter/strand/svg_writer.h"

#include <QBuffer>
#include <QFile>
#include <QRegularExpression>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <QTextStream>
#include <QUrl>
#include <QtTest>
#include <memory>
#include <stdexcept>

namespace
{
// Member order matters: the directory, palette and 4x4 source exist before the writer that is
// given a path inside the directory and a pointer to the source. Members are destroyed in reverse,
// so the writer goes first while both still exist.
struct Writer
{
    QTemporaryDir dir;
    Palette palette;
    ImageOneFrameVelk source{4, 4, &palette};
    std::unique_ptr<SvgWriter> writer;

    // With the default box 0..99 the tests expect a 100 by 100 header; an inverted box such as
    // 10..5 is expected to give 0 by 0.
    Writer(int rows, int cols, int x0 = 0, int y0 = 0, int x1 = 99, int y1 = 99)
    {
        // The constructor opens the target path and throws std::runtime_error if it cannot, as
        // headerAndFailures checks.
        writer.reset(new SvgWriter(dir.filePath("out.svg"), x0, y0, x1, y1, &source));
        // The constructor's own mesh is replaced so each test chooses rows and columns directly.
        writer->mpMesh.reset(new SvgMesh(rows, cols));
    }
    SvgMeshPoint& At(int r, int c) { return writer->mpMesh->At(r, c); }
    // Visits every allocated point in row-major order, using mRows and mCols rather than the used
    // counts.
    void Fill(std::function<void(int, int, SvgMeshPoint&)> f)
    {
        for (int r = 0; r < writer->mpMesh->mRows; ++r)
            for (int c = 0; c < writer->mpMesh->mCols; ++c)
                f(r, c, At(r, c));
    }
    // Writes into a fresh in-memory buffer rather than the target file. ok receives Write's
    // result, and the text is returned even after a failure, which is how a failed write is shown
    // to leave only the header.
    QString Document(bool* ok = nullptr)
    {
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        const bool written = writer->Write(&buffer);
        if (ok)
            *ok = written;
        return QString::fromUtf8(buffer.data());
    }
    // Relies on each drawn element starting its own line with no indent; the tab-indented header
    // lines such as "\t<g>" are left out.
    QStringList Elements()
    {
        QStringList lines = Document().split('\n');
        QStringList out;
        for (QString const& l : lines)
            if (l.startsWith("<path") || l.startsWith("<polygon") || l.startsWith("<circle"))
                out << l;
        return out;
    }
};

// Expected preamble: %1 is the host taken from website_url(), and %2 and %3 are the width and
// height.
QString header(int w, int h)
{
    return QString("<?xml version=\"1.0\" standalone=\"no\"?>\n"
                   "<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\" \"http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd\">\n"
                   "<!-- Created with Velk Painter (http://%1/products/velkpainter/) -->\n"
                   "<svg\n"
                   "\txmlns:dc=\"http://purl.org/dc/elements/1.1/\"\n"
                   "\txmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"\n"
                   "\txmlns:svg=\"http://www.w3.org/2000/svg\"\n"
                   "\txmlns=\"http://www.w3.org/2000/svg\"\n"
                   "\tversion=\"1.1\"\n"
                   "\twidth=\"%2\"\n"
                   "\theight=\"%3\">\n"
                   "\t<desc>Velk Painter</desc>\n"
                   "\t<g>\n")
        .arg(QUrl(website_url()).host())
        .arg(w)
        .arg(h);
}

// Lays columns 10 units apart and shifts odd columns down by 1 to form a zigzag. For example, row
// 1 column 3 lands at (30, 11). Every point gets the same colour and half intensity.
void example(Writer& w)
{
    w.Fill([](int r, int c, SvgMeshPoint& p) {
        p.x = 10.0f * float(c);
        p.y = 10.0f * float(r) + float(c % 2);
        p.r = 51;
        p.g = 102;
        p.b = 153;
        p.a = 255;
        p.intensity = 0.5f;
    });
}

bool finite_numbers(QString const& doc)
{
    // The match is case-insensitive and covers the whole text, so these letters must not appear
    // anywhere in the document, not only in numbers.
    return !doc.contains(QRegularExpression("nan|inf", QRegularExpression::CaseInsensitiveOption));
}
} // namespace

class TestSvgWriter : public QObject
{
    Q_OBJECT
private slots:
    // On a 2x5 mesh each row's path runs from column 1 (10,1) to column 3 (30,1); columns 0 and 4
    // only shape the end tangents. The first control point 13.333,1.000 is P1 + (P2 − P0)/6 =
    // (10,1) + ((20,0) − (0,0))/6. Intensity 0.5 becomes stroke-opacity 0.500.
    void workedExample()
    {
        Writer w(2, 5);
        example(w);
        w.writer->mMode = SvgWriterMode::STRAND_PATHS;
        const QString strands =
            header(100, 100) +
            "<path d=\"M10.000,1.000C13.333,1.000 16.667,0.000 20.000,0.000C23.333,0.000 26.667,1.000 30.000,1.000\" "
            "style=\"stroke:rgb(51,102,153);stroke-opacity:0.500;fill:none\"/>\n"
            "<path d=\"M10.000,11.000C13.333,11.000 16.667,10.000 20.000,10.000C23.333,10.000 26.667,11.000 "
            "30.000,11.000\" style=\"stroke:rgb(51,102,153);stroke-opacity:0.500;fill:none\"/>\n"
            "\t</g>\n</svg>\n";
        QCOMPARE(w.Document(), strands);

        // The same writer is reused; only mode and patch fields change before the next write.
        w.writer->mMode = SvgWriterMode::PATCHES;
        w.writer->mPatchRows = 2;
        w.writer->mPatchColumns = 1;
        w.writer->mUseConstantOpacity = true;
        w.writer->mConstantOpacity = 0.5f;
        // With patch blocks of 2 rows by 1 column the 2x5 mesh gives two patches. The vertical
        // edge of the first patch, 10 units long, has its controls at 1.667 and 8.333, one sixth
        // in from each end.
        const QStringList patches = w.Elements();
        QCOMPARE(patches.size(), 2);
        QCOMPARE(patches[0],
                 QString("<path d=\"M20.000,0.000C20.000,1.667 20.000,8.333 20.000,10.000C16.667,10.000 13.333,11.000 "
                         "10.000,11.000C10.000,9.333 10.000,2.667 10.000,1.000C13.333,1.000 16.667,0.000 20.000,0.000\" "
                         "style=\"fill:rgb(51,102,153);fill-opacity:0.500;stroke:rgb(51,102,153);stroke-opacity:1.000;"
                         "stroke-width:0.500\"/>"));
    }

    // Each row gives a used count, a step, whether rows or columns are sampled, and the mesh
    // indices the grid should map to.
    void sampling_data()
    {
        QTest::addColumn<int>("used");
        QTest::addColumn<int>("step");
        QTest::addColumn<bool>("rows");
        QTest::addColumn<QList<int>>("sampled");
        QTest::newRow("11 columns, step 2") << 11 << 2 << false << QList<int>{0, 1, 3, 5, 7, 9, 10};
        QTest::newRow("7 columns, step 1") << 7 << 1 << false << QList<int>{0, 1, 2, 3, 4, 5, 6};
        QTest::newRow("5 rows, step 3") << 5 << 3 << true << QList<int>{0, 4};
        QTest::newRow("5 rows, step 1") << 5 << 1 << true << QList<int>{0, 1, 2, 3, 4};
    }
    // The first and last grid columns map to the mesh edges, and the inner ones start at 1 and
    // advance by the step: 11 columns with step 2 give 0,1,3,5,7,9,10. Rows start at 0, but the
    // last grid row lands on the last mesh row, so 5 rows with step 3 give 0,4 rather than 0,3.
    void sampling()
    {
        QFETCH(int, used);
        QFETCH(int, step);
        QFETCH(bool, rows);
        QFETCH(QList<int>, sampled);
        // Column cases use a single row; row cases use four columns.
        SvgMesh mesh(rows ? used : 1, rows ? 4 : used);
        SvgGrid g;
        g.mpMesh = &mesh;
        g.mRowStep = rows ? step : 1;
        g.mColumnStep = rows ? 1 : step;
        // For 11 columns with step 2: (11 − 4) / 2 + 3 = 6, so grid columns 0..6.
        g.mLastColumn = (mesh.mColsUsed - 4) / g.mColumnStep + 3;
        // For 5 rows with step 3: (5 − 1) / 3 = 1, so grid rows 0..1.
        g.mLastRow = (mesh.mRowsUsed - 1) / g.mRowStep;
        QList<int> got;
        const int last = rows ? g.mLastRow : g.mLastColumn;
        for (int i = 0; i <= last; ++i)
            got << (rows ? g.MeshRow(i) : g.MeshColumn(i));
        QCOMPARE(got, sampled);
    }

    // The row names give the mode numbers: 0 grid points, 1 polygons, 2 strand paths, 3 cell
    // curves, 4 patches. A one-row patch request is expected to produce a single strand path, and
    // cell curves need at least four rows before anything is drawn.
    void elementCounts_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("cols");
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("patchRows");
        QTest::addColumn<int>("patchColumns");
        QTest::addColumn<int>("count");
        QTest::newRow("patches 3x6 by 2x2") << 3 << 6 << 4 << 2 << 2 << 4;
        QTest::newRow("patches, one row: strand paths") << 1 << 6 << 4 << 2 << 1 << 1;
        QTest::newRow("patches, three columns") << 3 << 3 << 4 << 2 << 1 << 0;
        QTest::newRow("strand paths, three columns") << 3 << 3 << 2 << 2 << 1 << 3;
        QTest::newRow("polygons, one row") << 1 << 6 << 1 << 2 << 1 << 0;
        QTest::newRow("polygons 3x6") << 3 << 6 << 1 << 2 << 1 << 8;
        QTest::newRow("cell curves, one row") << 1 << 6 << 3 << 2 << 1 << 0;
        QTest::newRow("cell curves, three rows") << 3 << 6 << 3 << 2 << 1 << 0;
        QTest::newRow("cell curves, four rows") << 4 << 6 << 3 << 2 << 1 << 5;
        QTest::newRow("grid points 2x5") << 2 << 5 << 0 << 2 << 1 << 10;
    }
    void elementCounts()
    {
        QFETCH(int, rows);
        QFETCH(int, cols);
        QFETCH(int, mode);
        QFETCH(int, patchRows);
        QFETCH(int, patchColumns);
        Writer w(rows, cols);
        example(w);
        w.writer->mMode = SvgWriterMode::Enum(mode);
        w.writer->mPatchRows = patchRows;
        w.writer->mPatchColumns = patchColumns;
        const QStringList elements = w.Elements();
        QTEST(int(elements.size()), "count");
        // With three columns only column 1 lies between the end columns, so each strand path is a
        // bare move to row 0's (10,1).
        if (rows == 3 && cols == 3 && mode == 2)
            QVERIFY(elements[0].startsWith("<path d=\"M10.000,1.000\" "));
    }

    // Columns 3 and up get red 9 and rising intensity, 0.25 + 0.01·c.
    void strandColourSplits()
    {
        Writer w(1, 9); // C = 8
        example(w);
        // static constexpr lets the capture-less lambda below read k.
        static constexpr int k = 3;
        w.Fill([](int, int c, SvgMeshPoint& p) {
            if (c >= k) {
                p.r = 9;
                p.intensity = 0.25f + 0.01f * float(c);
            }
        });
        w.writer->mMode = SvgWriterMode::STRAND_PATHS;
        const QStringList e = w.Elements();
        // The expected text breaks the strand at x = 40 (column 4). The second path's opacity
        // 0.300 matches column 5's intensity of 0.25 + 0.05, and it ends at column 7 (70,1), the
        // last column that is drawn.
        QCOMPARE(e.size(), 2);
        QVERIFY(e[0].contains("stroke:rgb(51,102,153)"));
        QVERIFY(e[0].endsWith("40.000,0.000\" style=\"stroke:rgb(51,102,153);stroke-opacity:0.500;fill:none\"/>"));
        QVERIFY(e[1].startsWith("<path d=\"M40.000,0.000C"));
        QVERIFY(e[1].contains("stroke:rgb(9,102,153);stroke-opacity:0.300"));
        QVERIFY(e[1].contains(" 70.000,1.000\" style"));
    }

    // Fill opacity stays 1.000 in every case. Only the coinciding corners are expected to give
    // stroke-opacity 0.000, while both a huge and a negative intensity give 1.000.
    void cellOpacity_data()
    {
        QTest::addColumn<float>("intensity");
        QTest::addColumn<bool>("coincide");
        QTest::addColumn<QString>("style");
        QTest::newRow("coinciding corners") << 0.5f << true << "fill-opacity:1.000;stroke:rgb(51,102,153);stroke-opacity:0.000";
        QTest::newRow("past the curve") << 1e30f << false << "fill-opacity:1.000;stroke:rgb(51,102,153);stroke-opacity:1.000";
        QTest::newRow("negative") << -5.0f << false << "fill-opacity:1.000;stroke:rgb(51,102,153);stroke-opacity:1.000";
    }
    void cellOpacity()
    {
        QFETCH(float, intensity);
        QFETCH(bool, coincide);
        QFETCH(QString, style);
        Writer w(2, 5);
        example(w);
        w.Fill([&](int, int, SvgMeshPoint& p) {
            p.intensity = intensity;
            if (coincide)
                p.x = p.y = 3.0f;
        });
        w.writer->mMode = SvgWriterMode::POLYGONS;
        // The test sets mStrokeEnabled to false, yet the expected style still contains a stroke
        // colour and opacity.
        w.writer->mStrokeEnabled = false;
        const QStringList e = w.Elements();
        QVERIFY(!e.isEmpty());
        QVERIFY2(e[0].contains(style), qPrintable(e[0]));
    }

    void headerAndFailures()
    {
        // Box 10..5 in both axes: the header is expected to show 0 by 0, and points are shifted by
        // the box origin, so (10,1) is written as (0,−9).
        Writer w(2, 5, 10, 10, 5, 5);
        example(w);
        w.writer->mMode = SvgWriterMode::STRAND_PATHS;
        const QString doc = w.Document();
        QVERIFY(doc.startsWith(header(0, 0)));
        QVERIFY(doc.contains("M0.000,-9.000C"));
        // 7 is not one of the modes 0..4; Write is expected to fail after emitting only the
        // header.
        w.writer->mMode = SvgWriterMode::Enum(7);
        bool ok = true;
        const QString bad = w.Document(&ok);
        QVERIFY(!ok);
        QCOMPARE(bad, header(0, 0));
        // A buffer that was never opened makes Write fail.
        QBuffer closed;
        QVERIFY(!w.writer->Write(&closed));
        // Without a mesh Write fails and emits nothing, not even the header.
        w.writer->mpMesh.reset();
        QBuffer open;
        open.open(QIODevice::WriteOnly);
        QVERIFY(!w.writer->Write(&open));
        QCOMPARE(open.size(), qint64(0));

        QTemporaryDir dir;
        const QString path = dir.filePath("missing/x.svg");
        try {
            // The parent directory does not exist, so the constructor must throw, with the path
            // quoted in the message.
            SvgWriter never(path, 0, 0, 1, 1, nullptr);
            QFAIL("no error");
        } catch (std::runtime_error const& e) {
            QCOMPARE(QString::fromUtf8(e.what()), QString("Can not open file for writing: '%1'").arg(path));
        }
    }

    // A document reaches the target only when complete: a cut or failed export leaves the file it
    // would have replaced as it was.
    void targetReplacedOnlyWhenComplete()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("picture.svg");
        auto content = [&path]() {
            QFile f(path);
            f.open(QIODevice::ReadOnly);
            return f.readAll();
        };
        {
            // Seeds the target with known content so any change to it shows.
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("earlier");
        }
        Palette palette;
        ImageOneFrameVelk source(4, 4, &palette);
        {
            // Creating a writer for an existing path does not touch the target yet.
            SvgWriter cut(path, 0, 0, 99, 99, &source);
            cut.mpMesh.reset(new SvgMesh(2, 5));
            QCOMPARE(content(), QByteArray("earlier"));
            // After Discard, writing to the writer's file fails and the target keeps its content.
            cut.Discard();
            QVERIFY(!cut.Write(cut.GetFile()));
        }
        QCOMPARE(content(), QByteArray("earlier"));
        {
            // A writer destroyed without writing leaves the target as it was.
            SvgWriter abandoned(path, 0, 0, 99, 99, &source);
            abandoned.mpMesh.reset(new SvgMesh(2, 5));
        }
        QCOMPARE(content(), QByteArray("earlier"));
        {
            SvgWriter complete(path, 0, 0, 99, 99, &source);
            complete.mpMesh.reset(new SvgMesh(2, 5));
            complete.mMode = SvgWriterMode::STRAND_PATHS;
            QVERIFY(complete.WriteAndFinish());
        }
        QVERIFY(content().startsWith("<?xml"));
        // Only the target remains in the directory afterwards, so no side file is left behind.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"picture.svg"});
    }

    // Every mode's document, degenerate meshes included, reads back and holds only finite numbers.
    void everyModeReadsBack_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("cols");
        QTest::addColumn<int>("used"); // -1: all
        QTest::addColumn<int>("kind"); // 0 zeros, 1 example, 2 wild values
        QTest::newRow("empty") << 0 << 0 << -1 << 0;
        QTest::newRow("one point") << 1 << 1 << -1 << 1;
        QTest::newRow("zeros 3x7") << 3 << 7 << -1 << 0;
        QTest::newRow("example 2x5") << 2 << 5 << -1 << 1;
        QTest::newRow("example 6x12") << 6 << 12 << -1 << 1;
        QTest::newRow("wild 6x12") << 6 << 12 << -1 << 2;
        // Used counts of 40 on a 3x5 mesh; every mode must still write a valid document.
        QTest::newRow("used beyond allocated") << 3 << 5 << 40 << 1;
        QTest::newRow("used 0") << 3 << 5 << 0 << 1;
    }
    void everyModeReadsBack()
    {
        QFETCH(int, rows);
        QFETCH(int, cols);
        QFETCH(int, used);
        QFETCH(int, kind);
        // Every mode from 0 to 4 is tried with steps 1 and 2. A fresh Writer is built each time so
        // no setting carries over.
        for (int mode = 0; mode <= 4; ++mode) {
            for (int step : {1, 2}) {
                Writer w(rows, cols);
                if (kind == 1)
                    example(w);
                if (kind == 2)
                    w.Fill([](int r, int c, SvgMeshPoint& p) {
                        // Wild values: infinity in every third column and large finite x
                        // elsewhere, NaN y on odd rows, and NaN or 1e38 intensity.
                        p.x = (c % 3 == 0) ? std::numeric_limits<float>::infinity() : float(c * 1e6);
                        p.y = (r % 2) ? std::nanf("") : -float(r);
                        p.intensity = (c % 2) ? std::numeric_limits<float>::quiet_NaN() : 1e38f;
                    });
                if (used >= 0) {
                    w.writer->mpMesh->mRowsUsed = used;
                    w.writer->mpMesh->mColsUsed = used;
                }
                w.writer->mMode = SvgWriterMode::Enum(mode);
                w.writer->mRowStep = step;
                w.writer->mColumnStep = step;
                bool ok = false;
                const QString doc = w.Document(&ok);
                QVERIFY(ok);
                QVERIFY2(finite_numbers(doc), qPrintable(QString("mode %1").arg(mode)));
                // The document must also parse as SVG, not merely contain finite numbers.
                QSvgRenderer renderer(doc.toUtf8());
                QVERIFY2(renderer.isValid(), qPrintable(QString("mode %1\n%2").arg(mode).arg(doc.left(2000))));
            }
        }
    }
};

// The moc include is needed because the Q_OBJECT class is declared in this .cpp.
QTEST_MAIN(TestSvgWriter)
#include "test_svg_writer.moc"
