/*
 * Tests the artwork file helpers: reading single named entries from zip archives, reading
 * artwork.xml within size and nesting limits, peeking at the canvas facts, reading the canvas
 * picture as a preview, parsing layer entry names, converting resolutions, and writing archives
 * that replace their target only on Commit. Each test builds its archives in a temporary folder
 * with Png, Nested, Description and the support writers, then checks that the reader answers
 * correctly or, for bad or huge input, fails, throws a given message, or stays within a memory
 * bound. All rows share the folder, so a path carries the data tag where rows would otherwise
 * clash.
 */
#include "common/painter/app/app_info.h"
#include "common/painter/files/file_format.h"
#include "common/painter/image/image.h"
#include "support/bounded_run.h"
#include "support/file_bytes.h"
#include "support/named_pipe.h"
#include "support/watchdog.h"
#include "support/zip_files.h"

#include <QBuffer>
#include <QDomDocument>
#include <QImage>
#include <QTemporaryDir>
#include <QTextStream>
#include <QtTest>
#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipfileinfo.h>
#include <quazip/quazipnewinfo.h>
#include <stdexcept>
#include <utility>
#include <vector>

namespace
{


// A solid red PNG of that size, encoded in memory.
QByteArray Png(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// An element of that name holding a chain of depth elements nested one in the other.
QString Nested(QString const& name, int depth)
{
    // Nested("layers", 2) gives <layers><a><a></a></a></layers>, so the chain adds depth levels
    // below the named element.
    return "<" + name + ">" + QString("<a>").repeated(depth) + QString("</a>").repeated(depth) + "</" + name +
           ">";
}

// Builds artwork.xml text whose root holds the canvas element and the layers element; passing ""
// for layers leaves that element out.
QByteArray Description(QString const& canvasAttributes, QString const& layers = "<layers/>")
{
    return ("<?xml version='1.0' encoding='UTF-8'?>\n<kestra_artwork version='200'>\n\t<canvas " +
            canvasAttributes + "/>\n\t" + layers + "\n</kestra_artwork>\n")
        .toUtf8();
}

} // namespace

class TestFileFormat : public QObject
{
    Q_OBJECT
private slots:
    // Every test writes into mDir, so a folder that could not be made fails the run at once.
    void initTestCase() { QVERIFY(mDir.isValid()); }

    void ReadsNamedEntries()
    {
        QString const path = mDir.filePath("entries.zip");
        QVERIFY(
            WriteZip(path, {{"artwork.xml", "first"}, {"Canvas.png", "upper"}, {"artwork.xml", "second"}}));
        QByteArray data;
        // Of two entries with the same name, the last one's bytes.
        QVERIFY(FileFormat::ReadZipEntry(path, "artwork.xml", data));
        QCOMPARE(data, QByteArray("second"));
        // Names compare case-sensitively.
        QVERIFY(!FileFormat::ReadZipEntry(path, "canvas.png", data));
        QVERIFY(FileFormat::ReadZipEntry(path, "Canvas.png", data));
        QCOMPARE(data, QByteArray("upper"));
    }

