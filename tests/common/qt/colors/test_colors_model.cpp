/*
 * Tests ColorsModel and ColorsModelRecent. They cover reading palette files with line-ending,
 * byte-order-mark, duplicate and damaged-content cases, and writing the palette back when the
 * model is destroyed. They also cover leaving unreadable paths untouched, replacing files whole on
 * save, colour sort order and duplicate handling, FillRandom's use of the program's rand15
 * generator, the recent list's limit of 200, and item data and flags. Files live in mDir, a
 * temporary folder that lasts as long as the test object. rows_of and names_of flatten a model
 * into strings so whole palettes can be compared.
 */
#include "common/painter/base/random.h"
#include "common/qt/colors/colors_model.h"
#include "support/file_bytes.h"
#include "support/watchdog.h"

#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <ctime>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// "#rrggbb key name" for every row.
QStringList rows_of(ColorsModel const& model)
{
    // trimmed removes the trailing space left by an empty name, so a row reads like "#0000ff 0".
    QStringList rows;
    for (int r = 0; r < model.rowCount(); ++r) {
        ColorEntry const& e = model.EntryAt(r);
        rows << QString("%1 %2 %3").arg(e.mColor.name()).arg(e.mKey).arg(e.mName).trimmed();
    }
    return rows;
}
QStringList names_of(ColorsModel const& model)
{
    QStringList names;
    for (int r = 0; r < model.rowCount(); ++r)
        names << model.EntryAt(r).mColor.name();
    return names;
}
} // namespace

class TestColorsModel : public QObject
{
    Q_OBJECT
    QTemporaryDir mDir;

