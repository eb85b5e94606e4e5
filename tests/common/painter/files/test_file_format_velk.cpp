/*
 * Exercises FileFormatVelk, which saves a layer stack as a zip of an artwork.xml description and
 * one PNG per layer, loads such zips back, and parses stroke-path elements through LoadEditorPath.
 * Layer slots either save a LayerManagerArtwork and compare the description to the character, or
 * write hand-made zips. They then check through load_outcome whether Load succeeds, returns false
 * or throws, and look at the layer count and the pixel at (1, 1). Refusal slots bound time with
 * Watchdog and memory with PeakResidentBytes, also under setrlimit limits measured against
 * /proc/self/status. Editor-path slots run on a StrandHost and build their XML with stroke_xml,
 * replacing single attributes to make each case.
 */
#include "common/painter/files/file_format_velk.h"
#include "common/painter/image/image.h"
#include "common/painter/layers/layer_bitmap.h"
#include "common/painter/layers/layer_editable.h"
#include "common/painter/strand/editor_path.h"
#include "support/bounded_run.h"
#include "support/file_bytes.h"
#include "support/layer_manager_artwork.h"
#include "support/patterned_image.h"
#include "support/strand_host.h"
#include "support/zip_files.h"

#include <QBuffer>
#include <QDomDocument>
#include <QImage>
#include <QTemporaryDir>
#include <QtTest>
#include <cmath>
#include <stdexcept>
#include <sys/resource.h>

namespace
{
QByteArray entry(QString const& zip, QString const& name)
{
    QByteArray data;
    FileFormat::ReadZipEntry(zip, name, data);
    return data;
}

// Defaults to the 16 by 12 canvas that most slots use.
QByteArray png(QColor colour, int w = 16, int h = 12)
{
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The static_cast takes the layer for a LayerBitmap; callers pass layers made by Load or
// AddNewLayerBitmap. It reads the pixel at (1, 1).
ColorAucPremultiplied pixel(Layer* layer)
{
    return static_cast<LayerBitmap*>(layer)->GetImage()->GetColor(1, 1);
}

// The canvas's pixels as they stand, without composing them again.
QByteArray canvas_bytes(LayerManagerArtwork& art)
{
    Image const* image = art.canvas.GetImage();
    return QByteArray(reinterpret_cast<char const*>(image->GetPixels()),
                      image->GetWidth() * image->GetHeight() * 4);
}

// The message of what Load throws; "false" when it returns false, "" when it succeeds.
QString load_outcome(LayerManagerArtwork& art, QString const& path)
{
    try {
        return FileFormatVelk(&art.painter).Load(path) ? QString() : QStringLiteral("false");
    } catch (std::exception const& e) {
        return QString::fromUtf8(e.what());
    }
}

// A bare description with no version, canvas or paper, so every layer takes the defaults.
QByteArray description(QString const& layers)
{
    return ("<velk_painter_artwork><layers>" + layers + "</layers></velk_painter_artwork>").toUtf8();
}

// The static document keeps the parsed tree alive after the call. Each call parses into that same
// document, and setContent's result is not checked.
QDomElement element(QString const& xml)
{
    static QDomDocument document;
    document.setContent(xml);
    return document.documentElement();
}

// Builds a path element with two strand entries, the first-frame mouse unless omit names it, seed
// 77 and three points. It adds a palette of one colour, a brush with OPACITY 0.75 plus an unknown
// name, and PART_NUM 3. palette and strings replace their default elements when not empty.
QString stroke_xml(QString const& omit = QString(), QString const& palette = QString(), QString const& strings = QString())
{
    QString x = "<path viewport_scale='2'>";
    x += "<first_frame_string><s x='1' y='2' vx='3' vy='4' m='5'/><s x='6'/></first_frame_string>";
    if (omit != "first_frame_mouse")
        x += "<first_frame_mouse button_pressed='2'><pos_prev x='1' y='1'/><pos x='3' y='4'/>"
             "<pos_press x='5.7' y='6'/><pos_release x='7' y='8.9'/></first_frame_mouse>";
    x += "<string_seed>77</string_seed>";
    x += "<points><p x='1' y='2' pressure='0.5' mbut='1'/><p x='11' y='2'/><p x='21' y='4'/></points>";
    x += "<paint_params>";
    x += palette.isEmpty() ? "<palette type='color'><color val='#102030'/></palette>" : palette;
    x += "<brush><p name='BrushVelkParameterIds::OPACITY' value='0.75'/><p name='Nothing::X' value='1'/></brush>";
    x += strings.isEmpty() ? "<strings><p name='StringsParameterIds::PART_NUM' value='3'/></strings>" : strings;
    x += "</paint_params></path>";
    return x;
}
} // namespace

class TestFileFormatVelk : public QObject
{
    Q_OBJECT
    QTemporaryDir mDir;
    // A picture of the user's, which no artwork should bring in.
    QString mPicture;

private slots:
    void initTestCase()
    {
        // Test mode points QStandardPaths at test locations, so whatever the loads store stays out
        // of the user's own folders.
        QStandardPaths::setTestModeEnabled(true);
        mPicture = mDir.filePath("secret.png");
        // The SVG row names this file, so a green pixel reaching a layer would mean the file was
        // read.
        QVERIFY(WriteFileBytes(mPicture, png(Qt::green)));
    }

