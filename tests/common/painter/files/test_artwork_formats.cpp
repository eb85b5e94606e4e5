/*
 * Checks that artworks are loaded and saved through the format registered for the path's
 * extension, matched regardless of case, and that an unknown extension makes LoadArtwork and
 * SaveArtwork throw without calling any format. The registered callbacks record each path they get
 * and check that the painter and image reach them unchanged. Also checks that the program's own
 * format is found by its extension.
 */
#include "common/painter/files/file_format.h"

#include <QtTest>
#include <stdexcept>

// The file base opens and writes artworks through the formats that programs register.
class TestArtworkFormats : public QObject
{
    Q_OBJECT

private slots:
    void opensThroughTheRegisteredFormat_data();
    void opensThroughTheRegisteredFormat();
    void programFormatIsRegistered();
};

void TestArtworkFormats::opensThroughTheRegisteredFormat_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("known");
    QTest::newRow("registered") << "/tmp/a/picture.tfmt" << true;
    QTest::newRow("other case") << "/tmp/a/picture.TFmt" << true;
    // The whole extension must match, so tfmt2 does not.
    QTest::newRow("other extension") << "/tmp/a/picture.tfmt2" << false;
    // A name that equals the extension but has no dot does not count as one.
    QTest::newRow("no extension") << "/tmp/a/tfmt" << false;
}

void TestArtworkFormats::opensThroughTheRegisteredFormat()
{
    QFETCH(QString, path);
    QFETCH(bool, known);
    QStringList loaded;
    QStringList saved;
    // Never dereferenced here; the callbacks only compare it, to tell that the given painter was
    // passed through.
    auto* const painter = reinterpret_cast<PainterQtInterface*>(0x10);
    QImage scratch(2, 2, QImage::Format_ARGB32);
    // The extension is registered without its dot, anew for every row, before any lookup.
    FileFormat::RegisterArtworkFormat(
        {"tfmt",
         [&](QString const& p, PainterQtInterface* given) {
             loaded << p;
             // Load answers whether the painter came through, so a true from LoadArtwork shows it
             // did.
             return given == painter;
         },
         [&](QString const& p, PainterQtInterface* given, QImage* image) {
             if (given == painter && image == &scratch)
                 saved << p;
         }});
    if (known) {
        QVERIFY(FileFormat::LoadArtwork(path, painter));
        FileFormat::SaveArtwork(path, painter, &scratch);
        QCOMPARE(loaded, QStringList{path});
        QCOMPARE(saved, QStringList{path});
    } else {
        // The null second argument asks only whether a format exists.
        QVERIFY(!FileFormat::FindArtworkFormat(path, nullptr));
        QVERIFY_EXCEPTION_THROWN(FileFormat::LoadArtwork(path, painter), std::runtime_error);
        QVERIFY_EXCEPTION_THROWN(FileFormat::SaveArtwork(path, painter, &scratch), std::runtime_error);
        QVERIFY(loaded.isEmpty());
        QVERIFY(saved.isEmpty());
    }
}

void TestArtworkFormats::programFormatIsRegistered()
{
    // Tests get the program's registrations, as the application does at start.
    FileFormat::ArtworkFormat format;
    QVERIFY(FileFormat::FindArtworkFormat("/tmp/artwork.hlv", &format));
    QCOMPARE(format.extension, QString("hlv"));
    // A found format has both callbacks set.
    QVERIFY(format.load);
    QVERIFY(format.save);
}

QTEST_MAIN(TestArtworkFormats)
#include "test_artwork_formats.moc"
