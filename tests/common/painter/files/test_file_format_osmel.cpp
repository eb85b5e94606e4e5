/*
 * Exercises FileFormatOsmel, which saves a fluid artwork as a zip and loads such zips back into a
 * FluidHost. The zip holds an artwork.xml description, one PNG picture per wet layer with that
 * layer's _mida.dat wet-alpha and _flow.dat planes, a canvas.png and a paper.png. The helpers in
 * the anonymous namespace build the pieces of hand-made zips: solid PNGs, typed planes,
 * descriptions and SVGs that name another file. They also read single entries back from saved
 * zips. Each slot either saves a host's artwork and compares its entries or the reloaded layers,
 * or writes a zip with WriteZip and checks what Load returns or throws, then the layer count and
 * the pixels and planes left on the layers. initTestCase must run first, because it switches to
 * private settings and writes the paper picture that later saves select.
 */
#include "common/painter/app/data_locations.h"
#include "common/painter/base/error_report.h"
#include "common/painter/base/parameter_enum.h"
#include "common/painter/base/parameter_float.h"
#include "common/painter/files/file_format_osmel.h"
#include "common/painter/files/typed_array.h"
#include "common/painter/image/image.h"
#include "common/painter/image/qcolor_conversions.h"
#include "common/painter/layers/layer_bitmap.h"
#include "support/bounded_run.h"
#include "support/fluid_host.h"
#include "support/patterned_image.h"
#include "support/private_settings.h"
#include "support/zip_files.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace
{
// Canvas width and height of every host here. The descriptions' width='16' height='12' must agree
// with them, and a full plane holds kW * kH = 192 values.
constexpr int kW = 16, kH = 12;

// Returns the bytes of one zip entry. The slots read an empty result as an entry that is absent or
// empty, as with layer1.png after a bitmap layer is skipped.
QByteArray entry(QString const& zip, QString const& name)
{
    QByteArray data;
    FileFormat::ReadZipEntry(zip, name, data);
    return data;
}

// Encodes a solid image of the colour as PNG bytes in memory. The default size is the canvas size;
// papers are made smaller, at 4x4 or 8x8.
QByteArray png(QColor colour, int w = kW, int h = kH)
{
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Writes count copies of value through write_typed_array. Clamping the vector size at zero keeps a
// negative count from becoming a huge size_t, while count itself is passed on as given. A count of
// 10 gives a plane that declares fewer values than the 192 a layer holds.
template <typename T> QByteArray plane(T value, int count = kW * kH)
{
    std::vector<T> v(size_t(std::max(count, 0)), value);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    write_typed_array<T>(&buffer, v.data(), count);
    return bytes;
}

// Builds a description whose canvas matches kW by kH. With paper false the paper element is left
// out, and the "no paper element" row expects Load to return false while the layer still loads.
// The texture_strength text is what one refused row replaces with 1e39.
QString xml(QString const& layers, bool paper = true)
{
    QString x = "<?xml version='1.0' encoding='UTF-8'?>\n<osmel_artwork version='200'>\n"
                "<canvas width='16' height='12' units='0' safe_boundary='0'/>\n";
    if (paper)
        x += "<paper name='grain' bg_color='#ff102030' visibility='1' texture_strength='0.5'/>\n";
    return x + "<layers>" + layers + "</layers></osmel_artwork>\n";
}

QString fluid_line(int n, QString const& extra = QString())
{
    // A FLUID line for layer n that names the picture layer<n>.png; extra is pasted in as raw
    // attributes, such as opacity='nan'.
    return QString("<layer type='FLUID' width='16' height='12' filename='layer%1.png' %2/>").arg(n).arg(extra);
}

// The paper setting as the simulation takes it up on its next pass.
QString paper_of(FluidHost& host)
{
    // UpdateTargetVar runs for every fluid parameter before the name is read from mParams, so
    // readings taken before and after a load go through the same step.
    host.fluid->mParams.GetParameters().ForEach([](FluidParameterIds::Enum, Parameter* p) { p->UpdateTargetVar(); });
    return QString::fromStdString(host.fluid->mParams.mPaperFilename);
}

LayerFluid* wet(FluidHost& host, int position)
{
    // Returns null when the layer at that position is not a LayerFluid, for example a bitmap
    // layer.
    return dynamic_cast<LayerFluid*>(host.artwork.layers->GetLayerAt(position));
}

// A wet-alpha plane of the given stored doubles, as a damaged or made-up file may hold them.
QByteArray stored_plane(std::vector<double> const& values)
{
    // Writes the plane layout by hand, so doubles outside the float range, such as 1e300, can be
    // stored. The layout is the four-byte tag, then a big-endian 32-bit count, then each value's
    // 64-bit pattern in big-endian order. For 192 values this gives 4 + 4 + 192 * 8 = 1544 bytes.
    QByteArray bytes = "FLOA";
    // One eight-byte buffer serves both writes. The count fills only its first four bytes, hence
    // left(4).
    QByteArray word(8, 0);
    qToBigEndian<quint32>(quint32(values.size()), word.data());
    bytes += word.left(4);
    for (double v : values) {
        quint64 bits = 0;
        // memcpy moves the double's bit pattern into an integer without an aliasing cast, so NaN
        // and sign bits reach the file exactly as given.
        std::memcpy(&bits, &v, sizeof bits);
        qToBigEndian<quint64>(bits, word.data());
        bytes += word;
    }
    return bytes;
}

// Copies the canvas image's pixels as they stand, four bytes a pixel (16 x 12 x 4 = 768 bytes
// here), so two canvases compare byte for byte without being composed again.
QByteArray canvas_bytes(LayerManagerArtwork& art)
{
    Image const* image = art.canvas.GetImage();
    return QByteArray(reinterpret_cast<char const*>(image->GetPixels()),
                      image->GetWidth() * image->GetHeight() * 4);
}

// An SVG picture that shows another picture on the disk.
QByteArray svg_naming(QString const& picture)
{
    // An 8 by 8 SVG whose image element points at the given path through xlink:href. Stored under
    // a .png name, it checks that Load refuses anything that is not PNG rather than letting a
    // decoder follow the reference.
    return QString(
               "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' width='8' "
               "height='8'><image width='8' height='8' xlink:href='%1'/></svg>")
        .arg(picture)
        .toUtf8();
}

// Records the warnings instead of showing them.
struct WarningRecorder : ErrorReporter
{
    // Warnings in the order ShowWarning received them.
    QStringList warnings;
    // Installs itself as the reporter for its lifetime and clears that on destruction, so it must
    // not outlive the slot that makes it. Errors and infos are dropped.
    WarningRecorder() { set_error_reporter(this); }
    ~WarningRecorder() override { set_error_reporter(nullptr); }
    void ShowError(QString const&) override {}
    void ShowWarning(QString const& text) override { warnings << text; }
    void ShowInfo(QString const&) override {}
};
} // namespace

class TestFileFormatOsmel : public QObject
{
    Q_OBJECT
    QTemporaryDir mSettings;
    // Holds the paper picture, saved artworks and hand-made zips for all slots; it is removed
    // together with the test object.
    QTemporaryDir mDir;
    // Path of the grey 8x8 paper that initTestCase writes. descriptionAndRoundTrip,
    // manyLayersComposedOnce and damagedFiles select it before saving.
    QString mPaper;

    // A picture of the user's, which no artwork should bring in.
    QString green_picture_file()
    {
        // Writes a green PNG and returns its path even when the write failed. The SVG cases name
        // this path, so green reaching a layer or the paper would mean the file was read.
        const QString path = mDir.filePath("secret.png");
        QFile f(path);
        if (f.open(QIODevice::WriteOnly))
            f.write(png(QColor(0, 255, 0)));
        return path;
    }

private slots:
    void initTestCase()
    {
        // Private settings under mSettings must be in place before any slot stores a paper or
        // reads the selected one.
        QVERIFY(use_private_settings(mSettings.path()));
        // The space in this name carries into the expected description as name='grain paper', that
        // is, the file's base name without its suffix.
        mPaper = mDir.filePath("grain paper.png");
        QFile f(mPaper);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(png(QColor(200, 200, 200), 8, 8));
    }

    void descriptionAndRoundTrip()
    {
        // Three layers: wet a at position 0, a bitmap at 1 and wet c at 2. Only the wet layers are
        // written, each under its stack position, so the entries are layer0 and layer2 and no
        // layer1.png exists.
        FluidHost host(kW, kH);
        host.fluid->mParams.mPaperFilename = mPaper.toStdString();
        LayerFluid* a = host.AddWetLayer();
        // The expected description carries this name escaped twice, as a&amp;&amp;lt;b, and Load
        // still turns it back into a&<b.
        a->SetName("a&<b");
        a->SetOpacity(0.5f);
        a->GetImage()->Clear(ColorAucPremultiplied(255, 0, 0, 255));
        // Single marked values (index 5 and 7 here, index 3 on c) show that each plane comes back
        // to the same layer at the same index.
        a->GetWetAlpha()[5] = 1234.5f;
        a->GetFlow()[7] = 77;
        host.artwork.layers->AddNewLayerBitmap(ColorAuc(0, 0, 255, 255));
        LayerFluid* c = host.AddWetLayer();
        c->GetImage()->Clear(ColorAucPremultiplied(0, 0, 255, 255));
        c->GetFlow()[3] = 9;
        const QString path = mDir.filePath("a.mrv");
        FileFormatOsmel format(&host.artwork.painter, host.fluid.get());
        QCOMPARE(format.GetExtension(), QString("mrv"));
        QImage scratch(kW, kH, QImage::Format_ARGB32);
        format.Save(path, scratch);
        // Units, safe margin, paper colour as #AARRGGBB and texture strength (six significant
        // digits) are taken from the host, so the expected text follows the defaults instead of
        // fixing them.
        const QString expected =
            "<?xml version='1.0' encoding='UTF-8'?>\n"
            "<osmel_artwork version='200'>\n"
            "\t<canvas width='16' height='12' units='" + QString::number(host.artwork.canvas.GetUnits()) +
            "' safe_boundary='" + QString::number(host.artwork.canvas.GetSafeMargin()) + "'/>\n"
            "\t<paper name='grain paper' bg_color='" + to_qcolor(host.fluid->mParams.mPaperColor).name(QColor::HexArgb) +
            "' visibility='1' texture_strength='" + QString::number(double(host.fluid->mParams.renderPaperMultiplier), 'g', 6) +
            "'/>\n"
            "\t<layers>\n"
            "\t\t<layer osmel_version='200' type='FLUID' width='16' height='12' opacity='0.5' visibility='1' "
            "blending_mode='NORMAL' filename='layer0.png' name='a&amp;&amp;lt;b'/>\n"
            "\t\t<layer osmel_version='200' type='FLUID' width='16' height='12' opacity='1' visibility='1' "
            "blending_mode='NORMAL' filename='layer2.png' name='" + QString::fromStdString(c->GetName()) + "'/>\n"
            "\t</layers>\n"
            "</osmel_artwork>\n";
        // Compared to the character, tabs and attribute order included.
        QCOMPARE(QString::fromUtf8(entry(path, "artwork.xml")), expected);
        for (QString const name : {"layer0.png", "layer0_mida.dat", "layer0_flow.dat", "layer2.png", "layer2_mida.dat",
                                    "layer2_flow.dat", "canvas.png", "paper.png"})
            QVERIFY2(!entry(path, name).isEmpty(), qPrintable(name));
        QVERIFY(entry(path, "layer1.png").isEmpty());

        // Load into an empty artwork: pictures and planes land on the layer whose line names them.
        FluidHost back(kW, kH);
        FileFormatOsmel reader(&back.artwork.painter, back.fluid.get());
        // The fresh host has no layers, so the loaded stack holds exactly the two wet layers.
        QVERIFY(reader.Load(path));
        QCOMPARE(back.artwork.layers->GetLayerCount(), 2);
        QCOMPARE(wet(back, 0)->GetName(), std::string("a&<b"));
        QCOMPARE(wet(back, 0)->GetOpacity(), 0.5f);
        QCOMPARE(int(wet(back, 0)->GetImage()->GetColor(1, 1).r), 255);
        QCOMPARE(wet(back, 0)->GetWetAlpha()[5], 1234.5f);
        QCOMPARE(wet(back, 0)->GetFlow()[7], 77);
        QCOMPARE(int(wet(back, 1)->GetImage()->GetColor(1, 1).b), 255);
        QCOMPARE(wet(back, 1)->GetFlow()[3], 9);
        // The paper was stored in Papers and selected.
        const QString paper = paper_of(back);
        // Loading copies paper.png into the Papers folder of the data location and selects that
        // copy, not the grain paper path.
        QVERIFY2(paper.startsWith(data_location() + "/Papers/"), qPrintable(paper));

        // Save again: the same description apart from the stored paper's name, the same planes.
        const QString again = mDir.filePath("b.mrv");
        // After loading, c sits at position 1, so this save writes it as layer1. The comparisons
        // map each new name back to layer2 of the first file.
        reader.Save(again, scratch);
        for (QString const name : {"layer0_mida.dat", "layer0_flow.dat", "layer1_flow.dat", "layer0.png"})
            QCOMPARE(entry(again, name), entry(path, QString(name).replace("layer1", "layer2")));
        QCOMPARE(entry(again, "paper.png"), entry(path, "paper.png"));

        // The same paper loaded twice is stored once.
        const int stored = QDir(data_location() + "/Papers").entryList(QDir::Files).size();
        // Papers are counted before a third load of the same file, which must select the same
        // stored copy and add no file.
        FluidHost third(kW, kH);
        FileFormatOsmel(&third.artwork.painter, third.fluid.get()).Load(path);
        QCOMPARE(paper_of(third), paper);
        QCOMPARE(QDir(data_location() + "/Papers").entryList(QDir::Files).size(), stored);
    }

    void loadCases_data()
    {
        // One row per hand-made zip: its description, the entries to add, what Load gives (see
        // result), the start of the thrown message and the layers expected afterwards.
        QTest::addColumn<QString>("description");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<int>("result"); // 1 loads, 0 false, -1 throws
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("layers");
        // Entry names double as recipes in loadCases. A plain name gets a green PNG and
        // "-paper.png" drops the default paper entry. "empty:" gives an empty entry, "short:" the
        // first 30 bytes of a full float plane, "count:" a plane declaring 10 values, and a .bin
        // name the bytes "data".
        const QStringList basic{"layer0.png"};
        // The type attribute matches in any case. This line has no width or height and still
        // loads.
        QTest::newRow("type in other case") << xml("<layer type='Fluid' filename='layer0.png'/>") << basic << 1 << "" << 1;
        // A BITMAP line makes no layer, and the FLUID line after it still reads layer0.png.
        QTest::newRow("bitmap line skipped") << xml("<layer type='BITMAP'/>" + fluid_line(0)) << basic << 1 << "" << 1;
        // A width of 0, or 17 against the canvas's 16, throws before any layer is made.
        QTest::newRow("width 0") << xml("<layer type='fluid' width='0'/>") << basic << -1 << "Invalid layer dimensions" << 0;
        QTest::newRow("other width") << xml("<layer type='fluid' width='17'/>") << basic << -1
                                     << "Invalid layer dimensions" << 0;
        // Without a paper element, or without paper.png, Load returns false, but the layer and its
        // picture are still loaded.
        QTest::newRow("no paper element") << xml(fluid_line(0), false) << basic << 0 << "" << 1;
        QTest::newRow("no paper.png") << xml(fluid_line(0)) << QStringList{"layer0.png", "-paper.png"} << 0 << "" << 1;
        // An unknown entry with content makes Load return false; the same entry left empty is
        // passed over.
        QTest::newRow("entry with content, other suffix") << xml(fluid_line(0))
                                                          << QStringList{"layer0.png", "layer0_extra.bin"} << 0 << "" << 1;
        QTest::newRow("empty entry, other suffix") << xml(fluid_line(0))
                                                   << QStringList{"layer0.png", "empty:layer0_extra.bin"} << 1 << "" << 1;
        // A picture that no line names is not read.
        QTest::newRow("layer7 ignored") << xml(fluid_line(0)) << QStringList{"layer0.png", "layer7.png"} << 1 << "" << 1;
        // Both plane failures throw after the layer is made, so one layer remains. A cut-off plane
        // fails as an invalid read, and one declaring 10 values instead of 192 fails as
        // incomplete.
        QTest::newRow("short wet alpha") << xml(fluid_line(0)) << QStringList{"layer0.png", "short:layer0_mida.dat"} << -1
                                         << "Unable to load the data layer.\n\nInvalid read." << 1;
        QTest::newRow("wet alpha count differs") << xml(fluid_line(0)) << QStringList{"layer0.png", "count:layer0_mida.dat"}
                                                 << -1 << "Unable to load the data layer.\n\nIncomplete data read." << 1;
        // 4294967296 is 2^32, one past the 32-bit unsigned range. The entry loads without error,
        // and layer0 keeps its own picture.
        QTest::newRow("overflowing number") << xml(fluid_line(0))
                                            << QStringList{"layer0.png", "layer4294967296.png"} << 1 << "" << 1;
        // An entry inside a folder is not taken for the top-level layer0.png.
        QTest::newRow("entry in a folder") << xml(fluid_line(0)) << QStringList{"layer0.png", "x/layer0.png"} << 1 << ""
                                           << 1;
        // Text that does not parse as XML gives false and no layer.
        QTest::newRow("not xml") << QString("<osmel") << basic << 0 << "" << 0;
    }

    void loadCases()
    {
        QFETCH(QString, description);
        QFETCH(QStringList, names);
        QFETCH(int, result);
        QFETCH(QString, message);
        QFETCH(int, layers);
        // artwork.xml goes first, and every other entry follows in the row's order.
        ZipEntries entries{{"artwork.xml", description.toUtf8()}};
        bool paper = true;
        for (QString n : names) {
            if (n == "-paper.png") {
                paper = false;
                continue;
            }
            QByteArray bytes = png(QColor(0, 255, 0));
            if (n.startsWith("empty:"))
                bytes.clear();
            else if (n.startsWith("short:"))
                bytes = plane<float>(1.0f).left(30);
            else if (n.startsWith("count:"))
                bytes = plane<float>(1.0f, 10);
            else if (n.endsWith(".bin"))
                bytes = "data";
            // indexOf gives -1 when there is no colon, so mid(0) keeps the whole name, while
            // "short:layer0_mida.dat" becomes layer0_mida.dat.
            n = n.mid(n.indexOf(':') + 1);
            entries.push_back({n, bytes});
        }
        // The default paper is a 4 by 4 dark PNG.
        if (paper)
            entries.push_back({"paper.png", png(QColor(9, 9, 9), 4, 4)});
        const QString path = mDir.filePath("case.mrv");
        QVERIFY(WriteZip(path, entries));
        FluidHost host(kW, kH);
        FileFormatOsmel reader(&host.artwork.painter, host.fluid.get());
        int got = 0;
        QString thrown;
        try {
            // Maps the outcome to the row's result: 1 for true, 0 for false and -1 for a
            // runtime_error, whose text is kept for the message check.
            got = reader.Load(path) ? 1 : 0;
        } catch (std::runtime_error const& e) {
            got = -1;
            thrown = QString::fromUtf8(e.what());
        }
        QCOMPARE(got, result);
        QCOMPARE(thrown, message);
        QCOMPARE(host.artwork.layers->GetLayerCount(), layers);
        // On success, layer 0 must hold the green of its layer0.png.
        if (result == 1)
            QCOMPARE(int(wet(host, 0)->GetImage()->GetColor(1, 1).g), 255);
    }

    // Without a stored wet-alpha plane a layer takes it from its picture's alpha, planes of other
    // layers untouched.
    void wetAlphaDerivedWhenMissing()
    {
        const QString path = mDir.filePath("derive.mrv");
        // Both pictures are opaque black, so the layers differ only in whether a wet-alpha plane
        // is stored. Layer 0 derives values above 100, and layer 1 keeps the stored 3.0.
        QVERIFY(WriteZip(path, {{"artwork.xml", xml(fluid_line(0) + fluid_line(1)).toUtf8()},
                                {"layer0.png", png(QColor(0, 0, 0, 255))},
                                {"layer1.png", png(QColor(0, 0, 0, 255))},
                                {"layer1_mida.dat", plane<float>(3.0f)},
                                {"paper.png", png(QColor(1, 1, 1), 4, 4)}}));
        FluidHost host(kW, kH);
        QVERIFY(FileFormatOsmel(&host.artwork.painter, host.fluid.get()).Load(path));
        QVERIFY(wet(host, 0)->GetWetAlpha()[0] > 100.0f);
        QCOMPARE(wet(host, 1)->GetWetAlpha()[0], 3.0f);
    }

    // The stack is composed once after the layers are made: wet layers of every blending mode
    // load to the canvas that composing them gives (opacities reach the layers' images at the
    // manager's next update, so they stay whole here), and thousands of layer lines load with the
    // same one or two compositions, not one a line (bench_artwork_load times such loads).
    void manyLayersComposedOnce()
    {
        FluidHost host(kW, kH);
        host.fluid->mParams.mPaperFilename = mPaper.toStdString();
        // modes counts the ColorMixMode values up to LUMINOSITY. The loop makes 2 * modes layers,
        // each varied by its index through VaryLayer.
        const int modes = int(ColorMixMode::LUMINOSITY) + 1;
        for (int i = 0; i < 2 * modes; ++i) {
            LayerFluid* layer = host.AddWetLayer();
            VaryLayer(layer, i);
        }
        // The file keeps no background colour: the loaded one is transparent.
        host.artwork.layers->SetBackgroundColor(ColorAuc(0, 0, 0, 0));
        // Invalidating everything and then updating composes the whole stack, so composed is a
        // full composition to compare the loaded canvas against.
        host.artwork.layers->InvalidateAll();
        host.artwork.layers->Update(true);
        const QByteArray composed = canvas_bytes(host.artwork);
        const QString path = mDir.filePath("many.mrv");
        QImage scratch(kW, kH, QImage::Format_ARGB32);
        FileFormatOsmel(&host.artwork.painter, host.fluid.get()).Save(path, scratch);
        FluidHost back(kW, kH);
        QVERIFY(FileFormatOsmel(&back.artwork.painter, back.fluid.get()).Load(path));
        QCOMPARE(back.artwork.layers->GetLayerCount(), 2 * modes);
        QVERIFY(Compositions(*back.artwork.layers) <= 2);
        QVERIFY(canvas_bytes(back.artwork) == composed);

        // 3000 lines with no width, height or picture entry; each one still makes a layer.
        const int count = 3000;
        QString lines;
        for (int i = 0; i < count; ++i)
            lines += QString("<layer type='FLUID' filename='layer%1.png'/>").arg(i);
        QVERIFY(WriteZip(path,
                         {{"artwork.xml", xml(lines).toUtf8()}, {"paper.png", png(QColor(1, 1, 1), 4, 4)}}));
        FluidHost many(32, 32);
        // Compositions made while creating the host are counted first, so only those of the load
        // are compared.
        const uint32_t before = Compositions(*many.artwork.layers);
        QVERIFY(FileFormatOsmel(&many.artwork.painter, many.fluid.get()).Load(path));
        QCOMPARE(many.artwork.layers->GetLayerCount(), count);
        QVERIFY(Compositions(*many.artwork.layers) - before <= 2);
    }

    // Files made to hurt are refused with a message in bounded time and memory, and nothing of
    // them reaches the artwork: more wet layers than memory holds and numbers that no float holds
    // before a layer is made; planes holding such numbers or absurd amounts before a value of
    // theirs reaches the layer.
    void madeUpFilesAreRefused_data()
    {
        // One row per refused file: the description, an optional entry name and its bytes, the
        // canvas size of the target artwork, the start of the expected message and the layers left
        // afterwards.
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QByteArray>("bytes"); // of the entry; a plane's last value is the bad one
        QTest::addColumn<QSize>("canvas");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("layers");
        // Four times the layers the memory of this machine allows, at 48 MB a layer.
        const int side = 2048;
        // A wet layer is budgeted at 12 bytes a pixel, so 2048 x 2048 x 12 = 48 MiB. With a budget
        // of 8 GiB, 4 x 8 GiB / 48 MiB truncates to 682, plus 1 gives 683 lines.
        const int count = int(4 * qint64(FileFormat::LayerMemoryBudget()) / (qint64(12) * side * side) + 1);
        QString lines;
        for (int i = 0; i < count; ++i)
            lines += "<layer type='FLUID'/>";
        // Only the start of the message is checked, since the rest depends on the machine's
        // budget.
        QTest::newRow("many wet layers") << xml(lines) << QString() << QByteArray() << QSize(side, side)
                                         << QString("The artwork's %1 layers need ").arg(count) << 0;
        // The slot checks that this row makes no layer and leaves the texture strength as it was.
        QTest::newRow("opacity not a number")
            << xml(fluid_line(0, "opacity='nan'")) << QString() << QByteArray() << QSize(kW, kH)
            << "Invalid number 'nan' in attribute 'opacity' of <layer>." << 0;
        // 1e39 exceeds the largest float, about 3.4e38.
        QTest::newRow("texture strength beyond the float range")
            << xml(fluid_line(0)).replace("texture_strength='0.5'", "texture_strength='1e39'") << QString()
            << QByteArray() << QSize(kW, kH)
            << "Invalid number '1e39' in attribute 'texture_strength' of <paper>." << 0;
        // A full plane of 192 valid 5.0 values. with_last replaces only the last one, so every
        // value before the bad one is valid, and the slot can check that none of them reached the
        // layer.
        std::vector<double> good(size_t(kW * kH), 5.0);
        auto with_last = [good](double v) {
            std::vector<double> values = good;
            values.back() = v;
            return stored_plane(values);
        };
        QString const failed = "Unable to load the data layer.\n\n";
        QString const mida = "layer0_mida.dat";
        // NaN, negative infinity and 1e300 all fail as invalid numbers, with the layer already
        // made.
        QTest::newRow("wet alpha not a number") << xml(fluid_line(0)) << mida << with_last(std::nan(""))
                                                << QSize(kW, kH) << failed + "Invalid number." << 1;
        QTest::newRow("wet alpha at infinity") << xml(fluid_line(0)) << mida << with_last(-HUGE_VAL)
                                               << QSize(kW, kH) << failed + "Invalid number." << 1;
        QTest::newRow("wet alpha beyond the float range") << xml(fluid_line(0)) << mida << with_last(1e300)
                                                          << QSize(kW, kH) << failed + "Invalid number." << 1;
        // 1e30 and -1e30 fit in a float but are refused as wet alpha values.
        QTest::newRow("wet alpha of 1e30") << xml(fluid_line(0)) << mida << with_last(1e30) << QSize(kW, kH)
                                           << failed + "Invalid wet alpha." << 1;
        QTest::newRow("wet alpha of -1e30") << xml(fluid_line(0)) << mida << with_last(-1e30) << QSize(kW, kH)
                                            << failed + "Invalid wet alpha." << 1;
        // Decoded by content, it would bring another file of the user's into the layer.
        QTest::newRow("SVG layer picture")
            << xml(fluid_line(0)) << "layer0.png" << svg_naming(green_picture_file()) << QSize(kW, kH)
            << "File 'layer0.png' is not a PNG picture." << 1;
    }
    void madeUpFilesAreRefused()
    {
        QFETCH(QString, description);
        QFETCH(QString, entry);
        QFETCH(QByteArray, bytes);
        QFETCH(QSize, canvas);
        QFETCH(QString, message);
        // artwork.xml comes first, then the row's entry if there is one, then a 4x4 paper.
        ZipEntries entries{{"artwork.xml", description.toUtf8()}};
        if (!entry.isEmpty())
            entries.push_back({entry, bytes});
        entries.push_back({"paper.png", png(QColor(9, 9, 9), 4, 4)});
        const QString path = mDir.filePath("made-up.mrv");
        QVERIFY(WriteZip(path, entries));
        // A bare LayerManagerArtwork and Fluid of the row's canvas size, so 2048 x 2048 for the
        // many-layers row.
        LayerManagerArtwork art(canvas.width(), canvas.height());
        Fluid fluid;
        // Texture strength before the load, compared after any refusal that made no layer.
        const float strength =
            fluid.mParams.GetParameters().GetFloat(FluidParameterIds::renderPaperMultiplier)->GetValue();
        QString outcome;
        // Peak resident size before and after the load gives the memory the load took, which must
        // stay under 128 << 20 bytes, that is 128 MiB.
        const qint64 before = PeakResidentBytes();
        {
            // The watchdog limits the load to 120 seconds.
            Watchdog watchdog("loading a made-up file", 120);
            try {
                outcome = FileFormatOsmel(&art.painter, &fluid).Load(path) ? "" : "false";
            } catch (std::runtime_error const& e) {
                outcome = QString::fromUtf8(e.what());
            }
        }
        const qint64 grown = PeakResidentBytes() - before;
        QVERIFY2(outcome.startsWith(message), qPrintable(outcome));
        QVERIFY2(grown < (qint64(128) << 20), qPrintable(QString("%1 MB more").arg(grown >> 20)));
        QTEST(art.layers->GetLayerCount(), "layers");
        // Refused before a layer was made: the paper settings are as they were too.
        if (art.layers->GetLayerCount() == 0)
            QCOMPARE(
                fluid.mParams.GetParameters().GetFloat(FluidParameterIds::renderPaperMultiplier)->GetValue(),
                strength);
        // Nothing of a refused plane or picture reached the layer.
        for (int p = 0; p < art.layers->GetLayerCount(); ++p) {
            auto* layer = dynamic_cast<LayerFluid*>(art.layers->GetLayerAt(p));
            QVERIFY(layer);
            for (int i = 0; i < canvas.width() * canvas.height(); ++i) {
                // Offset 4 * i + 3 is the fourth byte of pixel i, read here as its alpha. With
                // zero wet alpha and flow, this shows that nothing of the refused plane or picture
                // arrived.
                QCOMPARE(int(layer->GetImage()->GetPixels()[4 * i + 3]), 0);
                QCOMPARE(layer->GetWetAlpha()[i], 0.0f);
                QCOMPARE(layer->GetFlow()[i], 0);
            }
        }
    }

    // A paper that is no PNG is neither kept nor selected, and the user is told: an SVG names
    // other pictures on the disk, which a decoder chosen by the content would read in its place.
    void paperThatIsNoPngIsRefused()
    {
        const QString path = mDir.filePath("svg-paper.mrv");
        QVERIFY(WriteZip(path, {{"artwork.xml", xml(fluid_line(0)).toUtf8()},
                                {"paper.png", svg_naming(green_picture_file())}}));
        FluidHost host(kW, kH);
        // The paper and the Papers listing are taken before the load and compared after it.
        const QString paper = paper_of(host);
        const QStringList stored = QDir(data_location() + "/Papers").entryList(QDir::Files);
        // Made after those readings, so only warnings from Load are recorded; it stops being the
        // reporter at the end of the slot.
        WarningRecorder recorder;
        // The layer loads and Load returns true; the refused paper is reported only as a warning.
        QVERIFY(FileFormatOsmel(&host.artwork.painter, host.fluid.get()).Load(path));
        QCOMPARE(paper_of(host), paper);
        QCOMPARE(QDir(data_location() + "/Papers").entryList(QDir::Files), stored);
        QCOMPARE(recorder.warnings,
                 QStringList{
                     "The artwork's paper is not a picture that can be used; the paper was left as it was."});
    }

    // Damaged files fail cleanly: false or a runtime error, never a crash.
    void damagedFiles()
    {
        FluidHost host(kW, kH);
        host.fluid->mParams.mPaperFilename = mPaper.toStdString();
        host.AddWetLayer()->GetImage()->Clear(ColorAucPremultiplied(10, 20, 30, 255));
        // A good file saved from a one-layer host is the base for every damaged copy.
        const QString path = mDir.filePath("good.mrv");
        QImage scratch(kW, kH, QImage::Format_ARGB32);
        FileFormatOsmel(&host.artwork.painter, host.fluid.get()).Save(path, scratch);
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray good = f.readAll();
        f.close();
        const QString bad = mDir.filePath("bad.mrv");
        // Each damaged copy loads into a fresh host. Runtime errors are swallowed, so the slot
        // fails only if a load ends the process or throws something else.
        auto attempt = [&](QByteArray const& bytes) {
            QFile out(bad);
            QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
            out.write(bytes);
            out.close();
            FluidHost h(kW, kH);
            try {
                FileFormatOsmel(&h.artwork.painter, h.fluid.get()).Load(bad);
            } catch (std::runtime_error const&) {
            }
        };
        // Truncations: empty, 10 bytes, a third, a half, and all but the last 30 bytes.
        for (int cut : {0, 10, good.size() / 3, good.size() / 2, good.size() - 30})
            attempt(good.left(cut));
        // Every 97th byte from the 30th is XORed with 0x5a, one byte per copy.
        for (int i = 30; i < good.size(); i += 97) {
            QByteArray flipped = good;
            flipped[i] = char(flipped[i] ^ 0x5a);
            attempt(flipped);
        }
        // An oversized plane entry is refused from its declared size.
        QVERIFY(WriteZipWithZeros(bad, {{"artwork.xml", xml(fluid_line(0)).toUtf8()}}, "layer0_flow.dat", 8000));
        FluidHost h(kW, kH);
        FileFormatOsmel reader(&h.artwork.painter, h.fluid.get());
        // The description step and the plane step are tried separately. The description step
        // returns false because the paper is absent.
        QVERIFY(!reader.LoadXml(bad)); // no paper entry, but the layer is made
        // The plane step throws, going by the entry's declared size.
        QVERIFY_EXCEPTION_THROWN(reader.LoadLayerData(bad), std::runtime_error);
    }

    // A paper name from a file never leaves the Papers folder; bytes that are no picture are not kept.
    void paperNameIsSafe()
    {
        FluidHost host(kW, kH);
        FileFormatOsmel format(&host.artwork.painter, host.fluid.get());
        // A name with parent steps is stored as a file directly inside Papers and selected. No
        // file named after it appears above the data location.
        QVERIFY(format.SavePaper(png(QColor(1, 2, 3), 5, 5), "../../escape"));
        const QString stored = paper_of(host);
        QCOMPARE(QFileInfo(stored).absolutePath(), QFileInfo(data_location() + "/Papers").absoluteFilePath());
        QVERIFY(!QFileInfo::exists(data_location() + "/../escape 1.png"));
        // Bytes that are not a picture give false, and the selection stays the copy stored before.
        QVERIFY(!format.SavePaper("not a picture", "x"));
        QCOMPARE(paper_of(host), stored);
    }

    void refusesWithoutFront()
    {
        FluidHost host(kW, kH);
        host.AddWetLayer();
        // Without a Fluid, Save throws before creating the file, and Load returns false.
        FileFormatOsmel format(&host.artwork.painter, nullptr);
        QImage scratch(kW, kH, QImage::Format_ARGB32);
        QVERIFY_EXCEPTION_THROWN(format.Save(mDir.filePath("none.mrv"), scratch), std::runtime_error);
        QVERIFY(!QFile::exists(mDir.filePath("none.mrv")));
        // a.mrv may exist from descriptionAndRoundTrip; either way Load returns false.
        QVERIFY(!format.Load(mDir.filePath("a.mrv")));
    }

    // A save that fails (the paper file is gone) keeps the file that was there.
    void failedSaveKeepsOldFile()
    {
        FluidHost host(kW, kH);
        host.AddWetLayer();
        const QString path = mDir.filePath("keep.mrv");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("old");
        f.close();
        // The paper named here does not exist, so Save throws, and the earlier bytes "old" must
        // remain.
        host.fluid->mParams.mPaperFilename = mDir.filePath("missing.png").toStdString();
        QImage scratch(kW, kH, QImage::Format_ARGB32);
        QVERIFY_EXCEPTION_THROWN(FileFormatOsmel(&host.artwork.painter, host.fluid.get()).Save(path, scratch),
                                 std::runtime_error);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("old"));
    }
};

QTEST_GUILESS_MAIN(TestFileFormatOsmel)
#include "test_file_format_osmel.moc"