    void descriptionToTheCharacter()
    {
        LayerManagerArtwork art(16, 12);
        // The stack is a red bitmap at 0 (named, half opacity, hidden, blending mode 6), an
        // editable layer at 1 and a blue bitmap at 2.
        Layer* first = art.layers->AddNewLayerBitmap(ColorAuc(255, 0, 0, 255));
        first->SetName("a&<b");
        first->SetOpacity(0.5f);
        first->SetVisible(false);
        // Mode value 6 is written as MULTIPLY.
        first->GetParameters().GetEnum(LayerParameterIds::BLENDING_MODE)->SetValue(6);
        art.layers->AddNewLayerEditable();
        art.layers->AddNewLayerBitmap(ColorAuc(0, 0, 255, 255));
        QTemporaryDir dir;
        const QString path = dir.filePath("a.vka");
        FileFormatVelk format(&art.painter);
        QCOMPARE(format.GetExtension(), QString("vka"));
        QImage scratch(16, 12, QImage::Format_ARGB32);
        format.Save(path, scratch);
        // The description lists only the two bitmap layers, under their stack positions, so the
        // blue one is layer2.png. The editable layer still gets a layer1.png picture, as the loop
        // below checks.
        const QString xml = QString::fromUtf8(entry(path, "artwork.xml"));
        const QString expected =
            "<?xml version='1.0' encoding='UTF-8'?>\n"
            "<velk_painter_artwork version='200'>\n"
            "\t<canvas width='16' height='12' units='" + QString::number(art.canvas.GetUnits()) +
            "' safe_boundary='" + QString::number(art.canvas.GetSafeMargin()) + "'/>\n"
            "\t<layers>\n"
            "\t\t<layer velk_version='200' type='BITMAP' width='16' height='12' opacity='0.5' visibility='0' "
            "blending_mode='MULTIPLY' filename='layer0.png' name='a&amp;&amp;lt;b'/>\n"
            "\t\t<layer velk_version='200' type='BITMAP' width='16' height='12' opacity='1' visibility='1' "
            "blending_mode='NORMAL' filename='layer2.png' name='Layer 3'/>\n"
            "\t</layers>\n"
            "</velk_painter_artwork>\n";
        // On a mismatch the lines are compared one by one first, so the failure names the first
        // line that differs. The whole comparison after it then catches a difference in line
        // count.
        if (xml != expected) {
            const QStringList a = xml.split('\n'), b = expected.split('\n');
            for (int i = 0; i < std::min(a.size(), b.size()); ++i)
                QCOMPARE(a[i], b[i]);
        }
        QCOMPARE(xml, expected);
        for (QString const name : {"layer0.png", "layer1.png", "layer2.png", "canvas.png"})
            QVERIFY2(FileFormat::IsPng(entry(path, name)), qPrintable(name));

        // Read into an empty stack: the pictures land on the layers whose lines name them.
        LayerManagerArtwork back(16, 12);
        FileFormatVelk reader(&back.painter);
        QVERIFY(reader.Load(path));
        // Only the two described layers come back, so b is the blue layer read from layer2.png.
        QCOMPARE(back.layers->GetLayerCount(), 2);
        Layer* a = back.layers->GetLayerAt(0);
        Layer* b = back.layers->GetLayerAt(1);
        QCOMPARE(a->GetName(), std::string("a&<b"));
        QCOMPARE(a->GetOpacity(), 0.5f);
        QVERIFY(!a->IsVisible());
        QCOMPARE(int(a->GetBlendingMode()), 6);
        QCOMPARE(int(pixel(a).r), 255);
        QCOMPARE(int(pixel(b).b), 255);
        QCOMPARE(int(pixel(b).r), 0);
    }