    // Every artwork format reads its archive through here, and so does the peek of the open dialog.
    void ReadZipEntryFailsOnBadContainers_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("kind");
        // No file is written for this row, so the path does not exist.
        QTest::newRow("missing file") << QByteArray() << "missing";
        QTest::newRow("not a zip") << QByteArray("<?xml version='1.0'?><kestra_artwork/>") << "file";
        // This row writes a file of zero bytes.
        QTest::newRow("empty file") << QByteArray() << "file";
        QTest::newRow("folder") << QByteArray() << "folder";
        // Opening a pipe waited for a writer for ever.
        QTest::newRow("named pipe") << QByteArray() << "pipe";
    }
    void ReadZipEntryFailsOnBadContainers()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, kind);
        // The data tag keeps each row's path apart in the shared folder.
        QString const path = mDir.filePath(QString("bad-%1.zip").arg(QTest::currentDataTag()));
        if (kind == "file")
            QVERIFY(WriteFileBytes(path, bytes));
        else if (kind == "folder")
            QVERIFY(QDir().mkpath(path));
        else if (kind == "pipe")
            QVERIFY(MakeNamedPipe(path));
        // Set before the reads, because the pipe row is the one that could block.
        Watchdog watchdog("reading an archive", 30);
        QByteArray data;
        // Each of the three readers answers false on these paths instead of throwing.
        QVERIFY(!FileFormat::ReadZipEntry(path, "artwork.xml", data));
        QDomDocument document;
        QVERIFY(!FileFormat::ReadArtworkXml(path, document));
        Coord2d<float> size;
        int layers = 0, safeBoundary = 0, units = 0;
        float sampling = 0;
        QVERIFY(!FileFormat::PeekArtwork(path, size, layers, safeBoundary, units, sampling));
    }

    void EmptyArchiveHasNoEntry()
    {
        QString const path = mDir.filePath("empty.zip");
        // A zip with no entries at all.
        QVERIFY(WriteZip(path, {}));
        QByteArray data;
        QVERIFY(!FileFormat::ReadZipEntry(path, "artwork.xml", data));
    }

    void DamagedArchivesFailCleanly()
    {
        QString const path = mDir.filePath("good.zip");
        QByteArray const xml = Description("width='640' height='480'");
        // The damaged copies below are all made from these bytes.
        QVERIFY(WriteZip(path, {{"artwork.xml", xml}, {"canvas.png", Png(64, 48)}}));
        QByteArray const good = ReadFileBytes(path);
        QString const damaged = mDir.filePath("damaged.zip");
        // Every truncation and a bit flip in every byte: the reader answers, and when it claims
        // success the bytes are the entry's (zip checks the CRC).
        for (int cut = 0; cut < good.size(); cut += 7) {
            QVERIFY(WriteFileBytes(damaged, good.left(cut)));
            QByteArray data;
            if (FileFormat::ReadZipEntry(damaged, "artwork.xml", data))
                QCOMPARE(data, xml);
        }
        for (int i = 0; i < good.size(); ++i) {
            QByteArray bytes = good;
            // Flips one bit in each byte, cycling through bits 0 to 7 as i grows; byte 9, for
            // example, gets bit 1 flipped.
            bytes[i] = char(bytes[i] ^ (1 << (i % 8)));
            QVERIFY(WriteFileBytes(damaged, bytes));
            QByteArray data;
            // Results are not checked in this loop; the reads only have to return, without
            // crashing or hanging.
            FileFormat::ReadZipEntry(damaged, "artwork.xml", data);
            Coord2d<float> size;
            int layers = 0, safe = 0, units = 0;
            float sampling = 0;
            FileFormat::PeekArtwork(damaged, size, layers, safe, units, sampling);
        }
    }

    // An entry is refused by its declared size before a byte of it is inflated.
    void ReadZipEntryRefusesEntriesAboveTheLimit()
    {
        QString const path = mDir.filePath("limit.zip");
        // An entry of exactly 100 bytes.
        QVERIFY(WriteZip(path, {{"artwork.xml", QByteArray(100, 'x')}}));
        QByteArray data;
        bool tooLarge = false;
        // A limit equal to the size is allowed; 99 is refused and sets the flag.
        QVERIFY(FileFormat::ReadZipEntry(path, "artwork.xml", data, 100, &tooLarge));
        QCOMPARE(data.size(), 100);
        QVERIFY(!tooLarge);
        data.clear();
        QVERIFY(!FileFormat::ReadZipEntry(path, "artwork.xml", data, 99, &tooLarge));
        QVERIFY(tooLarge);
        // A refused read leaves data empty.
        QVERIFY(data.isEmpty());

        // About a gigabyte in a few megabytes, against the description's limit.
        QString const huge = mDir.filePath("huge.zip");
        QVERIFY(WriteZipWithZeros(huge, {}, "artwork.xml", 4161790));
        // Peak memory before the read; it must grow by under 64 MiB (64 << 20 bytes), so the entry
        // was never inflated whole.
        qint64 const before = PeakResidentBytes();
        tooLarge = false;
        QVERIFY(!FileFormat::ReadZipEntry(huge, "artwork.xml", data, FileFormat::kMaxDescriptionBytes,
                                          &tooLarge));
        QVERIFY(tooLarge);
        QVERIFY(PeakResidentBytes() - before < (qint64(64) << 20));
        QDomDocument document;
        try {
            FileFormat::ReadArtworkXml(huge, document);
            QFAIL("no exception");
        } catch (std::runtime_error const& e) {
            QCOMPARE(QString(e.what()), QString("File 'artwork.xml' is larger than the %1 bytes it may hold.")
                                            .arg(FileFormat::kMaxDescriptionBytes));
        }
    }

    void ReadArtworkXmlRefusesDeepNesting()
    {
        QString const path = mDir.filePath("deep.zip");
        QVERIFY(WriteZip(path,
                         {{"artwork.xml", Description("width='10' height='10'", Nested("layers", 200000))}}));
        QDomDocument document;
        try {
            FileFormat::ReadArtworkXml(path, document);
            QFAIL("no exception");
        } catch (std::runtime_error const& e) {
            QCOMPARE(QString(e.what()),
                     QString("File 'artwork.xml' nests its elements deeper than 64 levels."));
        }
        QVERIFY(
            WriteZip(path, {{"artwork.xml", Description("width='10' height='10'", Nested("layers", 62))}}));
        QVERIFY(FileFormat::ReadArtworkXml(path, document));
    }

    // The canvas picture is read as PNG only, within the size its canvas allows.
    void CanvasPreviewIsReadAsPngOnly_data()
    {
        QTest::addColumn<QByteArray>("picture");
        QTest::addColumn<bool>("read");
        QTest::newRow("PNG") << Png(64, 48) << true;
        QByteArray bmp;
        {
            QBuffer buffer(&bmp);
            buffer.open(QIODevice::WriteOnly);
            // A BMP of the same size is refused, although Qt can decode it.
            QImage(64, 48, QImage::Format_ARGB32).save(&buffer, "BMP");
        }
        QTest::newRow("BMP") << bmp << false;
        QString const user = mDir.filePath("user.png");
        QVERIFY(WriteFileBytes(user, Png(64, 48)));
        // An SVG that refers to a PNG in the test folder; as it is not a PNG, it is refused like
        // the BMP.
        QTest::newRow("SVG naming a file of the user's")
            << QString("<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' "
                       "width='64' height='48'><image width='64' height='48' xlink:href='%1'/></svg>")
                   .arg(user)
                   .toUtf8()
            << false;
    }
    void CanvasPreviewIsReadAsPngOnly()
    {
        QFETCH(QByteArray, picture);
        QFETCH(bool, read);
        QString const path = mDir.filePath("preview.zip");
        QVERIFY(WriteZip(
            path, {{"artwork.xml", Description("width='640' height='480'")}, {"canvas.png", picture}}));
        // The pixel limit is the picture's own 64 * 48, so only the format decides whether it
        // reads.
        QCOMPARE(!FileFormat::ReadCanvasPreview(path, FileFormat::MaxPictureBytes(64 * 48), 64 * 48).isNull(),
                 read);
        // The peek keeps the described size when the picture is not read.
        Coord2d<float> size;
        int layers = 0, safe = 0, units = 0;
        float sampling = 0;
        QVERIFY(FileFormat::PeekArtwork(path, size, layers, safe, units, sampling));
        // A picture that reads gives its width of 64 in place of the described 640.
        QCOMPARE(size.x, read ? 64.f : 640.f);
    }

    void CanvasPreviewRefusesOversizedPictures()
    {
        QString const path = mDir.filePath("preview-size.zip");
        QByteArray const png = Png(64, 48);
        QVERIFY(WriteZip(path, {{"canvas.png", png}}));
        // Both limits are inclusive: the exact byte count and pixel count pass, and one less of
        // either fails.
        QVERIFY(!FileFormat::ReadCanvasPreview(path, png.size(), 64 * 48).isNull());
        QVERIFY(FileFormat::ReadCanvasPreview(path, png.size() - 1, 64 * 48).isNull());
        QVERIFY(FileFormat::ReadCanvasPreview(path, png.size(), 64 * 48 - 1).isNull());
        QString const huge = mDir.filePath("huge-preview.zip");
        QVERIFY(WriteZipWithZeros(huge, {}, "canvas.png", 4161790));
        qint64 const before = PeakResidentBytes();
        // The zero-filled entry is refused, and memory grows by under 64 MiB, so it was never
        // inflated whole.
        QVERIFY(FileFormat::ReadCanvasPreview(huge, FileFormat::MaxPictureBytes(1920 * 1080), 4 * 1920 * 1080)
                    .isNull());
        QVERIFY(PeakResidentBytes() - before < (qint64(64) << 20));
    }

    void GetChildElementNamesTheMissingTag()
    {
        QDomDocument document;
        // Two fields children; the first one, which has no id, is the one returned.
        QVERIFY(document.setContent(QString("<layer><fields/><fields id='2'/></layer>")));
        QDomElement const layer = document.documentElement();
        QCOMPARE(FileFormat::GetChildElement(layer, "fields").attribute("id"), QString());
        try {
            FileFormat::GetChildElement(layer, "paint_params");
            QFAIL("no exception");
        } catch (std::runtime_error const& e) {
            QCOMPARE(QString(e.what()), QString("error: missing <paint_params> tag"));
        }
    }

    void ParsesCanvasInfo_data()
    {
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<float>("width");
        QTest::addColumn<float>("height");
        QTest::addColumn<int>("layers");
        QTest::addColumn<float>("sampling");
        QTest::addColumn<int>("units");
        QTest::addColumn<int>("safe");
        // Only width and height are given: layers is 0 for an empty <layers/>, sampling 1, units
        // and safe boundary 0.
        QTest::newRow("defaults") << Description("width='1920' height='1080'") << true << 1920.f << 1080.f
                                  << 0 << 1.0f << 0 << 0;
        // 640.5 shows the width is read as a fraction; three <layer/> elements make layers 3.
        QTest::newRow("all facts")
            << Description("width='640.5' height='480' sampling='2' units='1' safe_boundary='7'",
                           "<layers><layer/><layer/><layer/></layers>")
            << true << 640.5f << 480.f << 3 << 2.0f << 1 << 7;
        QTest::newRow("width not a number")
            << Description("width='wide' height='480'") << false << 0.f << 0.f << 0 << 0.f << 0 << 0;
        QTest::newRow("no width") << Description("height='480'") << false << 0.f << 0.f << 0 << 0.f << 0 << 0;
        QTest::newRow("negative") << Description("width='-1' height='480'") << false << 0.f << 0.f << 0 << 0.f
                                  << 0 << 0;
        QTest::newRow("not finite") << Description("width='inf' height='480'") << false << 0.f << 0.f << 0
                                    << 0.f << 0 << 0;
        QTest::newRow("nan") << Description("width='nan' height='480'") << false << 0.f << 0.f << 0 << 0.f
                             << 0 << 0;
        // The layers element is required.
        QTest::newRow("no layers") << Description("width='10' height='10'", "") << false << 0.f << 0.f << 0
                                   << 0.f << 0 << 0;
        // Root and layers are two levels of the 64 allowed.
        QTest::newRow("nested 64 levels") << Description("width='10' height='10'", Nested("layers", 62))
                                          << true << 10.f << 10.f << 1 << 1.0f << 0 << 0;
        // 63 a elements make 65 levels, one past the limit.
        QTest::newRow("nested 65 levels") << Description("width='10' height='10'", Nested("layers", 63))
                                          << false << 0.f << 0.f << 0 << 0.f << 0 << 0;
        QTest::newRow("nested past the stack")
            << Description("width='10' height='10'", Nested("layers", 200000)) << false << 0.f << 0.f << 0
            << 0.f << 0 << 0;
        // What this parser refuses the DOM does not get to read further.
        QTest::newRow("undeclared entity")
            << Description("width='10' height='10'", "<layers>&x;<a/></layers>") << false << 0.f << 0.f << 0
            << 0.f << 0 << 0;
        // An unclosed root is not well-formed XML.
        QTest::newRow("not xml") << QByteArray("<kestra_artwork>") << false << 0.f << 0.f << 0 << 0.f << 0
                                 << 0;
    }
    void ParsesCanvasInfo()
    {
        QFETCH(QByteArray, xml);
        QFETCH(bool, ok);
        Coord2d<float> size;
        // The -1 starting values are only checked when parsing succeeds, and each must then have
        // been set.
        int layers = -1, safe = -1, units = -1;
        float sampling = -1;
        QCOMPARE(FileFormat::ParseCanvasInfo(xml, size, layers, safe, units, sampling), ok);
        if (!ok)
            return;
        QTEST(size.x, "width");
        QTEST(size.y, "height");
        QTEST(layers, "layers");
        QTEST(sampling, "sampling");
        QTEST(units, "units");
        QTEST(safe, "safe");
    }

    void PeekTakesTheCanvasPictureSize_data()
    {
        QTest::addColumn<QString>("canvas");
        QTest::addColumn<int>("pictureWidth");
        QTest::addColumn<int>("pictureHeight");
        QTest::addColumn<float>("width");
        QTest::addColumn<float>("height");
        // 64.4 rounds to the picture's 64, so the described 64.4 is kept.
        QTest::newRow("same after rounding") << "width='64.4' height='48'" << 64 << 48 << 64.4f << 48.f;
        // A picture of another size replaces the described size.
        QTest::newRow("picture differs") << "width='64.4' height='48'" << 32 << 24 << 32.f << 24.f;
        // Without a picture the parsed size stands.
        QTest::newRow("no picture") << "width='64.4' height='48'" << 0 << 0 << 64.4f << 48.f;
    }
    void PeekTakesTheCanvasPictureSize()
    {
        QFETCH(QString, canvas);
        QFETCH(int, pictureWidth);
        QFETCH(int, pictureHeight);
        QString const path = mDir.filePath(QString("peek-%1.zip").arg(QTest::currentDataTag()));
        ZipEntries entries{{"artwork.xml", Description(canvas)}};
        // A width of 0 means the row writes no picture.
        if (pictureWidth > 0)
            entries.push_back({"canvas.png", Png(pictureWidth, pictureHeight)});
        QVERIFY(WriteZip(path, entries));
        Coord2d<float> size;
        int layers = 0, safe = 0, units = 0;
        float sampling = 0;
        QVERIFY(FileFormat::PeekArtwork(path, size, layers, safe, units, sampling));
        QTEST(size.x, "width");
        QTEST(size.y, "height");
    }

    void PeekRules()
    {
        // A second artwork.xml wins; a missing width fails.
        QString const path = mDir.filePath("two-descriptions.zip");
        QVERIFY(WriteZip(path, {{"artwork.xml", Description("width='10' height='10'")},
                                {"artwork.xml", Description("width='20' height='30'")}}));
        Coord2d<float> size;
        int layers = 0, safe = 0, units = 0;
        float sampling = 0;
        // The size comes from the second description, 20 by 30.
        QVERIFY(FileFormat::PeekArtwork(path, size, layers, safe, units, sampling));
        QCOMPARE(size.x, 20.f);
        QCOMPARE(size.y, 30.f);

        QString const noWidth = mDir.filePath("no-width.zip");
        QVERIFY(WriteZip(noWidth, {{"artwork.xml", Description("height='10'")}, {"canvas.png", Png(4, 4)}}));
        QVERIFY(!FileFormat::PeekArtwork(noWidth, size, layers, safe, units, sampling));
        // nothing.zip is never written, so the peek fails on a missing file.
        QVERIFY(!FileFormat::PeekArtwork(mDir.filePath("nothing.zip"), size, layers, safe, units, sampling));
    }

    void DescriptionEndsAtTheFirstZeroByte()
    {
        QString const path = mDir.filePath("zero.zip");
        // The bytes after the zero would make the XML ill-formed, yet the read succeeds; the
        // attribute before the zero is read as UTF-8.
        QVERIFY(WriteZip(path, {{"artwork.xml", QByteArray("<a x='\xc3\xa9'/>") + '\0' + "garbage<"}}));
        QDomDocument document;
        QVERIFY(FileFormat::ReadArtworkXml(path, document));
        QCOMPARE(document.documentElement().attribute("x"), QString::fromUtf8("\xc3\xa9"));
    }

    void LayerEntryNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("position");
        QTest::newRow("layer0") << "layer0.png" << 0;
        QTest::newRow("layer12") << "layer12.png" << 12;
        QTest::newRow("leading zeros") << "layer007.png" << 7;
        // 2147483647 is the largest int; the next row, one more, is refused rather than wrapped.
        QTest::newRow("largest int") << "layer2147483647.png" << 2147483647;
        QTest::newRow("beyond int") << "layer2147483648.png" << -1;
        QTest::newRow("wraps around unsigned") << "layer4294967296.png" << -1;
        QTest::newRow("long digits") << "layer99999999999999999999.png" << -1;
        QTest::newRow("in a folder") << "../layer0.png" << -1;
        QTest::newRow("subfolder") << "x/layer0.png" << -1;
        QTest::newRow("prefix") << "mylayer2.png" << -1;
        QTest::newRow("suffix") << "layer2.png.bak" << -1;
        QTest::newRow("no digits") << "layer.png" << -1;
        QTest::newRow("sign") << "layer+1.png" << -1;
        QTest::newRow("data plane") << "layer1_flow.dat" << -1;
        QTest::newRow("upper case") << "Layer1.png" << -1;
        QTest::newRow("line feed") << "layer1.png\n" << -1;
    }
    void LayerEntryNames()
    {
        QFETCH(QString, name);
        QFETCH(int, position);
        int found = -1;
        // Only lower-case layer, decimal digits that fit an int, then exactly the suffix match;
        // the position is checked only on a match.
        QCOMPARE(FileFormat::ParseLayerEntryName(name, ".png", &found), position >= 0);
        if (position >= 0)
            QCOMPARE(found, position);
    }

    void ResolutionRoundTrips()
    {
        // 72 dpi is about 2834.6 dots per metre and gives 2834, not 2835.
        QCOMPARE(FileFormat::DotsPerMetre(72.0f), 2834);
        QCOMPARE(FileFormat::DotsPerMetre(300.0f), 11811);
        QCOMPARE(FileFormat::DotsPerInch(2834), 71.9835968f);
        QCOMPARE(FileFormat::DotsPerInch(11811), 299.99939f);
        // Every stored resolution reads back to the same dots per metre, so loading and saving
        // again never drifts.
        for (int dpm = 1; dpm <= 400000; ++dpm)
            QCOMPARE(FileFormat::DotsPerMetre(FileFormat::DotsPerInch(dpm)), dpm);
        // Zero, negative and NaN all give 0; a value too large for an int is clamped to its
        // maximum.
        QCOMPARE(FileFormat::DotsPerMetre(0.0f), 0);
        QCOMPARE(FileFormat::DotsPerMetre(-5.0f), 0);
        QCOMPARE(FileFormat::DotsPerMetre(std::numeric_limits<float>::quiet_NaN()), 0);
        QCOMPARE(FileFormat::DotsPerMetre(1e30f), std::numeric_limits<int>::max());
    }

    void WriterKeepsThePreviousFileUntilCommitted()
    {
        QString const path = mDir.filePath("target.zip");
        // The target already holds other bytes, which an uncommitted writer must leave alone.
        QVERIFY(WriteFileBytes(path, "previous"));
        {
            ArtworkZipWriter writer(path);
            QVERIFY(writer.OpenEntry("artwork.xml"));
            writer.Entry().write("new");
            writer.CloseEntry();
            // Abandoned without Commit, as a save that throws half-way.
        }
        QCOMPARE(ReadFileBytes(path), QByteArray("previous"));
        // Only one file name contains target, so the abandoned writer left no file of its own
        // beside it.
        QCOMPARE(QDir(mDir.path()).entryList(QDir::Files).filter("target").size(), 1);

        {
            ArtworkZipWriter writer(path);
            QVERIFY(writer.OpenEntry("artwork.xml"));
            writer.Entry().write("new");
            writer.CloseEntry();
            QCOMPARE(writer.EntryError(), 0);
            writer.Commit();
        }
        QByteArray data;
        QVERIFY(FileFormat::ReadZipEntry(path, "artwork.xml", data));
        QCOMPARE(data, QByteArray("new"));
        QuaZip zip(path);
        QVERIFY(zip.open(QuaZip::mdUnzip));
        // The committed archive carries a comment built from app_title().
        QCOMPARE(zip.getComment(), "Created in " + app_title());
    }

    // Every entry, text, picture or data, unpacks as a regular file its owner may write and
    // everyone read: the mode goes in the entry's Unix attributes.
    void WriterGivesEntriesTheUsualFileMode()
    {
        QString const path = mDir.filePath("modes.zip");
        {
            ArtworkZipWriter writer(path);
            writer.WriteTextEntry("artwork.xml", [](QTextStream& out) { out << "<a/>"; });
            Image image(4, 3);
            QImage scratch(4, 3, QImage::Format_ARGB32);
            // 2834 is the dots per metre of 72 dpi, as ResolutionRoundTrips shows.
            writer.WritePicture("layer0.png", &image, scratch, 2834, "Can not save layer image.");
            QVERIFY(writer.OpenEntry("layer0_flow.dat"));
            writer.Entry().write("data");
            writer.CloseEntry();
            writer.Commit();
        }
        QuaZip zip(path);
        QVERIFY(zip.open(QuaZip::mdUnzip));
        int entries = 0;
        // entries is bumped together with each goToNextFile, so it counts every entry visited.
        for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile(), ++entries) {
            QuaZipFileInfo64 info;
            QVERIFY(zip.getCurrentFileInfo(&info));
            QCOMPARE(info.versionCreated >> 8, 3); // made on Unix: the mode is read from the attributes
            // The upper 16 bits of the external attributes hold the Unix mode, printed here in
            // octal.
            QCOMPARE(QString::number(info.externalAttr >> 16, 8), QString("100644"));
        }
        // Three entries: the text, the picture and the data entry.
        QCOMPARE(entries, 3);
    }

    void WriterRefusesAPathItCannotCreate()
    {
        try {
            // The constructor throws when it cannot create the file.
            ArtworkZipWriter writer(mDir.filePath("no/such/folder/a.hlv"));
            QFAIL("no exception");
        } catch (std::runtime_error const& e) {
            QCOMPARE(QString(e.what()), QString("Can not create the file."));
        }
        // No folders are made for the path when the writer fails.
        QVERIFY(!QFile::exists(mDir.filePath("no")));
    }

private:
    // Deleted with its contents when the test object is destroyed.
    QTemporaryDir mDir;
};

QTEST_MAIN(TestFileFormat)
#include "test_file_format.moc"
