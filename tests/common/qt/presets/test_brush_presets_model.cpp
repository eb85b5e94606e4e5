/*
 * Checks BrushPresetsModel against a real temporary folder: which files it lists, how it turns
 * file names into shown names, how it numbers repeated names, where it writes, and what it does
 * when saving or deleting fails. Presets come from the preset() helper and are added with
 * AddPreset. Results are read back through rowCount, DisplayRole data and GetFilePath. Some tests
 * build a second model over the same folder to confirm what was actually written to disk.
 */
#include "common/qt/presets/brush_presets_model.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QImage>
#include <QTemporaryDir>
#include <QtTest>
#include <stdexcept>

namespace
{
// Every preset these tests write carries this same text, so rows differ only by name and icon
// size.
const char* kText = "V|150|C|1|2|3|P|30|S|2|BRU|END";

// Builds an in-memory preset with a solid green icon of the given size; the size lets tests tell
// copies apart by their saved bytes.
BrushPreset preset(QString const& name, int width = 80, int height = 40)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(Qt::green);
    BrushPreset p;
    p.SetIcon(QPixmap::fromImage(image));
    p.SetText(kText);
    p.SetName(name);
    return p;
}

void write_preset(QDir const& dir, QString const& file)
{
    // Saves under the given file name while the preset's own name is "x"; strayPngIsNotListed
    // expects "real.png" to list as "Real", so the shown name follows the file.
    QVERIFY(preset("x").SaveToFile(dir.filePath(file)));
}

// Reads the shown names in row order through DisplayRole, the path a view would take.
QStringList names(BrushPresetsModel const& model)
{
    QStringList out;
    for (int i = 0; i < model.rowCount(); ++i)
        out << model.data(model.index(i, 0), Qt::DisplayRole).toString();
    return out;
}

QByteArray bytes(QString const& path)
{
    QFile f(path);
    // A file that cannot be opened reads as empty, which the overwrite test relies on to notice a
    // missing copy.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
} // namespace

class TestBrushPresetsModel : public QObject
{
    Q_OBJECT
private slots:
    void missingOrEmptyFolder()
    {
        QTemporaryDir dir;
        // A folder that does not exist and one with no files both give zero rows rather than
        // failing.
        BrushPresetsModel missing(QDir(dir.filePath("nothing")));
        QCOMPARE(missing.rowCount(), 0);
        BrushPresetsModel empty{QDir(dir.path())};
        QCOMPARE(empty.rowCount(), 0);
    }

    void strayPngIsNotListed()
    {
        QTemporaryDir dir;
        QImage image(4, 4, QImage::Format_ARGB32);
        image.fill(Qt::red);
        // An image without preset data sits beside a real preset; only the real one must be
        // listed.
        QVERIFY(image.save(dir.filePath("plain.png")));
        write_preset(QDir(dir.path()), "real.png");
        BrushPresetsModel model{QDir(dir.path())};
        QCOMPARE(names(model), QStringList{"Real"});
    }

    void sameNormalisedNames()
    {
        QTemporaryDir dir;
        write_preset(QDir(dir.path()), "my_brush.png");
        write_preset(QDir(dir.path()), "My brush.png");
        BrushPresetsModel model{QDir(dir.path())};
        // Underscores become spaces and each word starts with a capital, so both files show as "My
        // Brush"; the second in row order gets " 02" for display only.
        QCOMPARE(names(model), (QStringList{"My Brush", "My Brush 02"}));
        // Listing leaves both files under their own names on disk.
        QVERIFY(QFileInfo::exists(dir.filePath("my_brush.png")));
        QVERIFY(QFileInfo::exists(dir.filePath("My brush.png")));
        // A row deletes the file it came from, not one named after the shown name.
        const int row = model.GetFilePath(0).endsWith("my_brush.png") ? 0 : 1;
        // Which file lands in row 0 is not fixed, so the row was picked by file path before
        // removing.
        model.RemovePreset(row);
        QVERIFY(!QFileInfo::exists(dir.filePath("my_brush.png")));
        QVERIFY(QFileInfo::exists(dir.filePath("My brush.png")));
        QCOMPARE(model.rowCount(), 1);
    }