    void saveLoadSaveUnchanged()
    {
        // The second layer is fully transparent at a quarter opacity.
        LayerManagerArtwork art(16, 12);
        art.layers->AddNewLayerBitmap(ColorAuc(10, 200, 30, 255))->SetName("one");
        art.layers->AddNewLayerBitmap(ColorAuc(0, 0, 0, 0))->SetOpacity(0.25f);
        QTemporaryDir dir;
        QImage scratch(16, 12, QImage::Format_ARGB32);
        FileFormatVelk(&art.painter).Save(dir.filePath("1.vka"), scratch);
        LayerManagerArtwork back(16, 12);
        // The loaded layers sit at 0 and 1, matching the first file's names, so the second save
        // must give byte-identical entries.
        QVERIFY(FileFormatVelk(&back.painter).Load(dir.filePath("1.vka")));
        FileFormatVelk(&back.painter).Save(dir.filePath("2.vka"), scratch);
        for (QString const name : {"artwork.xml", "layer0.png", "layer1.png"})
            QCOMPARE(entry(dir.filePath("2.vka"), name), entry(dir.filePath("1.vka"), name));
    }

    // The stack is composed once after the layers are made: layers of every blending mode load
    // to the canvas that composing them gives (opacities reach the layers' images at the manager's
    // next update, so they stay whole here), and thousands of layer elements load with the same
    // one or two compositions, not one an element (bench_artwork_load times such loads).
    void manyLayersComposedOnce()
    {
        LayerManagerArtwork art(16, 12);
        // Two layers per ColorMixMode value up to LUMINOSITY, each varied by its index.
        const int modes = int(ColorMixMode::LUMINOSITY) + 1;
        for (int i = 0; i < 2 * modes; ++i) {
            auto* layer = static_cast<LayerBitmap*>(art.layers->AddNewLayerBitmap(ColorAuc(0, 0, 0, 0)));
            VaryLayer(layer, i);
        }
        // A full invalidate and update composes the stack, giving the canvas that the loaded one
        // is compared with.
        art.layers->InvalidateAll();
        art.layers->Update(true);
        const QByteArray composed = canvas_bytes(art);
        QTemporaryDir dir;
        const QString path = dir.filePath("many.vka");
        QImage scratch(16, 12, QImage::Format_ARGB32);
        FileFormatVelk(&art.painter).Save(path, scratch);
        LayerManagerArtwork back(16, 12);
        QCOMPARE(load_outcome(back, path), QString());
        QCOMPARE(back.layers->GetLayerCount(), 2 * modes);
        QVERIFY(Compositions(*back.layers) <= 2);
        QVERIFY(canvas_bytes(back) == composed);

        const int count = 5000;
        // 5000 bare layer elements and no pictures, loaded into a 64x48 canvas. The compositions
        // counted before the load are subtracted.
        QVERIFY(WriteZip(path, {{"artwork.xml", description(QString("<layer/>").repeated(count))}}));
        LayerManagerArtwork many(64, 48);
        const uint32_t before = Compositions(*many.layers);
        QCOMPARE(load_outcome(many, path), QString());
        QCOMPARE(many.layers->GetLayerCount(), count);
        QVERIFY(Compositions(*many.layers) - before <= 2);
    }

