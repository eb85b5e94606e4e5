/*
 * Tests the file helpers that the widgets use: eliding a path to fit a label, copying a folder
 * tree with or without overwriting, choosing a numbered file name that is not yet taken, and
 * writing and reading text files. Two local helpers create files in temporary folders and read
 * them back. Label widths come from the label's own font metrics, so the expected elisions hold
 * whatever font the platform picks.
 */
#include "common/qt/widgets/file_helpers.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QtTest>

namespace
{
// Creates any missing parent folders first. A failed open records the failure and returns from
// this helper only, so the calling test carries on.
void touch(QString const& path, QByteArray const& content = "x")
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

QByteArray read(QString const& path)
{
    QFile file(path);
    // A missing file reads as "<missing>", so a comparison with expected content fails instead of
    // matching empty bytes.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}
} // namespace

class TestFileHelpers : public QObject
{
    Q_OBJECT
private slots:
    void elidePath_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("width"); // in average characters; -1: exactly the path's width
        QTest::addColumn<QString>("expected");
        QTest::newRow("fits exactly") << "C:/Users/me/Documents/Art/picture" << -1
                                      << "C:/Users/me/Documents/Art/picture";
        // A path that is too wide but has no separator, or only a leading one, comes back whole,
        // as there is no middle part to take out.
        QTest::newRow("one part too wide") << "averyveryverylongname" << 3 << "averyveryverylongname";
        QTest::newRow("two parts too wide") << "/averyverylongname" << 3 << "/averyverylongname";
        QTest::newRow("narrow: down to the first part") << "C:/Users/me/Documents/Art/picture" << 1 << "C:/...";
        // Paths made only of dot parts collapse to a single "...", rooted or not.
        QTest::newRow("only dot parts, rooted") << "/.../..." << 1 << "...";
        QTest::newRow("only dot parts") << ".../.../x" << 1 << "...";
        QTest::newRow("many dot parts") << ".../.../.../.../..." << 1 << "...";
    }
    void elidePath()
    {
        QFETCH(QString, path);
        QFETCH(int, width);
        QFETCH(QString, expected);
        QLabel label;
        const QFontMetrics metrics(label.font());
        // With -1 the label is exactly as wide as the path; otherwise it is the given count of
        // average character widths.
        label.resize(width < 0 ? metrics.horizontalAdvance(path) : width * metrics.averageCharWidth(), 20);
        QCOMPARE(elide_path(&label, path), expected);
    }
    void elidePathPasses()
    {
        // Each pass takes one more part out of the middle.
        QLabel label;
        const QFontMetrics metrics(label.font());
        const QString path = "C:/Users/me/Documents/Art/picture";
        // Each width is the advance of the expected result itself, so that result just fits.
        label.resize(metrics.horizontalAdvance("C:/Users/me/.../Art/picture"), 20);
        QCOMPARE(elide_path(&label, path), QString("C:/Users/me/.../Art/picture"));
        label.resize(metrics.horizontalAdvance("C:/Users/.../picture"), 20);
        QCOMPARE(elide_path(&label, path), QString("C:/Users/.../picture"));
    }

    void copyFolderRecursive()
    {
        QTemporaryDir dir;
        const QString src = dir.path() + "/src", dst = dir.path() + "/dst";
        touch(src + "/a.txt", "new a");
        touch(src + "/sub/b.txt", "new b");
        touch(src + "/.hidden", "h");
        touch(dst + "/a.txt", "old a");
        // Without overwriting, the existing a.txt keeps its old content, the new sub/b.txt is
        // copied and the hidden file is skipped.
        QVERIFY(copy_folder_recursive(src, dst, false));
        QCOMPARE(read(dst + "/a.txt"), QByteArray("old a"));
        QCOMPARE(read(dst + "/sub/b.txt"), QByteArray("new b"));
        QVERIFY(!QFileInfo::exists(dst + "/.hidden"));
        // A second copy with overwriting replaces a.txt.
        QVERIFY(copy_folder_recursive(src, dst, true));
        QCOMPARE(read(dst + "/a.txt"), QByteArray("new a"));
        // A missing source: the destination is made, nothing copied.
        QVERIFY(copy_folder_recursive(dir.path() + "/none", dir.path() + "/made", false));
        QVERIFY(QDir(dir.path() + "/made").exists());
        QVERIFY(QDir(dir.path() + "/made").entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
    }

    void uniqueFileName_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("expected");
        // Numbers start at 2 and are written with two digits through the " %1.png" pattern, so the
        // first free name after paper.png is "paper 02.png".
        QTest::newRow("empty folder") << "paper" << QStringList{} << "paper.png";
        QTest::newRow("numbered taken") << "paper" << QStringList{"paper.png", "paper 02.png"} << "paper 03.png";
        // A file with the same base and another extension already takes the plain name.
        QTest::newRow("same base, other extension") << "paper" << QStringList{"paper.jpg"} << "paper 02.png";
        // Plus signs and brackets in the base are matched literally, not as patterns.
        QTest::newRow("plus in the name") << "p+q" << QStringList{"p+q.png", "p+q 02.png"} << "p+q 03.png";
        QTest::newRow("brackets in the name")
            << "a(1)" << QStringList{"a(1).png", "a(1) 02.png", "a(1) 03.png"} << "a(1) 04.png";
        // Only the complete base counts: a.png and a 02.png do not block "a.b".
        QTest::newRow("dot in the name") << "a.b" << QStringList{"a.png", "a 02.png"} << "a.b.png";
    }
    void uniqueFileName()
    {
        QFETCH(QString, base);
        QFETCH(QStringList, files);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        for (QString const& file : files)
            touch(dir.path() + "/" + file);
        const QFileInfoList entries = QDir(dir.path()).entryInfoList(QDir::Files);
        const QString name = unique_file_name(base, " %1.png", entries, 2);
        QCOMPARE(name, expected);
        // The chosen name must not already exist in the folder.
        QVERIFY(!QFileInfo::exists(dir.path() + "/" + name));
    }

    void textFiles()
    {
        QTemporaryDir dir;
        const QString path = dir.path() + "/t.txt";
        // Non-ASCII text survives the round trip unchanged.
        QVERIFY(write_text_file("line\nzwei ü\n", path));
        QCOMPARE(read_text_file_or_empty(path), QString("line\nzwei ü\n"));
        // Writing into a missing folder fails instead of creating the folder, and reading a
        // missing file gives an empty string.
        QVERIFY(!write_text_file("x", dir.path() + "/missing/t.txt"));
        QCOMPARE(read_text_file_or_empty(dir.path() + "/missing/t.txt"), QString());
    }
};

QTEST_MAIN(TestFileHelpers)
#include "test_file_helpers.moc"