    // Each case uses its own file name in the shared temporary folder, so cases do not see each
    // other's files.
    QString PathOf(QString const& name) const { return mDir.filePath(name); }

private slots:
    void paletteFiles_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QByteArray>("saved");
        // Saved lines follow the key order, not the row order. In "three lines", green (key 1) is
        // written before red (key 2), while the rows list red first.
        QTest::newRow("three lines") << QByteArray("#ff0000\n#00ff00\tGreen\n#ff0000\tRed again\n")
                                     << QStringList{"#ff0000 2 Red again", "#00ff00 1 Green"}
                                     << QByteArray("#00ff00\tGreen\n#ff0000\tRed again\n");
        QTest::newRow("empty") << QByteArray() << QStringList() << QByteArray();
        QTest::newRow("CR LF") << QByteArray("#0000ff\r\n#ffffff\tWhite\r\n")
                               << QStringList{"#ffffff 1 White", "#0000ff 0"}
                               << QByteArray("#0000ff\n#ffffff\tWhite\n");
        QTest::newRow("byte-order mark") << QByteArray("\xef\xbb\xbf#123456\tBlau\xc3\xa4\n")
                                         << QStringList{QString::fromUtf8("#123456 0 Blau\xc3\xa4")}
                                         << QByteArray("#123456\tBlau\xc3\xa4\n");
        QTest::newRow("free text and empty lines")
            << QByteArray("hello world\n\n\t\t\n#808080\n") << QStringList{"#000000 2", "#808080 3"}
            << QByteArray("#000000\n#808080\n");
        // Hex case does not matter, the last duplicate supplies both name and key, and text after
        // a second tab is dropped.
        QTest::newRow("duplicates, the last wins")
            << QByteArray("#00ff00\tone\n#00ff00\ttwo\n#00FF00\tthree\tdropped\n")
            << QStringList{"#00ff00 2 three"} << QByteArray("#00ff00\tthree\n");
        // A named colour such as "red" is accepted and written back as hex with a final line feed.
        QTest::newRow("no final line feed, names kept")
            << QByteArray("red\tNamed") << QStringList{"#ff0000 0 Named"} << QByteArray("#ff0000\tNamed\n");
    }
    void paletteFiles()
    {
        QFETCH(QByteArray, content);
        QFETCH(QStringList, rows);
        QFETCH(QByteArray, saved);
        // One file per data row, named after its tag.
        QString const path = PathOf(QString("p_%1.colors").arg(QTest::currentDataTag()));
        QVERIFY(WriteFileBytes(path, content));
        {
            ColorsModel model;
            // The colour added before Load does not appear in the rows: loading replaces the
            // model's content.
            model.AddColor(QColor(1, 2, 3));
            model.Load(path, true);
            QCOMPARE(rows_of(model), rows);
            // The file is overwritten while the model is still alive, so the final comparison
            // proves the model rewrote it from its rows when destroyed.
            QVERIFY(WriteFileBytes(path, "changed"));
        }
        QCOMPARE(ReadFileBytes(path), saved); // written back at destruction
    }

    void aMissingFileIsCreatedAtExit()
    {
        QString const path = PathOf("missing.colors");
        {
            ColorsModel model;
            model.AddColor(QColor(10, 200, 30));
            // Loading a missing path throws std::runtime_error but keeps the rows already present.
            QVERIFY_EXCEPTION_THROWN(model.Load(path, true), std::runtime_error);
            QCOMPARE(model.rowCount(), 1);
        }
        // The destroyed model created the file with its one colour: (10, 200, 30) is #0ac81e.
        QCOMPARE(ReadFileBytes(path), QByteArray("#0ac81e\n"));
    }

    // A file that is there but cannot be read keeps its content: the random palette that owners fall
    // back to is not written over it.
    void anUnreadableFileIsNeverOverwritten_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("oversized") << 0;
        QTest::newRow("folder") << 1;
        QTest::newRow("pipe") << 2;
    }
    void anUnreadableFileIsNeverOverwritten()
    {
        QFETCH(int, kind);
        QString const path = PathOf(QString("unreadable_%1.colors").arg(kind));
        QByteArray big;
        if (kind == 0) {
            // The file grows until it is strictly larger than kMaxFileSize.
            while (big.size() <= ColorsModel::kMaxFileSize)
                big += "#102030\tline\n";
            QVERIFY(WriteFileBytes(path, big));
        } else if (kind == 1) {
            QVERIFY(QDir().mkpath(path));
        } else {
            // A named pipe: opening it for reading can block while no writer exists, which the
            // watchdog below limits.
            QCOMPARE(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        }
        Watchdog watchdog("loading a palette", 20);
        {
            ColorsModel model;
            QVERIFY_EXCEPTION_THROWN(model.Load(path, true), std::runtime_error);
            // After the failed load the model falls back to random colours and holds no file name,
            // so its destruction writes nothing to the path.
            model.FillRandom();
            QVERIFY(model.FileName().isEmpty());
        }
        if (kind == 0)
            QCOMPARE(ReadFileBytes(path), big);
        else if (kind == 1)
            QVERIFY(QFileInfo(path).isDir());
        else
            QVERIFY(!QFileInfo(path).isFile());
    }

    // Saving writes a new file that replaces the old one: the old content is whole until then.
    void savingReplacesTheFileWhole()
    {
        QString const path = PathOf("replace.colors");
        QString const link = PathOf("replace.link");
        QVERIFY(WriteFileBytes(path, "#111111\n"));
        // A hard link shares the file's data. If Save wrote the path in place, the link would show
        // the new content too.
        QCOMPARE(::link(QFile::encodeName(path).constData(), QFile::encodeName(link).constData()), 0);
        ColorsModel model;
        model.AddColor(QColor(0x22, 0x22, 0x22));
        model.Save(path);
        QCOMPARE(ReadFileBytes(path), QByteArray("#222222\n"));
        // The link still reads the old content, so Save wrote a new file and put it in place of
        // the old one.
        QCOMPARE(ReadFileBytes(link), QByteArray("#111111\n"));
        // Saving into a folder that does not exist throws std::runtime_error.
        QVERIFY_EXCEPTION_THROWN(model.Save(PathOf("no/such/folder.colors")), std::runtime_error);
    }

    void damagedFiles()
    {
        QByteArray const good("#ff0000\tRed\n#00ff00\n#0000ff\tBlue\n#808080\tGrey\n#ffff00\n");
        QString const path = PathOf("damaged.colors");
        // Truncated anywhere, and with single bits flipped: read without harm, each line at most one row.
        QList<QByteArray> damaged;
        // Every prefix of the good file, from empty to whole.
        for (int n = 0; n <= good.size(); ++n)
            damaged << good.left(n);
        // Every single-bit flip of every byte, 8 files per byte.
        for (int i = 0; i < good.size(); ++i)
            for (int bit = 0; bit < 8; ++bit) {
                QByteArray flipped = good;
                flipped[i] = char(flipped[i] ^ (1 << bit));
                damaged << flipped;
            }
        // A file of NUL bytes and one long line of '#' with no line feed.
        damaged << QByteArray(5000, '\0') << QByteArray(100000, '#');
        for (QByteArray const& bytes : damaged) {
            QVERIFY(WriteFileBytes(path, bytes));
            ColorsModel model;
            model.Load(path, false);
            // Each line yields at most one row, so the row count is at most the number of line
            // feeds plus one.
            QVERIFY(model.rowCount() <= bytes.count('\n') + 1);
            QSet<QRgb> seen;
            for (int r = 0; r < model.rowCount(); ++r) {
                // Alpha is masked off, so no two rows may share the same RGB value.
                QRgb const rgb = model.EntryAt(r).mColor.rgb() & 0xffffff;
                QVERIFY(!seen.contains(rgb));
                seen.insert(rgb);
            }
            // What was read is written back as it reads again.
            model.Save(path);
            ColorsModel again;
            again.Load(path, false);
            // Saving what was read and loading it again gives the same number of rows.
            QCOMPARE(rows_of(again).size(), model.rowCount());
        }
    }

    void colourOrder_data()
    {
        QTest::addColumn<QColor>("added");
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("count");
        QTest::newRow("black first") << QColor(0, 0, 0) << 0 << 3;
        QTest::newRow("white after the grey") << QColor(255, 255, 255) << 1 << 3;
        QTest::newRow("dark blue after the red") << QColor::fromHsv(240, 255, 100) << 2 << 3;
        QTest::newRow("present") << QColor(255, 0, 1) << 1 << 2;
        // (255, 0, 2) differs in RGB from (255, 0, 1) but matches it in hue, saturation and value,
        // so it counts as present.
        QTest::newRow("same hue, saturation and value") << QColor(255, 0, 2) << 1 << 2;
    }
    void colourOrder()
    {
        QFETCH(QColor, added);
        QFETCH(int, row);
        QFETCH(int, count);
        ColorsModel model;
        model.AddColor(QColor(255, 0, 1));
        model.AddColor(QColor(128, 128, 128));
        // Grey sorts before the red (255, 0, 1) even though it was added second.
        QCOMPARE(names_of(model), (QStringList{"#808080", "#ff0001"}));
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QCOMPARE(model.AddColor(added), row);
        QCOMPARE(model.rowCount(), count);
        // One rowsInserted when a row was added, and none when AddColor returned an existing row.
        QCOMPARE(inserted.count(), count - 2);
        // For the near duplicate, AddColor returns the matching row, but IndexOf finds no exact
        // entry and returns -1.
        QCOMPARE(model.IndexOf(added), added == QColor(255, 0, 2) ? -1 : row);
    }

    void fillRandomDrawsFromTheProgramGenerator()
    {
        ColorsModel model;
        time_t const before = time(nullptr);
        model.FillRandom();
        time_t const after = time(nullptr);
        // 100 colours are drawn, but duplicates collapse, so fewer than 100 rows may remain.
        QVERIFY(model.rowCount() > 50 && model.rowCount() <= 100);
        bool matched = false;
        // Each second between the two time calls is tried as the seed, because FillRandom may have
        // read either one.
        for (time_t t = before; t <= after && !matched; ++t) {
            srand15(unsigned(t));
            ColorsModel expected;
            for (int i = 0; i < 100; ++i) {
                // Blue, green and red are drawn in that order, each modulo 255, which is why every
                // channel stays below 255.
                int const b = rand15() % 255, g = rand15() % 255, r = rand15() % 255;
                expected.AddColor(QColor(r, g, b));
            }
            matched = names_of(expected) == names_of(model);
        }
        QVERIFY(matched);
        for (int r = 0; r < model.rowCount(); ++r) {
            QColor const c = model.EntryAt(r).mColor;
            QVERIFY(c.red() < 255 && c.green() < 255 && c.blue() < 255);
        }
    }

    void recentColoursKeepTwoHundred()
    {
        ColorsModelRecent recent;
        for (int i = 0; i < 200; ++i)
            QCOMPARE(recent.AddColor(QColor(i, 0, 0)), 0);
        QCOMPARE(recent.rowCount(), 200);
        recent.AddColor(QColor(0, 0, 255));
        QCOMPARE(recent.rowCount(), 200);
        QCOMPARE(recent.EntryAt(0).mColor, QColor(0, 0, 255));
        // At 200 rows a new colour pushes out the last row: (0, 0, 0) went, so (1, 0, 0) is now
        // last.
        QCOMPARE(recent.EntryAt(199).mColor, QColor(1, 0, 0)); // the oldest went
        recent.AddColor(QColor(100, 0, 0));
        QCOMPARE(recent.rowCount(), 200);
        // Re-adding a colour already in the list moves it to the front without growing the list.
        QCOMPARE(recent.EntryAt(0).mColor, QColor(100, 0, 0));
        QCOMPARE(recent.IndexOf(QColor(100, 0, 0)), 0);
    }

    void dataAndFlags()
    {
        ColorsModel model;
        model.SetSwatchSize(9);
        model.AddColor(QColor(1, 2, 3));
        QModelIndex const index = model.index(0, 0);
        // UserRole gives a swatch pixmap of the set size filled with the colour; (4, 4) is the
        // middle of 9 x 9.
        QCOMPARE(model.data(index, Qt::UserRole).value<QPixmap>().toImage().pixel(4, 4), qRgb(1, 2, 3));
        QCOMPARE(model.data(index, Qt::UserRole).value<QPixmap>().size(), QSize(9, 9));
        // The model provides no DisplayRole text.
        QVERIFY(!model.data(index, Qt::DisplayRole).isValid());
        QVERIFY(!model.data(QModelIndex(), Qt::UserRole).isValid());
        QCOMPARE(model.flags(index), Qt::ItemIsSelectable | Qt::ItemIsEnabled);
        // Rows are selectable and enabled only, while the root, the invalid index, accepts drops.
        QCOMPARE(model.flags(QModelIndex()), Qt::ItemIsDropEnabled);
    }
};

QTEST_MAIN(TestColorsModel)
#include "test_colors_model.moc"