    // Files made to hurt are refused with a message before a layer is made, in bounded time and
    // memory: more layers than memory holds, numbers that no float holds.
    void madeUpFilesAreRefused_data()
    {
        // Rows give the description, the bytes of layer0.png if any, the square canvas side, the
        // start of the message and the layers expected afterwards.
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<QByteArray>("picture"); // layer0.png
        QTest::addColumn<int>("side");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("layers");
        // Four times the layers the memory of this machine allows, at 16 MB a layer.
        const int side = 2048;
        // A bitmap layer is budgeted at 4 bytes a pixel, so 2048 x 2048 x 4 = 16 MiB. With an 8
        // GiB budget, 4 x 8 GiB / 16 MiB = 2048, plus 1 gives 2049 layers.
        const int count = int(4 * qint64(FileFormat::LayerMemoryBudget()) / (qint64(4) * side * side) + 1);
        QTest::newRow("many layers") << description(QString("<layer/>").repeated(count)) << QByteArray()
                                     << side << QString("The artwork's %1 layers need ").arg(count) << 0;
        // The first layer element is valid, yet the second one's bad opacity still leaves no
        // layer, so no layer is made before every element's attributes are read.
        QTest::newRow("opacity not a number")
            << description("<layer/><layer opacity='nan'/>") << QByteArray() << 16
            << "Invalid number 'nan' in attribute 'opacity' of <layer>." << 0;
        // -1e39 lies below the lowest float, about -3.4e38.
        QTest::newRow("opacity beyond the float range")
            << description("<layer/><layer opacity='-1e39'/>") << QByteArray() << 16
            << "Invalid number '-1e39' in attribute 'opacity' of <layer>." << 0;
        // Decoded by content, it would bring another file of the user's into the layer.
        QTest::newRow("SVG layer picture")
            << description("<layer filename='layer0.png'/>")
            << QString("<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' "
                       "width='16' height='16'><image width='16' height='16' xlink:href='%1'/></svg>")
                   .arg(mPicture)
                   .toUtf8()
            << 16 << "File 'layer0.png' is not a PNG picture." << 1;
    }
    // side is both the width and the height of the target artwork.
    void madeUpFilesAreRefused()
    {
        QFETCH(QByteArray, xml);
        QFETCH(QByteArray, picture);
        QFETCH(int, side);
        QFETCH(QString, message);
        QTemporaryDir dir;
        const QString path = dir.filePath("made-up.vka");
        ZipEntries entries{{"artwork.xml", xml}};
        if (!picture.isEmpty())
            entries.push_back({"layer0.png", picture});
        QVERIFY(WriteZip(path, entries));
        LayerManagerArtwork art(side, side);
        QString outcome;
        // Peak resident size before and after gives the memory the load took, which must stay
        // under 128 MiB.
        const qint64 before = PeakResidentBytes();
        {
            Watchdog watchdog("loading a made-up file", 120);
            outcome = load_outcome(art, path);
        }
        const qint64 grown = PeakResidentBytes() - before;
        QVERIFY2(outcome.startsWith(message), qPrintable(outcome));
        QVERIFY2(grown < (qint64(128) << 20), qPrintable(QString("%1 MB more").arg(grown >> 20)));
        QTEST(art.layers->GetLayerCount(), "layers");
        // Any layer made (only the SVG row makes one) must stay transparent at (1, 1).
        for (int p = 0; p < art.layers->GetLayerCount(); ++p)
            QCOMPARE(int(pixel(art.layers->GetLayerAt(p)).a), 0);
    }

    // In a process whose address space or data segment is limited, or in a container with a
    // memory limit, the machine's memory is no measure: a file of 3,000 strand layers is refused
    // by what the process may still take, before a layer is made, instead of running it out of
    // memory.
    void layersBeyondTheProcessLimitAreRefused_data()
    {
        // Each limit is paired with the /proc/self/status line that shows what the process already
        // holds under it: VmSize for the address space, VmData for the data segment.
        QTest::addColumn<int>("resource");
        QTest::addColumn<QByteArray>("held");
        QTest::newRow("address space") << int(RLIMIT_AS) << QByteArray("VmSize");
        QTest::newRow("data segment") << int(RLIMIT_DATA) << QByteArray("VmData");
    }
    void layersBeyondTheProcessLimitAreRefused()
    {
        QFETCH(int, resource);
        QFETCH(QByteArray, held);
#if defined(UNDER_THREAD_SANITIZER)
        // Skipped under the thread sanitizer, whose own allocator counts against the same limit.
        QSKIP("The tool's own allocator shares the limit.");
#endif
        // 3,000 layers of 256 KB: 750 MB, where the limit leaves 192 MB.
        const int count = 3000;
        QTemporaryDir dir;
        const QString path = dir.filePath("many.vka");
        QVERIFY(WriteZip(path, {{"artwork.xml", description(QString("<layer/>").repeated(count))}}));
        // At 256 x 256 x 4 = 262144 bytes a layer, 3000 layers need 786432000 bytes, the 750 MB
        // that the message names.
        LayerManagerArtwork art(256, 256);
        qint64 holding = 0;
        {
            QFile status("/proc/self/status");
            QVERIFY(status.open(QIODevice::ReadOnly));
            // A status line reads like "VmSize:   123456 kB". The text after the colon is trimmed,
            // and its first word is taken and multiplied by 1024 to give bytes.
            for (const QByteArray& line : status.readAll().split('\n'))
                if (line.startsWith(held + ":"))
                    holding = line.mid(held.size() + 1).trimmed().split(' ').value(0).toLongLong() * 1024;
        }
        // Zero means the line was not found, and the limit set below would have no meaning.
        QVERIFY(holding > 0);
        QString outcome;
        int layers = -1;
        {
            rlimit before{};
            getrlimit(resource, &before);
            rlimit limited = before;
            // Only the soft limit moves, to what is held plus 192 MiB, well under the 750 MB that
            // the layers need.
            limited.rlim_cur = rlim_t(holding + (qint64(192) << 20));
            QVERIFY(setrlimit(resource, &limited) == 0);
            Watchdog watchdog("loading 3,000 layers under a limit", 120);
            outcome = load_outcome(art, path);
            // The count is read while the limit is still in force. The earlier limit is restored
            // before any check can end the slot, so later slots run without it.
            layers = art.layers->GetLayerCount();
            setrlimit(resource, &before);
        }
        // The refusal names the 750 MB and comes before any layer exists.
        QVERIFY2(outcome.startsWith(QString("The artwork's %1 layers need 750 MB, more than the ").arg(count)),
                 qPrintable(outcome));
        QCOMPARE(layers, 0);
    }

