/*
 * Data-driven Qt tests for the file-handling rules: which question to ask before closing, whether
 * Save writes in place or asks for a name, how a dialog filter adds a missing suffix, how a
 * numbered copy name is picked in a folder, how the recent-files list changes, and whether a path
 * is an artwork file. Each _data slot builds rows of inputs and an expected result, and the slot
 * of the same name fetches one row and compares the rule's output with it. Enum results are stored
 * as ints so they fit a QTest column. Only nextNumberedFileName touches the disk, in a temporary
 * folder made for each row.
 */
#include "common/qt/app/file_flow_rules.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

class TestFileFlowRules : public QObject
{
    Q_OBJECT

private slots:
    // By these rows, a saved document asks nothing when it is in the own format or is a single
    // bitmap layer. Any unsaved document gets the plain question, whatever the own flag says. A
    // saved document that is not in the own format and has more than one layer, or one layer that
    // is not a bitmap, gets the question with a note.
    void closeQuestion_data()
    {
        QTest::addColumn<int>("layers");
        QTest::addColumn<bool>("singleBitmap");
        QTest::addColumn<bool>("saved");
        QTest::addColumn<bool>("own");
        QTest::addColumn<int>("expected");
        QTest::newRow("fresh artwork") << 2 << false << true << true << int(CloseQuestion::NONE);
        QTest::newRow("edited") << 2 << false << false << false << int(CloseQuestion::PLAIN);
        QTest::newRow("edited, own flag left") << 2 << false << false << true << int(CloseQuestion::PLAIN);
        QTest::newRow("opened picture") << 2 << false << true << false << int(CloseQuestion::WITH_NOTE);
        QTest::newRow("one bitmap, saved as picture") << 1 << true << true << false << int(CloseQuestion::NONE);
        QTest::newRow("one bitmap, saved") << 1 << true << true << true << int(CloseQuestion::NONE);
        QTest::newRow("one bitmap, edited") << 1 << true << false << false << int(CloseQuestion::PLAIN);
        QTest::newRow("one light field, as picture") << 1 << false << true << false << int(CloseQuestion::WITH_NOTE);
    }
    void closeQuestion()
    {
        QFETCH(int, layers);
        QFETCH(bool, singleBitmap);
        QFETCH(bool, saved);
        QFETCH(bool, own);
        QFETCH(int, expected);
        // The enum result is cast to int because the expected column holds ints.
        QCOMPARE(int(choose_close_question(layers, singleBitmap, saved, own)), expected);
    }

    void saveChoice_data()
    {
        QTest::addColumn<QString>("current");
        QTest::addColumn<int>("layers");
        QTest::addColumn<int>("expected");
        // An empty current path always leads to Save As. A path with the own suffix saves in
        // place, and the suffix is matched without regard to case. Any other suffix saves in place
        // only with a single layer; with three layers it leads to Save As.
        QTest::newRow("untitled") << "" << 1 << int(SaveChoice::SAVE_AS);
        QTest::newRow("artwork") << "/a/Art.hlv" << 3 << int(SaveChoice::IN_PLACE);
        QTest::newRow("artwork, upper case") << "/a/Art.HLV" << 3 << int(SaveChoice::IN_PLACE);
        QTest::newRow("picture, three layers") << "/a/picture.png" << 3 << int(SaveChoice::SAVE_AS);
        QTest::newRow("picture, one layer") << "/a/picture.png" << 1 << int(SaveChoice::IN_PLACE);
    }
    void saveChoice()
    {
        QFETCH(QString, current);
        QFETCH(int, layers);
        QFETCH(int, expected);
        // The own suffix is passed without a leading dot.
        QCOMPARE(int(choose_save(current, layers, "hlv")), expected);
    }