    void ordering_data()
    {
        // Each row adds the existing names in order, then one more, and expects the shown list; a
        // repeated name takes the lowest free number from 02, as in the second row where 02 is
        // free beside 03.
        QTest::addColumn<QStringList>("existing");
        QTest::addColumn<QString>("added");
        QTest::addColumn<QStringList>("after");
        QTest::newRow("Fire between Air and Water") << QStringList{"Air", "Water"} << "Fire"
                                                    << QStringList{"Air", "Fire", "Water"};
        QTest::newRow("Brush 02 after Brush") << QStringList{"Brush", "Brush 03"} << "Brush"
                                              << QStringList{"Brush", "Brush 02", "Brush 03"};
        QTest::newRow("fourth after 03") << QStringList{"Brush", "Brush 02", "Brush 03"} << "Brush"
                                         << QStringList{"Brush", "Brush 02", "Brush 03", "Brush 04"};
        QTest::newRow("Big Brush 02 counts") << QStringList{"Big Brush 02", "Brush"} << "Brush"
                                             << QStringList{"Big Brush 02", "Brush 03", "Brush"};
        // Names are matched literally, not as patterns.
        QTest::newRow("C++") << QStringList{"C++", "C++ 02"} << "C++" << QStringList{"C++", "C++ 02", "C++ 03"};
        QTest::newRow("Brush (1)") << QStringList{"Brush (1)", "Brush (1) 02"} << "Brush (1)"
                                   << QStringList{"Brush (1)", "Brush (1) 02", "Brush (1) 03"};
    }
    void ordering()
    {
        QFETCH(QStringList, existing);
        QFETCH(QString, added);
        QFETCH(QStringList, after);
        QTemporaryDir dir;
        BrushPresetsModel model{QDir(dir.path())};
        // AddPreset with true writes each preset into the folder, so every name here also gets a
        // file.
        for (QString const& name : existing)
            model.AddPreset(preset(name), true);
        model.AddPreset(preset(added), true);
        QCOMPARE(names(model), after);
        // Every row has a file of its own.
        QSet<QString> files;
        // One distinct path per row shows that numbered copies never share a file with the name
        // they copy.
        for (int i = 0; i < model.rowCount(); ++i)
            files.insert(model.GetFilePath(i));
        QCOMPARE(files.size(), model.rowCount());
    }

    // A second "C++" once became "C++ 02" again and its file replaced the first one's.
    void numberedCopyNeverOverwrites()
    {
        QTemporaryDir dir;
        BrushPresetsModel model{QDir(dir.path())};
        model.AddPreset(preset("C++"), true);
        model.AddPreset(preset("C++", 10, 10), true);
        // The second copy is saved as "C++ 02.png"; its bytes are kept to compare after the third
        // add.
        const QByteArray second = bytes(dir.filePath("C++ 02.png"));
        QVERIFY(!second.isEmpty());
        // The third "C++" must take a new number; its 30x30 icon would change the bytes if it
        // landed on the 02 file.
        model.AddPreset(preset("C++", 30, 30), true);
        QCOMPARE(bytes(dir.filePath("C++ 02.png")), second);
        // A fresh model lists the folder from disk, so three rows mean three separate files.
        BrushPresetsModel again{QDir(dir.path())};
        QCOMPARE(again.rowCount(), 3);
    }