    void readerCases_data()
    {
        // Each row gives one layer element and the visibility, opacity, mode and name it must load
        // to.
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("visible");
        QTest::addColumn<float>("opacity");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("name");
        // Defaults: visible, opacity 1, mode 0 and an empty name.
        QTest::newRow("no attributes") << "<layer/>" << true << 1.0f << 0 << "";
        // Mode names match only in upper case: 'multiply' falls back to 0, while 'MULTIPLY' gives
        // 6.
        QTest::newRow("lower-case mode") << "<layer blending_mode='multiply'/>" << true << 1.0f << 0 << "";
        QTest::newRow("mode") << "<layer blending_mode='MULTIPLY'/>" << true << 1.0f << 6 << "";
        // The element name is not checked, and an opacity of 'x' leaves the default of 1 instead
        // of failing the load.
        QTest::newRow("any element name") << "<thing visibility='0' opacity='x' name='n'/>" << false << 1.0f << 0 << "n";
    }
    void readerCases()
    {
        QFETCH(QString, line);
        QTemporaryDir dir;
        const QString path = dir.filePath("r.vka");
        // The zip also holds a red layer7.png that no line names, and the loaded layer must stay
        // transparent.
        QVERIFY(WriteZip(path, {{"artwork.xml", ("<velk_painter_artwork><layers>" + line + "</layers></velk_painter_artwork>").toUtf8()},
                                {"layer7.png", png(Qt::red)}}));
        LayerManagerArtwork art(16, 12);
        QVERIFY(FileFormatVelk(&art.painter).Load(path));
        QCOMPARE(art.layers->GetLayerCount(), 1);
        Layer* l = art.layers->GetLayerAt(0);
        QTEST(l->IsVisible(), "visible");
        QTEST(l->GetOpacity(), "opacity");
        QTEST(int(l->GetBlendingMode()), "mode");
        QTEST(QString::fromStdString(l->GetName()), "name");
        QCOMPARE(int(pixel(l).a), 0);
    }

    // Only a whole entry name that a line names is read as a picture.
    void wholeEntryNamesOnly()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("w.vka");
        // Only layer1.png is read. Names that merely contain a named picture (oldlayer0.png,
        // layer1.png.bak, backup/layer1.png) are passed over, so layer 0 stays transparent and
        // layer 1 is blue, not red.
        const QByteArray xml = "<velk_painter_artwork><layers><layer filename='layer0.png'/>"
                               "<layer filename='layer1.png'/></layers></velk_painter_artwork>";
        QVERIFY(WriteZip(path, {{"artwork.xml", xml},
                                {"oldlayer0.png", png(Qt::red)},
                                {"layer1.png.bak", png(Qt::red)},
                                {"backup/layer1.png", png(Qt::red)},
                                {"layer1.png", png(Qt::blue)}}));
        LayerManagerArtwork art(16, 12);
        QVERIFY(FileFormatVelk(&art.painter).Load(path));
        QCOMPARE(int(pixel(art.layers->GetLayerAt(0)).a), 0);
        QCOMPARE(int(pixel(art.layers->GetLayerAt(1)).b), 255);
        QCOMPARE(int(pixel(art.layers->GetLayerAt(1)).r), 0);
    }