    void suffixFromFilter_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("expected");
        // The suffix comes from the pattern in parentheses, so "(*.jpg)" appends ".jpg". A name
        // that already has a suffix keeps it, even when it differs from the filter's. A filter
        // without a pattern adds nothing.
        QTest::newRow("own format") << "/d/sketch" << "Halvane Files (*.hlv)" << "/d/sketch.hlv";
        QTest::newRow("jpeg") << "/d/sketch" << "JPEG Image (*.jpg)" << "/d/sketch.jpg";
        QTest::newRow("tiff") << "/d/sketch" << "TIFF Image 8bit (*.tif)" << "/d/sketch.tif";
        QTest::newRow("own suffix stays") << "/d/sketch.old" << "JPEG Image (*.jpg)" << "/d/sketch.old";
        QTest::newRow("no pattern") << "/d/sketch" << "Everything" << "/d/sketch";
    }
    void suffixFromFilter()
    {
        QFETCH(QString, name);
        QFETCH(QString, filter);
        QFETCH(QString, expected);
        QCOMPARE(name_with_filter_suffix(name, filter), expected);
    }

    void nextNumberedFileName_data()
    {
        QTest::addColumn<QStringList>("existing");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        // By these rows, the part after the last underscore of the name before its first dot
        // counts as a number only when it is all digits. That number is raised until no such file
        // exists: 7 with 8 and 9 taken gives 10. Otherwise _1 is appended. Leading zeros are
        // dropped, so 007 becomes 8. A name that is only digits turns into an underscore and the
        // next number, so 2016 becomes _2017. A name whose file does not exist comes back
        // unchanged.
        QTest::newRow("first number") << QStringList{"Sunset.hlv"} << "Sunset.hlv" << "Sunset_1.hlv";
        QTest::newRow("next after 7") << QStringList{"Sunset_7.hlv"} << "Sunset_7.hlv" << "Sunset_8.hlv";
        QTest::newRow("skips taken") << QStringList{"Sunset_7.hlv", "Sunset_8.hlv", "Sunset_9.hlv"}
                                     << "Sunset_7.hlv" << "Sunset_10.hlv";
        QTest::newRow("letters in the part") << QStringList{"Sunset_b2.hlv"} << "Sunset_b2.hlv" << "Sunset_b2_1.hlv";
        QTest::newRow("leading zeros") << QStringList{"x_007.hlv"} << "x_007.hlv" << "x_8.hlv";
        QTest::newRow("only a number") << QStringList{"2016.hlv"} << "2016.hlv" << "_2017.hlv";
        QTest::newRow("two dots") << QStringList{"a.b.hlv"} << "a.b.hlv" << "a_1.b.hlv";
        QTest::newRow("missing file") << QStringList{} << "none.hlv" << "none.hlv";
        QTest::newRow("signed part is no number") << QStringList{"x_+3.hlv"} << "x_+3.hlv" << "x_+3_1.hlv";
    }
    void nextNumberedFileName()
    {
        QFETCH(QStringList, existing);
        QFETCH(QString, name);
        QFETCH(QString, expected);
        // Each row gets its own empty temporary folder, so files made for one row never affect
        // another. The files are left empty because only their existence is tested.
        QTemporaryDir dir;
        for (QString const& file : existing) {
            QFile f(dir.filePath(file));
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        QString const folder = QFileInfo(dir.path()).absoluteFilePath();
        // The input and the expected path are built from the same absolute folder string, so the
        // comparison depends only on the file name the function picks.
        QCOMPARE(next_numbered_file_name(folder + "/" + name), folder + "/" + expected);
    }

    void recentList_data()
    {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("cap");
        QTest::addColumn<QStringList>("after");
        // The new file goes to the front. An exact match already in the list is moved rather than
        // duplicated. Matching is case-sensitive, so /A and /a both stay. The list is then cut to
        // cap entries from the end: with cap 3, adding /4 to /1 /2 /3 gives /4 /1 /2.
        QTest::newRow("new at the front") << QStringList{"/a", "/b"} << "/c" << 15 << QStringList{"/c", "/a", "/b"};
        QTest::newRow("same twice, one entry") << QStringList{"/a", "/b"} << "/b" << 15 << QStringList{"/b", "/a"};
        QTest::newRow("case differs, two entries") << QStringList{"/A"} << "/a" << 15 << QStringList{"/a", "/A"};
        QTest::newRow("capped") << QStringList{"/1", "/2", "/3"} << "/4" << 3 << QStringList{"/4", "/1", "/2"};
    }
    void recentList()
    {
        QFETCH(QStringList, before);
        QFETCH(QString, file);
        QFETCH(int, cap);
        QFETCH(QStringList, after);
        QCOMPARE(recent_list_with(before, file, cap), after);
    }

    void artworkByExtension_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("artwork");
        // The suffix is matched against "hlv" without regard to case, and a path without any
        // suffix is never artwork.
        QTest::newRow("lower") << "/a/Sunset.hlv" << true;
        QTest::newRow("upper") << "/a/Sunset.HLV" << true;
        QTest::newRow("picture") << "/a/Sunset.png" << false;
        QTest::newRow("no suffix") << "/a/picture" << false;
    }
    void artworkByExtension()
    {
        QFETCH(QString, path);
        QFETCH(bool, artwork);
        QCOMPARE(is_artwork_file(path, "hlv"), artwork);
    }
};

QTEST_GUILESS_MAIN(TestFileFlowRules)
#include "test_file_flow_rules.moc"