    void typedNamesStayInsideTheFolder_data()
    {
        // Each row is a typed name that holds path parts, is empty, is only a dot, starts with a
        // dot or holds control characters.
        QTest::addColumn<QString>("name");
        QTest::newRow("parent") << "../x";
        QTest::newRow("deeper") << "a/../../y";
        QTest::newRow("backslash") << "..\\z";
        QTest::newRow("empty") << "";
        QTest::newRow("dot") << ".";
        QTest::newRow("hidden") << ".hidden";
        QTest::newRow("control") << QString("a\nb\x01");
    }
    void typedNamesStayInsideTheFolder()
    {
        QFETCH(QString, name);
        QTemporaryDir outer;
        // The brushes folder sits one level down, so a file escaping it would show up in outer.
        QDir(outer.path()).mkdir("Brushes");
        const QString folder = outer.filePath("Brushes");
        {
            // The model lives in this block so it is gone before a new one lists the folder.
            BrushPresetsModel model{QDir(folder)};
            model.AddPreset(preset(name), true);
            const QFileInfo file(model.GetFilePath(0));
            // The saved file's directory must be exactly the brushes folder, whatever the name
            // held.
            QCOMPARE(file.absolutePath(), QFileInfo(folder).absoluteFilePath());
            QVERIFY(!file.fileName().startsWith('.'));
            QCOMPARE(QDir(outer.path()).entryList(QDir::Files).size(), 0);
        }
        // Listed again at the next start.
        BrushPresetsModel again{QDir(folder)};
        QCOMPARE(again.rowCount(), 1);
        again.RemovePreset(0);
        // Hidden files are counted too, so removing the one row must leave nothing behind.
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), 0);
    }

    void deletedFileRemovesRow()
    {
        QTemporaryDir dir;
        BrushPresetsModel model{QDir(dir.path())};
        model.AddPreset(preset("Gone"), true);
        // The file is removed behind the model's back; RemovePreset must still drop the row.
        QVERIFY(QFile::remove(model.GetFilePath(0)));
        model.RemovePreset(0);
        QCOMPARE(model.rowCount(), 0);
    }

    // A folder that cannot take the file (here a plain file stands in its place).
    void unwritableFolderThrowsAndKeepsTheRow()
    {
        QTemporaryDir dir;
        // A plain file named Brushes takes the folder's place, so saving into it fails.
        QFile blocker(dir.filePath("Brushes"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        BrushPresetsModel model{QDir(dir.filePath("Brushes"))};
        bool thrown = false;
        try {
            model.AddPreset(preset("Locked"), true);
        } catch (std::runtime_error const& e) {
            // Only a runtime_error with this message prefix counts as the expected failure.
            thrown = QString(e.what()).startsWith("Failed to save brush to the file '");
        }
        QVERIFY(thrown);
        // The row was added before the save failed, and it is kept.
        QCOMPARE(names(model), QStringList{"Locked"});
    }

    // A file that cannot be deleted (a folder has taken its place) keeps its row.
    void undeletableFileKeepsTheRow()
    {
        QTemporaryDir dir;
        BrushPresetsModel model{QDir(dir.path())};
        model.AddPreset(preset("Kept"), true);
        const QString path = model.GetFilePath(0);
        QVERIFY(QFile::remove(path));
        // A non-empty directory at the file's path makes deleting it fail, so the row must stay.
        QVERIFY(QDir().mkpath(path + "/inside"));
        model.RemovePreset(0);
        QCOMPARE(model.rowCount(), 1);
    }

    void roles()
    {
        QTemporaryDir dir;
        BrushPresetsModel model{QDir(dir.path())};
        model.AddPreset(preset("Big", 200, 100), false);
        const QModelIndex index = model.index(0, 0);
        // 256 and 257 are Qt::UserRole and the role after it; both give the full 200x100 pixmap.
        QCOMPARE(model.data(index, 256).value<QPixmap>().size(), QSize(200, 100));
        QCOMPARE(model.data(index, 257).value<QPixmap>().size(), QSize(200, 100));
        const QIcon icon = model.data(index, Qt::DecorationRole).value<QIcon>();
        // The decoration icon keeps the 2:1 ratio of the 200x100 image at 58x29.
        QCOMPARE(icon.availableSizes().value(0), QSize(58, 29));
        QVERIFY(!model.data(index, Qt::ToolTipRole).isValid());
        // A row past the end gives an invalid value.
        QVERIFY(!model.data(model.index(5, 0), Qt::DisplayRole).isValid());
        // The root index only takes drops; rows are selectable and enabled but carry no drag or
        // drop flags.
        QCOMPARE(model.flags(QModelIndex()), Qt::ItemIsDropEnabled);
        QCOMPARE(model.flags(index), Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    }
};

QTEST_MAIN(TestBrushPresetsModel)
#include "test_brush_presets_model.moc"