    void missingDescription()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("m.vka");
        // No artwork.xml gives false and no layer. A root without layers, or a layers element that
        // never closes, also gives false.
        QVERIFY(WriteZip(path, {{"layer0.png", png(Qt::red)}}));
        LayerManagerArtwork art(16, 12);
        QVERIFY(!FileFormatVelk(&art.painter).Load(path));
        QCOMPARE(art.layers->GetLayerCount(), 0);
        QVERIFY(WriteZip(path, {{"artwork.xml", "<velk_painter_artwork/>"}}));
        QVERIFY(!FileFormatVelk(&art.painter).Load(path));
        QVERIFY(WriteZip(path, {{"artwork.xml", "<velk_painter_artwork><layers>"}}));
        QVERIFY(!FileFormatVelk(&art.painter).Load(path));
    }

    // Truncated, bit-flipped and oversized files fail with false or an error, never a crash.
    void damagedFiles()
    {
        LayerManagerArtwork art(16, 12);
        art.layers->AddNewLayerBitmap(ColorAuc(10, 200, 30, 255));
        art.layers->AddNewLayerBitmap(ColorAuc(1, 2, 3, 255));
        QTemporaryDir dir;
        const QString good = dir.filePath("good.vka");
        QImage scratch(16, 12, QImage::Format_ARGB32);
        FileFormatVelk(&art.painter).Save(good, scratch);
        // Bytes of a good two-layer file, the base for every damaged copy.
        const QByteArray bytes = ReadFileBytes(good);
        const QString bad = dir.filePath("bad.vka");
        // Each copy loads into a fresh artwork. Runtime errors are expected and swallowed, so only
        // a crash or another exception fails the slot.
        auto attempt = [&](QByteArray const& data) {
            WriteFileBytes(bad, data);
            LayerManagerArtwork target(16, 12);
            try {
                FileFormatVelk(&target.painter).Load(bad);
            } catch (std::runtime_error const&) {
            }
        };
        // Truncated in steps of 37 bytes, starting from the empty file.
        for (int cut = 0; cut < bytes.size(); cut += 37)
            attempt(bytes.left(cut));
        // Every fifth byte gets one bit flipped, the bit chosen by the byte's index modulo 8.
        for (int i = 0; i < bytes.size(); i += 5) {
            QByteArray flipped = bytes;
            flipped[i] = char(flipped[i] ^ (1 << (i % 8)));
            attempt(flipped);
        }
        // A picture claiming far more bytes than a layer can hold is refused before inflating.
        QVERIFY(WriteZipWithZeros(bad, {{"artwork.xml", "<velk_painter_artwork><layers><layer filename='layer0.png'/>"
                                                         "</layers></velk_painter_artwork>"}},
                                  "layer0.png", 2000000));
        LayerManagerArtwork target(16, 12);
        QVERIFY_EXCEPTION_THROWN(FileFormatVelk(&target.painter).Load(bad), std::runtime_error);
    }

    // A failed save leaves the file it would have replaced whole.
    void failedSaveKeepsEarlierFile()
    {
        LayerManagerArtwork art(16, 12);
        art.layers->AddNewLayerBitmap(ColorAuc(10, 200, 30, 255));
        QTemporaryDir dir;
        const QString path = dir.filePath("keep.vka");
        QVERIFY(WriteFileBytes(path, "earlier"));
        QImage nothing; // no scratch image to copy the layers into: the save fails half-way
        bool failed = false;
        try {
            FileFormatVelk(&art.painter).Save(path, nothing);
        } catch (std::exception const&) {
            failed = true;
        }
        QVERIFY(failed);
        QCOMPARE(ReadFileBytes(path), QByteArray("earlier"));
        // The directory holds only keep.vka afterwards, so no half-written file is left beside it.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"keep.vka"});
    }

    void editorPath()
    {
        StrandHost host(64, 64);
        FileFormatVelk format(&host.painter);
        EditorPath path;
        // A null element loads as an empty path and returns true.
        QVERIFY(format.LoadEditorPath(&path, QDomElement(), 400));
        QVERIFY(format.LoadEditorPath(&path, element(stroke_xml()), 400));
        QCOMPARE(path.mViewportScale, 2.0f);
        QCOMPARE(path.mpFirstFrameString->vy[0], 4.0f);
        QCOMPARE(path.mpFirstFrameString->x[1], 6.0f);
        // Press and release positions come back as whole numbers: 5.7 and 8.9 load as 5 and 8.
        QCOMPARE(path.mpFirstFrameMouse->mPressX, 5.0f);
        QCOMPARE(path.mpFirstFrameMouse->mReleaseY, 8.0f);
        QCOMPARE(path.mpFirstFrameMouse->mButton, 2);
        QCOMPARE(path.mStringSeed, 77);
        QCOMPARE(int(path.mPoints.size()), 3);
        // The second point names no button in the XML, yet it loads with mbut 2 and is marked as a
        // snap point.
        QCOMPARE(path.mPoints[1].mbut, 2);
        QVERIFY(path.mPoints[1].isSnap);
        // The three stored points give 21 spline points.
        QCOMPARE(int(path.mSpline.size()), 21);
        QCOMPARE(path.mPaintParams.mBasicColor, QColor("#102030"));
        QVERIFY(!path.mPaintParams.mUseGradient);
        // The brush's unknown Nothing::X is passed over, while OPACITY and PART_NUM are set.
        QCOMPARE(path.mPaintParams.mBrushParameters.GetFloat(BrushVelkParameterIds::OPACITY)->GetValue(), 0.75f);
        QCOMPARE(path.mPaintParams.mStringsParameters.GetInt(StringsParameterIds::PART_NUM)->GetValue(), 3);
    }

    void editorPathCases()
    {
        StrandHost host(64, 64);
        FileFormatVelk format(&host.painter);
        {
            EditorPath path;
            try {
                // Leaving out the mouse element throws. The strand entries before it have already
                // been read into the path, so a failed load leaves the path partly filled.
                format.LoadEditorPath(&path, element(stroke_xml("first_frame_mouse")), 400);
                QFAIL("no error");
            } catch (std::runtime_error const& e) {
                QCOMPARE(QString(e.what()), QString("Load(): error: missing <first_frame_mouse> tag"));
            }
            QCOMPARE(path.mpFirstFrameString->x[0], 1.0f);
        }
        {
            EditorPath path;
            QString stops;
            // Twelve stops run from #101010 to #212121, so stop 8 is #181818.
            for (int i = 0; i < 12; ++i)
                stops += QString("<c val='#%1%1%1' active='1'/>").arg(10 + i);
            QVERIFY(format.LoadEditorPath(
                &path, element(stroke_xml({}, "<palette type='Gradient'><gradient usetime='1' timeval='2'>" + stops + "</gradient></palette>")), 400));
            QVERIFY(path.mPaintParams.mUseGradient);
            QCOMPARE(path.mPaintParams.mGradient.mColors[8], QColor("#181818"));
            QVERIFY(path.mPaintParams.mGradient.mUseTiming);
            // Only nine of the twelve stops are kept. The type 'Gradient' selects the gradient,
            // and usetime='1' turns timing on.
            QCOMPARE(int(path.mPaintParams.mGradient.mColors.size()), 9);
        }
        // At version 399 the stored strand count is read one higher: the stored 3 loads as 4,
        // while version 400 keeps 3.
        for (int version : {399, 400}) {
            EditorPath path;
            QVERIFY(format.LoadEditorPath(&path, element(stroke_xml()), version));
            QCOMPARE(path.mPaintParams.mStringsParameters.GetInt(StringsParameterIds::PART_NUM)->GetValue(),
                     version == 399 ? 4 : 3);
        }
        // An unknown strings parameter throws, unlike the unknown brush name, and so does a value
        // that is not a number.
        EditorPath path;
        QVERIFY_EXCEPTION_THROWN(
            format.LoadEditorPath(&path, element(stroke_xml({}, {}, "<strings><p name='Nope' value='1'/></strings>")), 400),
            std::runtime_error);
        QVERIFY_EXCEPTION_THROWN(
            format.LoadEditorPath(&path, element(stroke_xml({}, {}, "<strings><p name='StringsParameterIds::PART_NUM' value='many'/></strings>")), 400),
            std::runtime_error);
    }

    // A stroke path holding a number that no float holds, a pointer position that no int holds,
    // points too far apart for the curve through them, or a strand count that overflows is refused.
    void editorPathRefusesNumbers_data()
    {
        // Each row replaces the text from with to in stroke_xml's output, loads the result at the
        // given version and expects the error text, which is empty when the load succeeds.
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<int>("version");
        QTest::addColumn<QString>("error");
        // 1e30 is a valid float but no int, and press positions load as whole numbers.
        QTest::newRow("press far away")
            << "<pos_press x='5.7'"
            << "<pos_press x='1e30'" << 400
            << "Load(): error: number '1e30' in attribute 'x' of <pos_press> is out of range";
        // -2147483904 is the first float below INT_MIN (-2147483648), since floats just beyond
        // 2^31 lie 256 apart.
        QTest::newRow("release just beyond int") << "y='8.9'/>"
                                                 << "y='-2147483904'/>" << 400
                                                 << "Load(): error: number '-2147483904' in attribute 'y' of "
                                                    "<pos_release> is out of range";
        QTest::newRow("press not a number")
            << "<pos_press x='5.7'"
            << "<pos_press x='nan'" << 400
            << "Load(): error: invalid number 'nan' in attribute 'x' of <pos_press>";
        // NaN, infinities and 1e39 are refused as invalid numbers in each attribute tried here.
        QTest::newRow("point at infinity")
            << "<p x='11' y='2'/>"
            << "<p x='11' y='inf'/>" << 400 << "Load(): error: invalid number 'inf' in attribute 'y' of <p>";
        QTest::newRow("pressure beyond the float range")
            << "pressure='0.5'"
            << "pressure='1e39'" << 400
            << "Load(): error: invalid number '1e39' in attribute "
               "'pressure' of <p>";
        QTest::newRow("strand not a number")
            << "vx='3'"
            << "vx='NaN'" << 400 << "Load(): error: invalid number 'NaN' in attribute 'vx' of <s>";
        QTest::newRow("scale at infinity") << "viewport_scale='2'"
                                           << "viewport_scale='-inf'" << 400
                                           << "Load(): error: invalid number '-inf' in attribute "
                                              "'viewport_scale' of <path>";
        // Each point is finite, but -3e38 and 21 lie too far apart for the curve through them.
        QTest::newRow("points too far apart")
            << "<p x='1' y='2'"
            << "<p x='-3e38' y='2'" << 400 << "Load(): error: the points of the stroke path lie out of range";
        // At version 399 the stored count is raised by one, so 2147483647 would pass INT_MAX and
        // is refused, while 2147483646 becomes INT_MAX and loads.
        QTest::newRow("strand count that overflows") << "value='3'"
                                                     << "value='2147483647'" << 399
                                                     << "invalid value '2147483647' for parameter "
                                                        "'StringsParameterIds::PART_NUM'";
        QTest::newRow("largest strand count") << "value='3'"
                                              << "value='2147483646'" << 399 << "";
        // A single coordinate of 1e30 is accepted.
        QTest::newRow("large but finite point") << "<p x='11' y='2'/>"
                                                << "<p x='11' y='1e30'/>" << 400 << "";
    }
    void editorPathRefusesNumbers()
    {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(int, version);
        StrandHost host(64, 64);
        FileFormatVelk format(&host.painter);
        const QString xml = stroke_xml();
        // Fails a row whose from text no longer occurs in stroke_xml, which would otherwise test
        // the unchanged path.
        QVERIFY(xml.contains(from));
        EditorPath path;
        QString error;
        try {
            format.LoadEditorPath(&path, element(QString(xml).replace(from, to)), version);
        } catch (std::runtime_error const& e) {
            error = QString::fromUtf8(e.what());
        }
        QTEST(error, "error");
        // Whatever the outcome, no non-finite coordinate is left in the spline.
        for (Coord2d<float> const& c : path.mSpline)
            QVERIFY(std::isfinite(c.x) && std::isfinite(c.y));
    }

    void editorPathWithoutStrandBrush()
    {
        // This host is made with false as its third argument. Loading then throws an error naming
        // the strand brush, and no point is read.
        StrandHost host(64, 64, false);
        FileFormatVelk format(&host.painter);
        EditorPath path;
        try {
            format.LoadEditorPath(&path, element(stroke_xml()), 400);
            QFAIL("no error");
        } catch (std::runtime_error const& e) {
            QVERIFY(QString(e.what()).contains("strand brush"));
        }
        QVERIFY(path.mPoints.empty());
    }
};

QTEST_MAIN(TestFileFormatVelk)
#include "test_file_format_velk.moc"
