/*
 * Checks that FileFormatKestra writes an artwork as a zip container and reads it back, using a
 * FakePainter that an Artwork fixture wires to a canvas, palette, one-frame image and
 * LayerManager. Each test builds files either through Save or by hand with WriteZip and a text
 * description, then loads through LoadOutcome and compares layers, canvas, stored settings and the
 * Animation singleton. The free helpers list zip entries, zero zip timestamps, make PNGs and patch
 * their chunks. Settings and the Animation singleton are shared by every test, so init() resets
 * them before each one, and initTestCase() must run first to set up the temporary folder the paths
 * are built in.
 */
#include "common/painter/animation/animation.h"
#include "common/painter/app/app_info.h"
#include "common/painter/base/parameter_coord2.h"
#include "common/painter/base/parameter_enum.h"
#include "common/painter/base/parameter_float.h"
#include "common/painter/base/parameter_int.h"
#include "common/painter/image/image.h"
#include "common/painter/image/image_one_frame_float.h"
#include "common/painter/image/palette.h"
#include "common/painter/layers/layer_bitmap.h"
#include "common/painter/layers/layer_manager.h"
#include "common/painter/view/canvas.h"
#include "halvane/files/file_format_kestra.h"
#include "halvane/lightfield/editor/kestra_field_editor.h"
#include "halvane/lightfield/kestra_fields.h"
#include "halvane/lightfield/layer_kestra.h"
#include "support/bounded_run.h"
#include "support/fake_painter.h"
#include "support/file_bytes.h"
#include "support/layer_manager_artwork.h"
#include "support/patterned_image.h"
#include "support/private_settings.h"
#include "support/zip_files.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>
#include <algorithm>
#include <map>
#include <memory>
#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipfileinfo.h>
#include <quazip/quazipnewinfo.h>
#include <stdexcept>

namespace
{

// Every fixture and hand-made description uses this 24 x 16 canvas, so an RGBA image of it holds
// 24 * 16 * 4 = 1536 bytes.
constexpr int W = 24;
constexpr int H = 16;
using Ids = KestraFieldsParameterIds;

// A painter with the parts the file format reaches: canvas, layers, palette, one-frame image.
struct Artwork
{
    FakePainter painter;
    Canvas canvas;
    // Declared before oneFrame, which is given its address, so the palette is built first.
    Palette palette;
    ImageOneFrameFloat oneFrame;
    // Declared after everything the painter points at, so members being destroyed in reverse order
    // means the manager goes before the canvas, palette and image it reaches.
    std::unique_ptr<LayerManager> layers;
    // Image passed to Save on each call; its size follows the canvas.
    QImage scratch;

    explicit Artwork(QSize size = QSize(W, H))
        : canvas(float(size.width()), float(size.height()), "")
        , oneFrame(size.width(), size.height(), &palette)
        , scratch(size, QImage::Format_ARGB32)
    {
        // The painter is pointed at the canvas, palette and image before the manager is made, so
        // anything the manager reads from the painter while being built is already in place.
        painter.mpCanvas = &canvas;
        painter.mpPalette = &palette;
        painter.mpImageOneFrame = &oneFrame;
        // The manager is then registered back in the painter, which the format reaches it through.
        layers = std::make_unique<LayerManager>(&painter);
        painter.mpLayerManager = layers.get();
    }
    // A new format object is made on each call, bound to this painter, so tests keep no format
    // state between Save and Load.
    FileFormatKestra Format() { return FileFormatKestra(&painter); }
    void Save(QString const& path) { Format().Save(path, &scratch); }
    // The composed canvas as bytes.
    QByteArray Composed()
    {
        // Invalidating every layer and updating with true makes the canvas a fresh composition of
        // the current stack, not a cached one, so two artworks can be compared byte for byte.
        layers->InvalidateAll();
        layers->Update(true);
        Image const* image = canvas.GetImage();
        return QByteArray(reinterpret_cast<char const*>(image->GetPixels()),
                          image->GetWidth() * image->GetHeight() * 4);
    }
};

// Every entry of a zip, in order, with its bytes.
std::vector<std::pair<QString, QByteArray>> Entries(QString const& path)
{
    // Stays empty when the file does not open as a zip; otherwise the entries come in the zip's
    // directory order, which the tests compare as the written order.
    std::vector<std::pair<QString, QByteArray>> out;
    QuaZip zip(path);
    if (!zip.open(QuaZip::mdUnzip))
        return out;
    for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile()) {
        QuaZipFile f(&zip);
        f.open(QIODevice::ReadOnly);
        out.push_back({zip.getCurrentFileName(), f.readAll()});
    }
    return out;
}

// The bytes of a zip file with the entries' modification times zeroed, in the local headers and
// in the central directory; false when the directory cannot be walked.
bool WithoutTimes(QByteArray& zip)
{
    // Zip header fields are little-endian; u32 widens to qint64 so offsets read from a damaged
    // file cannot turn negative.
    auto u16 = [&zip](int at) { return int(qFromLittleEndian<quint16>(zip.constData() + at)); };
    auto u32 = [&zip](int at) { return qint64(qFromLittleEndian<quint32>(zip.constData() + at)); };
    // The end-of-central-directory record is searched from the end, and its fixed 22 bytes must
    // lie inside the data before any of its fields are read.
    int const end = zip.lastIndexOf(QByteArray::fromHex("504b0506"));
    if (end < 0 || end + 22 > zip.size())
        return false;
    // Offset 10 of that record holds the entry count and offset 16 the start of the central
    // directory.
    int const count = u16(end + 10);
    qint64 at = u32(end + 16);
    for (int i = 0; i < count; ++i) {
        // Each central header must fit before the end record and begin with its signature;
        // anything else means the directory cannot be walked and false is returned.
        if (at + 46 > end || u32(int(at)) != 0x02014b50)
            return false;
        // Offset 42 of a central header points at the entry's local header, which is checked the
        // same way against its 30 fixed bytes.
        qint64 const local = u32(int(at) + 42);
        if (local + 30 > zip.size() || u32(int(local)) != 0x04034b50)
            return false;
        // Four bytes hold time and date: at offset 12 in the central header and offset 10 in the
        // local header, so both copies get zeroed.
        zip.replace(int(at) + 12, 4, QByteArray(4, 0));
        zip.replace(int(local) + 10, 4, QByteArray(4, 0));
        // The next central header follows the 46 fixed bytes plus the name, extra field and
        // comment, whose lengths sit at offsets 28, 30 and 32.
        at += 46 + u16(int(at) + 28) + u16(int(at) + 30) + u16(int(at) + 32);
    }
    return true;
}

// Only the entry names, in the order Entries reads them.
QStringList Names(QString const& path)
{
    QStringList names;
    for (auto const& e : Entries(path))
        names << e.first;
    return names;
}

// Returns whatever ReadZipEntry leaves in data; its result is not checked, so tests rely on the
// comparisons that follow.
QByteArray Entry(QString const& path, QString const& name)
{
    QByteArray data;
    FileFormat::ReadZipEntry(path, name, data);
    return data;
}

// A canvas-sized PNG of one colour, encoded in memory through a QBuffer.
QByteArray Png(QColor color)
{
    QImage image(W, H, QImage::Format_ARGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer b(&bytes);
    b.open(QIODevice::WriteOnly);
    image.save(&b, "PNG");
    return bytes;
}

// A red PNG of any size carrying a resolution in dots per metre, for the resolution and clipping
// rows.
QByteArray Png(int width, int height, int dotsPerMetre)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(Qt::red);
    image.setDotsPerMeterX(dotsPerMetre);
    image.setDotsPerMeterY(dotsPerMetre);
    QByteArray bytes;
    QBuffer b(&bytes);
    b.open(QIODevice::WriteOnly);
    image.save(&b, "PNG");
    return bytes;
}

// The same red picture in any format QImage writes, for rows that hand the loader a non-PNG.
QByteArray Picture(int width, int height, char const* format)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer b(&bytes);
    b.open(QIODevice::WriteOnly);
    image.save(&b, format);
    return bytes;
}

// Bitwise, reflected CRC-32 with polynomial 0xEDB88320, starting from all ones and inverted at the
// end: the checksum PNG chunks carry, over chunk type and data.
quint32 Crc32(QByteArray const& bytes)
{
    quint32 crc = 0xFFFFFFFFu;
    for (char ch : bytes) {
        crc ^= uchar(ch);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// The PNG with the data of one chunk replaced, its checksum made to match.
QByteArray WithChunk(QByteArray png, QByteArray const& type, QByteArray const& data)
{
    // Finds the first place the chunk type appears; the four bytes before it are the chunk's
    // big-endian data length.
    int const at = png.indexOf(type) - 4;
    int const length = int(qFromBigEndian<quint32>(png.constData() + at));
    // The checksum covers type and data, not the length.
    QByteArray chunk = type + data;
    QByteArray tail(4, 0);
    qToBigEndian<quint32>(Crc32(chunk), tail.data());
    QByteArray head(4, 0);
    qToBigEndian<quint32>(quint32(data.size()), head.data());
    // The old chunk spans length (4) + type (4) + data (length) + checksum (4), that is 12 +
    // length bytes, and is replaced by the new length, type, data and checksum.
    return png.replace(at, 12 + length, head + chunk + tail);
}

// Each word becomes four big-endian bytes, followed by rest; used to build IHDR and pHYs chunk
// data.
QByteArray BigEndian(std::initializer_list<quint32> words, QByteArray const& rest = QByteArray())
{
    QByteArray out;
    for (quint32 w : words) {
        QByteArray b(4, 0);
        qToBigEndian<quint32>(w, b.data());
        out += b;
    }
    return out + rest;
}

// The message of what Load throws; "false" when it returns false, "" when it succeeds.
QString LoadOutcome(Artwork& a, QString const& path)
{
    // Maps the three endings of Load onto one string so data rows can name the outcome they
    // expect: empty on success, "false" on a false return, else the exception's text.
    try {
        return a.Format().Load(path) ? QString() : QStringLiteral("false");
    } catch (std::exception const& e) {
        return QString::fromUtf8(e.what());
    }
}

// Fills the layer's image with the pattern PaintPattern makes from seed, so layers painted with
// different seeds can be told apart.
void Paint(LayerBitmap* layer, int seed)
{
    PaintPattern(layer->GetImage(), seed);
}

// A minimal description at the W x H canvas; layers goes inside <layers> and extra after it.
QString Description(QString const& layers, QString const& extra = "")
{
    // Both strings are filled by one arg call, in one pass, so a percent sign followed by a digit
    // inside the layer text is not taken as a placeholder.
    return QString("<?xml version='1.0' encoding='UTF-8'?>\n<kestra_artwork version='200'>\n"
                   "\t<canvas width='%1' height='%2' units='0' sampling='1'/>\n\t<layers>\n%3\t</layers>\n%4"
                   "</kestra_artwork>\n")
        .arg(W)
        .arg(H)
        .arg(layers, extra);
}

// The children a light-field layer element is given in hand-made files: empty fields and paint
// parameters with a gradient palette; the "no paint_params" row shows the second is required.
QString const kKestraChildren =
    "<fields/><paint_params><palette type='gradient'><gradient/></palette></paint_params>";

} // namespace

class TestFileFormatKestra : public QObject
{
    Q_OBJECT
private slots:
    // canonicalFilePath resolves links in the temporary path, so the folder that render paths are
    // compared with has one spelling.
    void initTestCase()
    {
        QVERIFY(mDir.isValid());
        QVERIFY(use_private_settings(mDir.filePath("settings")));
        mFolder = QFileInfo(mDir.path()).canonicalFilePath();
    }
    void init()
    {
        // Settings and the Animation singleton outlive each test, so both are reset to known
        // values here; later tests compare against these exact numbers, such as a tension of 0.45.
        Settings().clear();
        Animation* a = Animation::Instance();
        a->Clear();
        a->mTotalMin = 1;
        a->mTotalMax = 200;
        a->mMin = 1;
        a->mMax = 100;
        a->mTension = 0.45f;
    }

    // Bitmap, light field, bitmap: three pictures in order, the canvas last.
    void WritesTheEntriesInOrder()
    {
        // Three layers of different types show that each gets its own picture named by position,
        // with the composed canvas written after the layers.
        Artwork a;
        BuildThreeLayers(a);
        QString const path = mFolder + "/order.hlv";
        a.Save(path);
        QCOMPARE(Names(path),
                 (QStringList{"artwork.xml", "layer0.png", "layer1.png", "layer2.png", "canvas.png"}));
        QuaZip zip(path);
        QVERIFY(zip.open(QuaZip::mdUnzip));
        // The zip comment carries the application title.
        QCOMPARE(zip.getComment(), "Created in " + app_title());
        // 72 dpi is stored as 2834 dots per metre.
        QImage picture;
        QVERIFY(picture.loadFromData(Entry(path, "layer0.png")));
        QCOMPARE(picture.dotsPerMeterX(), 2834);
        QCOMPARE(picture.dotsPerMeterY(), 2834);
        QVERIFY(picture.loadFromData(Entry(path, "canvas.png")));
        QCOMPARE(picture.dotsPerMeterX(), 2834);
    }

    // A layer the description has no element for gets no picture either, so the pictures keep
    // the positions their layers take when the file is loaded.
    void LayersWithoutAnElementGetNoPicture()
    {
        // The editable layer in the middle is not written to the description, so only the two
        // bitmaps get pictures, numbered 0 and 1 rather than 0 and 2.
        Artwork a;
        Paint(static_cast<LayerBitmap*>(a.layers->AddNewLayerBitmap(ColorAuc(0, 0, 0, 0))), 1);
        QVERIFY(a.layers->AddNewLayerEditable());
        auto* top = static_cast<LayerBitmap*>(a.layers->AddNewLayerBitmap(ColorAuc(0, 0, 0, 0)));
        Paint(top, 5);
        QString const path = mFolder + "/skipped.hlv";
        a.Save(path);
        QCOMPARE(Names(path), (QStringList{"artwork.xml", "layer0.png", "layer1.png", "canvas.png"}));
        // The top bitmap's element points at layer1.png, matching its position among written
        // layers.
        QVERIFY(QString::fromUtf8(Entry(path, "artwork.xml")).contains("filename='layer1.png'"));
        Artwork b;
        QCOMPARE(LoadOutcome(b, path), QString());
        // On load only the two bitmaps come back, and the top one at position 1 must hold exactly
        // the pixels painted with seed 5.
        QCOMPARE(b.layers->GetLayerCount(), 2);
        Image const* loaded = static_cast<LayerBitmap*>(b.layers->GetLayerAt(1))->GetImage();
        QVERIFY(std::equal(top->GetImage()->GetPixels(), top->GetImage()->GetPixels() + W * H * 4,
                           loaded->GetPixels()));
    }

    void WritesTheDescriptionText()
    {
        // Compares the whole description text, so any change to attribute order, number format or
        // escaping shows up here.
        Artwork a;
        Layer* bitmap = a.layers->AddNewLayerBitmap(ColorAuc(0, 0, 0, 0));
        // Quotes and brackets in a name are written as entities and then every ampersand is
        // escaped again, as the expected text below shows: & becomes &amp; and " becomes
        // &amp;quot;.
        bitmap->SetName("Tom & \"J\" <x>");
        // A tiny opacity checks the number format: 0.000012 is expected as 1.2e-05.
        bitmap->SetOpacity(0.000012f);
        Layer* kestra = a.layers->AddNewLayerKestra();
        kestra->SetName("light");
        kestra->SetVisible(false);
        // A light-field layer gets no width, height or filename, but does carry tiling and the
        // subtree its fields write.
        kestra->GetParameters().GetEnum(LayerParameterIds::BLENDING_MODE)->SetValue(ColorMixMode::SCREEN);
        a.layers->SetBackgroundColor(ColorAuc(255, 0, 0, 255));
        Settings settings;
        // Only the horizontal guideline count is set, so grid_vertical='3' in the expected text is
        // the value written when no setting exists.
        settings.setValue("guidelines/horizontal", 4);
        settings.setValue("final_render/path", mFolder + "/render");
        settings.setValue("final_render/filename", "Bob's");
        settings.setValue("final_render/two-pass", true);
        // The frame rate is stored as text and expected back verbatim as 29.97.
        settings.setValue("final_render/fps", "29.97");
        QString const path = mFolder + "/text.hlv";
        a.Save(path);
        QString const text = QString::fromUtf8(Entry(path, "artwork.xml"));
        QString subtree;
        {
            QTextStream out(&subtree);
            // The field subtree is produced by the same public writer the format calls, so the
            // full comparison checks only its placement, and the checks after it pin its lines.
            FileFormatKestra::WriteKestraLayer(out, *static_cast<LayerKestra*>(kestra)->GetKestraFields(),
                                               &a.palette);
        }
        // The render path under the artwork's folder is expected relative ('render'), and the
        // apostrophe in the file name as &apos;.
        QString const expected =
            "<?xml version='1.0' encoding='UTF-8'?>\n"
            "<kestra_artwork version='200'>\n"
            "\t<canvas width='24' height='16' units='0' sampling='1' bg_color='#ff0000' snap_to_grid='0' "
            "grid_horizontal='4' grid_vertical='3' safe_boundary='0'/>\n"
            "\t<layers>\n"
            "\t\t<layer kestra_version='200' type='BITMAP' width='24' height='16' opacity='1.2e-05' "
            "visibility='1' "
            "blending_mode='NORMAL' filename='layer0.png' name='Tom &amp; &amp;quot;J&amp;quot; "
            "&amp;lt;x&amp;gt;'/>\n"
            "\t\t<layer kestra_version='200' type='KESTRA' opacity='1' visibility='0' blending_mode='SCREEN' "
            "name='light' tiling='0'>\n" +
            subtree +
            "\t\t</layer>\n"
            "\t</layers>\n"
            "\t<timeline totalMin='1' totalMax='200' min='1' max='100' tight='0.45'/>\n"
            "\t<final_render is_relative_path='1' path='render' basic='1' bitrate='8' bitrate_max='8' "
            "cb_bitrate_string='' codec='h264' crf='23' ext='name.#.format' filename='Bob&apos;s' "
            "format='png' "
            "fps='29.97' iterations='5000' padding='5' type='image' two_pass='1' bitrate_type='VBR' "
            "level_h264='4.2' "
            "profile_h264='high' force_keyframes='0' keyframes='50'/>\n"
            "</kestra_artwork>\n";
        QCOMPARE(text, expected);
        // The subtree's own lines, as the format fixes them.
        QVERIFY(subtree.startsWith(
            "\t\t\t<fields count='4' opacity='0.4' target_iterations='5000' do_tint='0' "));
        // Every slot is written, in order, each an empty element when nothing is animated.
        QRegularExpression const field("\n\t\t\t\t<field x='[^']+' y='[^']+' mass='[^']+' dist_z='[^']+' "
                                       "dist_leng='[^']+'>\n\t\t\t\t</field>");
        // Counts the slot elements matched anywhere in the subtree; it must equal kMaxFields
        // whatever count attribute the fields carry.
        int fieldCount = 0;
        for (auto it = field.globalMatch(subtree); it.hasNext(); it.next())
            ++fieldCount;
        QCOMPARE(fieldCount, KestraFields::kMaxFields);
        QVERIFY(subtree.contains("\t\t\t<paint_params>\n\t\t\t\t<palette type='"));
        QVERIFY(subtree.endsWith("\t\t\t\t</palette>\n\t\t\t</paint_params>\n"));
    }

    void RenderPathIsRelativeOnlyInsideTheFolder_data()
    {
        QTest::addColumn<QString>("render");
        QTest::addColumn<QString>("attributes");
        // "<folder>" stands for the test folder and is replaced before use in both the setting and
        // the expected attributes.
        QTest::newRow("inside") << "<folder>/render"
                                << "is_relative_path='1' path='render'";
        QTest::newRow("the folder") << "<folder>"
                                    << "is_relative_path='1' path=''";
        // A path that merely starts with the folder's text, such as the folder followed by 2, is
        // not inside it and stays absolute.
        QTest::newRow("sibling sharing the prefix") << "<folder>2/r"
                                                    << "is_relative_path='0' path='<folder>2/r'";
        QTest::newRow("elsewhere") << "/out"
                                   << "is_relative_path='0' path='/out'";
    }
    void RenderPathIsRelativeOnlyInsideTheFolder()
    {
        QFETCH(QString, render);
        QFETCH(QString, attributes);
        Artwork a;
        Settings().setValue("final_render/path", QString(render).replace("<folder>", mFolder));
        QString const path = mFolder + "/render.hlv";
        a.Save(path);
        QVERIFY(QString::fromUtf8(Entry(path, "artwork.xml"))
                    .contains("<final_render " + attributes.replace("<folder>", mFolder) + " basic="));
    }

    // Stored settings are outside input: the file gets them in the ranges they are read in.
    void StoredSettingsAreWrittenInRange_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("attribute");
        // Each row stores a value outside the range the reader accepts and expects the writer to
        // put a substitute in range: nan gives the 23 default, 1e39 is brought down to 30, a
        // bitrate past 32 bits to 60, -7 iterations up to 1, and a guideline count past 32 bits to
        // 100.
        QTest::newRow("crf not a number") << "final_render/crf" << "nan" << "crf='23'";
        QTest::newRow("crf beyond float") << "final_render/crf" << "1e39" << "crf='30'";
        QTest::newRow("bitrate past int") << "final_render/bitrate" << "4294967301" << "bitrate='60'";
        QTest::newRow("iterations negative") << "final_render/iterations" << "-7" << "iterations='1'";
        QTest::newRow("grid past int") << "guidelines/vertical" << "4294967297" << "grid_vertical='100'";
    }
    void StoredSettingsAreWrittenInRange()
    {
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(QString, attribute);
        Artwork a;
        // Set through a fresh Settings object; the writer reads the stored value when saving.
        Settings().setValue(key, value);
        QString const path = mFolder + "/ranges.hlv";
        a.Save(path);
        // Removed again right after saving, before the checks, so a failing row does not leak its
        // value into later rows.
        Settings().remove(key);
        QString const text = QString::fromUtf8(Entry(path, "artwork.xml"));
        // The attribute must be a whole attribute, followed by a space or by the element's end, so
        // crf='23' does not match crf='230'.
        QVERIFY2(text.contains(" " + attribute + " ") || text.contains(" " + attribute + "/>"), qPrintable(text.left(600)));
    }

    void SavedArtworkLoadsBackEqual()
    {
        // Full round trip: type, name, opacity, visibility and blending mode per layer, the
        // light-field parameters, the resolution and the composed canvas must all survive.
        Artwork a;
        BuildThreeLayers(a);
        QByteArray const composed = a.Composed();
        QString const first = mFolder + "/first.hlv";
        a.Save(first);

        // The keyframe set while building must come only from the file, so the animation is
        // cleared before loading.
        Animation::Instance()->Clear();
        Artwork b;
        QCOMPARE(LoadOutcome(b, first), QString());
        QCOMPARE(b.layers->GetLayerCount(), 3);
        for (int p = 0; p < 3; ++p) {
            Layer* x = a.layers->GetLayerAt(p);
            Layer* y = b.layers->GetLayerAt(p);
            QCOMPARE(y->GetType(), x->GetType());
            QCOMPARE(y->GetName(), x->GetName());
            QCOMPARE(y->GetOpacity(), x->GetOpacity());
            QCOMPARE(y->IsVisible(), x->IsVisible());
            QCOMPARE(y->GetBlendingMode(), x->GetBlendingMode());
        }
        KestraFields* fa = static_cast<LayerKestra*>(a.layers->GetLayerAt(1))->GetKestraFields();
        KestraFields* fb = static_cast<LayerKestra*>(b.layers->GetLayerAt(1))->GetKestraFields();
        // Target values are refreshed on both sides before the equality, so both are compared in
        // the same derived state.
        fa->UpdateTargetVars();
        fb->UpdateTargetVars();
        QVERIFY(*fa == *fb);
        // No picture was given a resolution, so the canvas is expected at what 2834 dots per metre
        // converts to.
        QCOMPARE(b.canvas.GetDpi(), FileFormat::DotsPerInch(2834));
        QCOMPARE(b.Composed(), composed);

        // Saved again, every entry has the same bytes: nothing drifts, the resolution included.
        QString const second = mFolder + "/second.hlv";
        b.Save(second);
        // Saving the loaded artwork must give identical entries, names and bytes.
        QCOMPARE(Entries(second), Entries(first));
        // Byte for byte, the entries' times aside.
        QByteArray firstBytes = ReadFileBytes(first);
        QByteArray secondBytes = ReadFileBytes(second);
        // The raw files differ only in the entries' times, which are zeroed on both sides before
        // the byte comparison.
        QVERIFY(WithoutTimes(firstBytes));
        QVERIFY(WithoutTimes(secondBytes));
        QVERIFY(firstBytes == secondBytes);
    }

    // The safe band is stored with the canvas and restored into it; files written before it was
    // stored keep none, and a band that leaves no artwork is refused before anything changes.
    void SafeBoundaryIsRead_data()
    {
        QTest::addColumn<QString>("attribute");
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<int>("margin");
        QTest::newRow("absent (older files)") << "" << "" << 0;
        QTest::newRow("none") << "safe_boundary='0'" << "" << 0;
        // With a 16-pixel height, a margin of 7 on each side leaves 16 - 14 = 2 rows; 8 would
        // leave none, so 7 is the widest accepted.
        QTest::newRow("widest") << "safe_boundary='7'" << "" << 7;
        QTest::newRow("leaves no artwork") << "safe_boundary='8'" << "Invalid safe boundary '8'." << 0;
        QTest::newRow("negative") << "safe_boundary='-1'" << "Invalid safe boundary '-1'." << 0;
        QTest::newRow("not a number") << "safe_boundary='x'" << "Invalid safe boundary 'x'." << 0;
        // 4294967299 is past 32 bits and must be refused, not wrapped to a small margin.
        QTest::newRow("overflowing") << "safe_boundary='4294967299'" << "Invalid safe boundary '4294967299'."
                                     << 0;
    }
    void SafeBoundaryIsRead()
    {
        QFETCH(QString, attribute);
        QFETCH(QString, outcome);
        QFETCH(int, margin);
        QString const path = mFolder + "/band.hlv";
        // The attribute goes right after sampling in the canvas element, or nothing is added for
        // the older-file row.
        QVERIFY(WriteZip(path, {{"artwork.xml", Description("<layer type='BITMAP'/>")
                                                    .replace("sampling='1'", "sampling='1' " + attribute)
                                                    .toUtf8()}}));
        Artwork a;
        QCOMPARE(LoadOutcome(a, path), outcome);
        QCOMPARE(a.canvas.GetSafeMargin(), margin);
        // A refused band leaves the stack empty, showing the check runs before any layer is made.
        QCOMPARE(a.layers->GetLayerCount(), outcome.isEmpty() ? 1 : 0);
    }

    void SafeBoundaryRoundTrips()
    {
        Artwork a;
        // The margin changes nothing of the composition, so the canvas must still compare equal
        // after loading.
        a.canvas.SetSafeMargin(3);
        Paint(static_cast<LayerBitmap*>(a.layers->AddNewLayerBitmap(ColorAuc(0, 0, 0, 0))), 4);
        QByteArray const composed = a.Composed();
        QString const first = mFolder + "/band1.hlv";
        a.Save(first);
        // The canvas element must start with width and height followed by a space, with the margin
        // among the attributes after them.
        QVERIFY(QString::fromUtf8(Entry(first, "artwork.xml"))
                    .contains(QString("<canvas width='%1' height='%2' ").arg(W).arg(H)));
        Artwork b;
        QCOMPARE(LoadOutcome(b, first), QString());
        QCOMPARE(b.canvas.GetSafeMargin(), 3);
        QCOMPARE(b.Composed(), composed);
        QString const second = mFolder + "/band2.hlv";
        b.Save(second);
        // Writing the loaded artwork again must reproduce the same entries, the margin included.
        QCOMPARE(Entries(second), Entries(first));
    }

    // The writer stores the colouring the painter shows, also when the layer's own copy (taken
    // when a render pass starts) is older: a stop edited after the last pass is not lost.
    void SavesTheColouringShownNow()
    {
        Artwork a;
        auto* kestra = static_cast<LayerKestra*>(a.layers->AddNewLayerKestra());
        // The layer's own copy of the gradient is set to an old one, while the painter's GUI
        // gradient gets stop 3 changed and activated.
        Gradient old(QColor(10, 20, 30));
        kestra->GetKestraFields()->mPaintParams.Set(old, QColor(), true, PaletteGradientTargetColor::NONE);
        Gradient shown = old;
        shown.SetColor(3, QColor(200, 100, 50));
        shown.SetColorActive(3, true);
        a.painter.mGuiGradient = shown;
        QString const path = mFolder + "/shown.hlv";
        a.Save(path);
        QString const text = QString::fromUtf8(Entry(path, "artwork.xml"));
        QStringList stops;
        // Every stop is written as a colour element with an active flag and a six-digit hex value.
        QRegularExpression const stop("<color active='[01]' val='(#[0-9a-f]{6})'/>");
        for (auto it = stop.globalMatch(text); it.hasNext();)
            stops << it.next().captured(1);
        QCOMPARE(stops.size(), Gradient::kStops);
        // Stop 3 holds (200, 100, 50), which in hex is #c86432: the shown colour, not the layer's
        // older copy.
        QCOMPARE(stops[3], QString("#c86432"));
        Artwork b;
        QCOMPARE(LoadOutcome(b, path), QString());
        auto* loaded = static_cast<LayerKestra*>(b.layers->GetLayerAt(0));
        // After loading, both the layer's copy and the painter's shown gradient carry the new
        // stop.
        QCOMPARE(loaded->GetKestraFields()->mPaintParams.mGradient.mColors[3].name(), QString("#c86432"));
        QCOMPARE(b.painter.mGuiGradient.mColors[3].name(), QString("#c86432"));
    }

    // The stack is composed once after the layers are made: many layers of every blending mode
    // load to the canvas that composing them gives (opacities reach the layers' images at the
    // manager's next update, so they stay whole here), and thousands of layer elements load with
    // the same one or two compositions, not one an element, which took a minute for 5000
    // (bench_artwork_load times such loads).
    void ManyLayersLoadComposedOnce()
    {
        Artwork a;
        // modes is the count of blending modes up to LUMINOSITY; twice that many bitmap layers are
        // each passed their index for VaryLayer to set up.
        int const modes = int(ColorMixMode::LUMINOSITY) + 1;
        for (int i = 0; i < 2 * modes; ++i) {
            auto* layer = static_cast<LayerBitmap*>(a.layers->AddNewLayerBitmap(ColorAuc(0, 0, 0, 0)));
            VaryLayer(layer, i);
        }
        a.layers->SetBackgroundColor(ColorAuc(30, 60, 90, 255));
        QByteArray const composed = a.Composed();
        QString const path = mFolder + "/many.hlv";
        a.Save(path);
        Artwork b;
        QCOMPARE(LoadOutcome(b, path), QString());
        // Compositions reports how often the manager has composed; at most two during load shows
        // the stack is not recomposed after each layer.
        QVERIFY(Compositions(*b.layers) <= 2);
        Image const* canvas = b.canvas.GetImage();
        QVERIFY(QByteArray(reinterpret_cast<char const*>(canvas->GetPixels()), W * H * 4) == composed);

        // 5000 empty bitmap elements on a 64 x 48 canvas check that the composition count does not
        // grow with the layer count.
        int const count = 5000;
        QVERIFY(WriteZip(path, {{"artwork.xml",
                                 Description(QString("<layer type='BITMAP'/>").repeated(count)).toUtf8()}}));
        Artwork c(QSize(64, 48));
        uint32_t const before = Compositions(*c.layers);
        QCOMPARE(LoadOutcome(c, path), QString());
        QCOMPARE(c.layers->GetLayerCount(), count);
        // Counted against the value before loading, since making the fixture can compose too.
        QVERIFY(Compositions(*c.layers) - before <= 2);
    }

    void LayerNamesComeBackAsWritten_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("brackets") << "A<B";
        QTest::newRow("ampersand") << "Tom & Jerry";
        // Names that already look like entities must come back unchanged, not decoded into the
        // characters they spell.
        QTest::newRow("looks like an entity") << "&lt;";
        QTest::newRow("quotes") << "\"Bob's\"";
        QTest::newRow("escaped ampersand") << "a&amp;b";
    }
    void LayerNamesComeBackAsWritten()
    {
        QFETCH(QString, name);
        Artwork a;
        a.layers->AddNewLayerBitmap(ColorAuc(0, 0, 0, 0))->SetName(name.toStdString());
        QString const path = mFolder + "/name.hlv";
        a.Save(path);
        Artwork b;
        QCOMPARE(LoadOutcome(b, path), QString());
        QCOMPARE(QString::fromStdString(b.layers->GetLayerAt(0)->GetName()), name);
    }

    // The field editor's lock on guides is written to the canvas element and read back into it.
    void SnapToGridComesBack()
    {
        Artwork a;
        // The editor is made for painter a and hooked into it, so the writer finds the lock flag
        // through the painter.
        KestraFieldEditor editor(&a.painter);
        a.painter.mpKestraFieldEditor = &editor;
        editor.mLockOnGuides = true;
        QString const path = mFolder + "/snap.hlv";
        a.Save(path);
        Artwork b;
        KestraFieldEditor other(&b.painter);
        b.painter.mpKestraFieldEditor = &other;
        QCOMPARE(LoadOutcome(b, path), QString());
        // mLockOnGuides is read with load(), so it is an atomic value.
        QVERIFY(other.mLockOnGuides.load());
        editor.mLockOnGuides = false;
        // The same file is rewritten with the lock off and loaded into the same artwork, so the
        // flag must be cleared by the file, not just left from its default.
        a.Save(path);
        QCOMPARE(LoadOutcome(b, path), QString());
        QVERIFY(!other.mLockOnGuides.load());
    }

    // The flag and the guideline counts come from the file only when it holds all three
    // attributes; otherwise the editor keeps the flag it had and the settings stay.
    void SnapToGridNeedsTheThreeAttributes_data()
    {
        QTest::addColumn<QString>("attributes");
        QTest::addColumn<bool>("before");
        QTest::addColumn<bool>("after");
        QTest::addColumn<int>("vertical");
        // The flag and grid_vertical take the file's values only when snap_to_grid,
        // grid_horizontal and grid_vertical are all present.
        QTest::newRow("all three, on") << "snap_to_grid='1' grid_horizontal='5' grid_vertical='6'" << false << true
                                       << 6;
        QTest::newRow("all three, off") << "snap_to_grid='0' grid_horizontal='5' grid_vertical='6'" << true
                                        << false << 6;
        // Without grid_vertical the editor keeps its flag whatever snap_to_grid says, and the
        // stored vertical count stays at the 2 set below.
        QTest::newRow("no grid_vertical, on stays") << "snap_to_grid='0' grid_horizontal='5'" << true << true << 2;
        QTest::newRow("no grid_vertical, off stays") << "snap_to_grid='1' grid_horizontal='5'" << false << false
                                                     << 2;
        QTest::newRow("none") << "" << true << true << 2;
    }
    void SnapToGridNeedsTheThreeAttributes()
    {
        QFETCH(QString, attributes);
        QFETCH(bool, before);
        QFETCH(bool, after);
        QFETCH(int, vertical);
        // The stored vertical count starts at 2, so a row expecting 6 shows the file's value was
        // applied.
        Settings().setValue("guidelines/vertical", 2);
        QString const path = mFolder + "/grid.hlv";
        QVERIFY(WriteZip(path, {{"artwork.xml", Description("<layer type='BITMAP'/>")
                                                    .replace("sampling='1'", "sampling='1' " + attributes)
                                                    .toUtf8()}}));
        Artwork a;
        KestraFieldEditor editor(&a.painter);
        a.painter.mpKestraFieldEditor = &editor;
        editor.mLockOnGuides = before;
        QCOMPARE(LoadOutcome(a, path), QString());
        QCOMPARE(editor.mLockOnGuides.load(), after);
        QCOMPARE(Settings().value("guidelines/vertical").toInt(), vertical);
    }

    void LoaderErrors_data()
    {
        QTest::addColumn<QString>("layers");
        QTest::addColumn<QString>("outcome");
        // A bitmap element must carry the canvas width; 0 and 25 are both refused with the same
        // message.
        QTest::newRow("bitmap width 0") << "<layer type='BITMAP' width='0'/>"
                                        << "Invalid layer dimensions";
        QTest::newRow("bitmap of another width") << "<layer type='bitmap' width='25'/>"
                                                 << "Invalid layer dimensions";
        // Lowercase type names appear here and in the row above; the light-field row expects
        // success with width='3', so its width is not checked.
        QTest::newRow("light field of any width")
            << "<layer type='kestra' width='3'>" + kKestraChildren + "</layer>"
            << "";
        QTest::newRow("no paint_params") << "<layer type='KESTRA'><fields/></layer>"
                                         << "error: missing <paint_params> tag";
        // A non-finite number is refused with a message naming the value, attribute and element.
        QTest::newRow("not finite") << "<layer type='BITMAP' opacity='nan'/>"
                                    << "Invalid number 'nan' in attribute 'opacity' of <layer>.";
    }
    void LoaderErrors()
    {
        QFETCH(QString, layers);
        QFETCH(QString, outcome);
        QString const path = mFolder + "/errors.hlv";
        QVERIFY(WriteZip(path, {{"artwork.xml", Description(layers).toUtf8()}}));
        Artwork a;
        QCOMPARE(LoadOutcome(a, path), outcome);
    }

    void RefusedNumbersChangeNothing()
    {
        QString const path = mFolder + "/refused.hlv";
        // The bad number sits in the timeline, after the layers and the canvas background in the
        // text, yet the load must leave layers, background and tension as they were.
        QVERIFY(WriteZip(path,
                         {{"artwork.xml", Description("<layer type='BITMAP'/>", "\t<timeline tight='inf'/>\n")
                                              .replace("sampling='1'", "sampling='1' bg_color='#00ff00'")
                                              .toUtf8()}}));
        Artwork a;
        ColorAuc const background = a.layers->GetBackgroundColor();
        QVERIFY(LoadOutcome(a, path).startsWith("Invalid number 'inf'"));
        QCOMPARE(a.layers->GetLayerCount(), 0);
        QVERIFY(a.layers->GetBackgroundColor() == background);
        // Still the 0.45 init() set, not anything from the file.
        QCOMPARE(Animation::Instance()->mTension, 0.45f);

        QVERIFY(WriteZip(
            path,
            {{"artwork.xml",
              Description("<layer type='BITMAP'/>").replace("sampling='1'", "sampling='1.5'").toUtf8()}}));
        // The same artwork is reused; a sampling factor of 1.5 is refused and again no layer is
        // added.
        QCOMPARE(LoadOutcome(a, path), QString("Invalid sampling factor '1.5'."));
        QCOMPARE(a.layers->GetLayerCount(), 0);
    }

    void LayerAttributesAndTimelineDefaults()
    {
        QString const path = mFolder + "/defaults.hlv";
        // Three layers: a lowercase blending mode and odd visibility strings, an uppercase mode,
        // and an editable layer that the loader does not add.
        QVERIFY(WriteZip(path, {{"artwork.xml", Description("<layer type='BITMAP' blending_mode='multiply' "
                                                            "visibility='f' name='A&amp;lt;B'/>"
                                                            "<layer type='BITMAP' blending_mode='MULTIPLY' "
                                                            "visibility='maybe'/><layer type='editable'/>")
                                                    .toUtf8()}}));
        // These are set away from the defaults before loading, so a file without a timeline
        // element must reset them.
        Animation* anim = Animation::Instance();
        anim->mMin = 5;
        anim->mTotalMax = 7;
        Artwork a;
        QCOMPARE(LoadOutcome(a, path), QString());
        // Only the two bitmaps are loaded; the editable element is skipped.
        QCOMPARE(a.layers->GetLayerCount(), 2);
        QCOMPARE(a.layers->GetLayerAt(0)->GetBlendingMode(), ColorMixMode::NORMAL);
        QCOMPARE(a.layers->GetLayerAt(0)->IsVisible(), false);
        // The XML parser turns A&amp;lt;B into A&lt;B and the loader decodes that once more to
        // A<B.
        QCOMPARE(QString::fromStdString(a.layers->GetLayerAt(0)->GetName()), QString("A<B"));
        QCOMPARE(a.layers->GetLayerAt(1)->GetBlendingMode(), ColorMixMode::MULTIPLY);
        QCOMPARE(a.layers->GetLayerAt(1)->IsVisible(), true);
        QCOMPARE(a.layers->GetLayerAt(1)->GetOpacity(), 1.0f);
        // Without a timeline element the animation bounds come back to 1, 100, 1 and 200, undoing
        // the 5 and 7 set above.
        QCOMPARE(anim->mMin, 1);
        QCOMPARE(anim->mMax, 100);
        QCOMPARE(anim->mTotalMin, 1);
        QCOMPARE(anim->mTotalMax, 200);
        // The background is transparent without bg_color.
        QCOMPARE(a.layers->GetBackgroundColor(), ColorAuc(0, 0, 0, 0));
    }

    void OnlyWholeTopLevelLayerEntriesCount()
    {
        QString const path = mFolder + "/names.hlv";
        // Only layer0.png and layer1.png match layers; a parent path, a prefixed name, an index of
        // 2^32 (which wraps to 0 when cut to 32 bits) and an index past the layer count are all
        // ignored.
        QVERIFY(WriteZip(
            path, {{"artwork.xml", Description("<layer type='BITMAP'/><layer type='BITMAP'/>").toUtf8()},
                   {"layer0.png", Png(Qt::red)},
                   {"../layer0.png", Png(Qt::green)},
                   {"mylayer1.png", Png(Qt::green)},
                   {"layer4294967296.png", Png(Qt::green)},
                   {"layer7.png", Png(Qt::green)},
                   {"layer1.png", Png(Qt::blue)}}));
        Artwork a;
        QCOMPARE(LoadOutcome(a, path), QString());
        // Reads the first pixel of a layer; the bytes are in blue, green, red, alpha order, so
        // they are rearranged into a QColor.
        auto pixel = [&](int position) {
            unsigned char const* p =
                static_cast<LayerBitmap*>(a.layers->GetLayerAt(position))->GetImage()->GetPixels();
            return QColor(p[2], p[1], p[0], p[3]);
        };
        QCOMPARE(pixel(0), QColor(Qt::red));
        QCOMPARE(pixel(1), QColor(Qt::blue));
    }

    void FailedSaveKeepsThePreviousFile()
    {
        Artwork a;
        BuildThreeLayers(a);
        QString const path = mFolder + "/keep.hlv";
        a.Save(path);
        QByteArray const before = ReadFileBytes(path);
        a.layers->GetLayerAt(0)->SetName("changed");
        // A null image as the scratch picture makes Save throw partway through writing.
        QImage broken;
        try {
            // Saving over an existing file that fails must leave its bytes as they were.
            a.Format().Save(path, &broken);
            QFAIL("no exception");
        } catch (std::exception const&) {
        }
        QCOMPARE(ReadFileBytes(path), before);
        // Only keep.hlv remains, so nothing written for the failed save is left beside it.
        QCOMPARE(QDir(mFolder).entryList({"keep*"}, QDir::Files), QStringList{"keep.hlv"});

        try {
            // A folder that does not exist gives a runtime_error with this exact message.
            a.Save(mFolder + "/no/such/folder/x.hlv");
            QFAIL("no exception");
        } catch (std::runtime_error const& e) {
            QCOMPARE(QString(e.what()), QString("Can not create the file."));
        }
    }

    // Pictures come at the canvas size; a larger one loads clipped, and one that claims more than
    // four times the layer's pixels is refused before it is decoded. The last picture's resolution becomes
    // the canvas's, unless it has none usable.
    void LayerPicturesAndResolution_data()
    {
        QTest::addColumn<QByteArray>("picture");
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<float>("dpi");
        // The expected dpi values are dots per metre times 0.0254: 11811 gives 299.9994 and 2834
        // gives 71.9836, both as float.
        QTest::newRow("canvas size at 300 dpi") << Png(W, H, 11811) << "" << 299.99939f;
        // Smaller and slightly larger pictures load, the larger ones clipped to the layer.
        QTest::newRow("smaller picture") << Png(8, 8, 2834) << "" << 71.9835968f;
        QTest::newRow("one column wider, loads clipped") << Png(W + 1, H, 2834) << "" << 71.9835968f;
        QTest::newRow("one row higher, loads clipped") << Png(W, H + 1, 2834) << "" << 71.9835968f;
        // 4 * 24 + 1 = 97 columns by 16 rows is 1552 pixels, just past four times the layer's 384,
        // so the load returns false and the dpi stays at 50.
        QTest::newRow("more than four times the layer's pixels")
            << Png(4 * W + 1, H, 2834) << "false" << 50.0f;
        // 20000 x 20000 pixels would be 1.6 GB once decoded.
        QTest::newRow("huge size in the header")
            << WithChunk(Png(W, H, 2834), "IHDR",
                         BigEndian({20000, 20000}, QByteArray::fromHex("0806000000")))
            << "false" << 50.0f;
        // Both pHYs axes are set to 0x80000000 with the unit byte 1 (per metre), a value past a
        // signed int; the load succeeds but the resolution is not used, so the dpi stays 50.
        QTest::newRow("resolution beyond int")
            << WithChunk(Png(W, H, 2834), "pHYs", BigEndian({0x80000000u, 0x80000000u}, QByteArray(1, 1)))
            << "" << 50.0f;
        // Only PNG is read, as only PNG is written.
        QTest::newRow("not a picture")
            << QByteArray("PNG, honestly") << "File 'layer0.png' is not a PNG picture." << 50.0f;
        QTest::newRow("a picture of another format")
            << Picture(W, H, "BMP") << "File 'layer0.png' is not a PNG picture." << 50.0f;
        // The first 60 bytes of a valid PNG: the header passes as PNG but decoding fails, so Load
        // returns false.
        QTest::newRow("damaged PNG") << Png(W, H, 2834).left(60) << "false" << 50.0f;
    }
    void LayerPicturesAndResolution()
    {
        QFETCH(QByteArray, picture);
        QString const path = mFolder + "/picture.hlv";
        QVERIFY(WriteZip(path, {{"artwork.xml", Description("<layer type='BITMAP'/>").toUtf8()},
                                {"layer0.png", picture}}));
        Artwork a;
        // A starting resolution of 50 shows whether the loader replaced it.
        a.canvas.SetDpi(50.0f);
        QTEST(LoadOutcome(a, path), "outcome");
        QTEST(a.canvas.GetDpi(), "dpi");
    }

    // A container whose description cannot be read fails before anything of the artwork, the
    // animation or the settings changes.
    void UnreadableContainersChangeNothing_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::newRow("missing file") << "missing";
        QTest::newRow("empty file") << "empty";
        QTest::newRow("not a zip") << "text";
        QTest::newRow("truncated zip") << "half";
        QTest::newRow("no artwork.xml") << "no description";
        QTest::newRow("damaged artwork.xml data") << "flip description";
    }
    void UnreadableContainersChangeNothing()
    {
        QFETCH(QString, damage);
        Artwork a;
        BuildThreeLayers(a);
        a.layers->SetBackgroundColor(ColorAuc(0, 0, 255, 255));
        QString const good = mFolder + "/container.hlv";
        a.Save(good);
        QByteArray bytes = ReadFileBytes(good);
        QString const path = mFolder + "/unreadable.hlv";
        QFile::remove(path);
        if (damage == "empty") {
            bytes.clear();
        } else if (damage == "text") {
            // The description text written as the whole file: readable bytes that are not a zip.
            bytes = Entry(good, "artwork.xml");
        } else if (damage == "half") {
            // Half a valid container, cutting off its central directory.
            bytes = bytes.left(bytes.size() / 2);
        } else if (damage == "no description") {
            // A valid zip with layer pictures but no description, written directly, so the general
            // write below is skipped for it.
            QVERIFY(WriteZip(path, {{"layer0.png", Entry(good, "layer0.png")},
                                    {"canvas.png", Entry(good, "canvas.png")}}));
        } else if (damage == "flip description") {
            // "artwork.xml" is the first entry: its data follows the local header, the name and
            // the extra field.
            int const extra = uchar(bytes[28]) | (uchar(bytes[29]) << 8);
            // The local header's fixed 30 bytes are followed by the 11-byte name and the extra
            // field, whose length sits at offsets 28 and 29.
            int const data = 30 + 11 + extra;
            QCOMPARE(bytes.mid(30, 11), QByteArray("artwork.xml"));
            // One bit of the description's stored data is flipped, twenty bytes in, so reading it
            // fails.
            bytes[data + 20] = char(bytes[data + 20] ^ 0x10);
        }
        // "missing" leaves no file at all, and "no description" already wrote its zip.
        if (damage != "missing" && damage != "no description")
            QVERIFY(WriteFileBytes(path, bytes));

        // Settings are cleared and the animation given odd values, so any change the failed load
        // made would show below.
        Settings().clear();
        Animation* anim = Animation::Instance();
        anim->Clear();
        anim->mMin = 5;
        anim->mTension = 0.7f;
        Artwork b;
        // The target artwork gets its own background and resolution, which must survive the failed
        // load.
        b.layers->SetBackgroundColor(ColorAuc(1, 2, 3, 255));
        b.canvas.SetDpi(300.0f);
        QCOMPARE(LoadOutcome(b, path), QString("false"));
        QCOMPARE(b.layers->GetLayerCount(), 0);
        QCOMPARE(b.layers->GetBackgroundColor(), ColorAuc(1, 2, 3, 255));
        QCOMPARE(b.canvas.GetDpi(), 300.0f);
        QCOMPARE(anim->mMin, 5);
        QCOMPARE(anim->mTension, 0.7f);
        QVERIFY(anim->mKeyframes.empty());
        // No setting was written from the file before it failed.
        QCOMPARE(Settings().allKeys(), QStringList());
    }

    // With a sample factor the light-field layer and the canvas are smaller than the picture; what
    // lies outside them is transparent, never a leftover of the picture written before.
    void SampledImagesLeaveNothingBehindInTheirPictures()
    {
        Artwork a;
        auto* bottom = static_cast<LayerBitmap*>(a.layers->AddNewLayerBitmap(ColorAuc(0, 0, 0, 0)));
        bottom->GetImage()->Clear(Image::Color(0, 0, 255, 255));
        auto* kestra = static_cast<LayerKestra*>(a.layers->AddNewLayerKestra());
        kestra->GetImage()->Clear(Image::Color(0, 255, 0, 255));
        // With a factor of 2 the manager and the light-field image work at half size, 12 x 8 of
        // the 24 x 16 canvas.
        a.layers->SetSampleFactor(2.0f);
        kestra->GetImage()->SetSampleFactor(2.0f);
        a.Composed();
        QString const path = mFolder + "/sampled.hlv";
        a.Save(path);
        // Both the light-field layer picture and the canvas picture are still written at the full
        // size, opaque only in the top-left 12 x 8 and transparent elsewhere.
        for (QString const name : {"layer1.png", "canvas.png"}) {
            QImage picture;
            QVERIFY(picture.loadFromData(Entry(path, name)));
            QCOMPARE(picture.size(), QSize(W, H));
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x) {
                    bool const inside = x < W / 2 && y < H / 2;
                    QRgb const pixel = picture.pixel(x, y);
                    QVERIFY2(
                        inside ? qAlpha(pixel) == 255 : qAlpha(pixel) == 0,
                        qPrintable(QString("%1 at %2,%3: %4").arg(name).arg(x).arg(y).arg(pixel, 8, 16)));
                }
        }
    }

    // A damaged file either loads or fails with an error; it never crashes or hangs.
    void DamagedFilesFailCleanly()
    {
        Artwork a;
        BuildThreeLayers(a);
        QString const path = mFolder + "/good.hlv";
        a.Save(path);
        QByteArray const good = ReadFileBytes(path);
        QString const damaged = mFolder + "/damaged.hlv";
        // Counts how many damaged copies load and how many fail; only the failures are asserted,
        // the counts are printed.
        int loaded = 0, failed = 0;
        auto attempt = [&](QByteArray const& bytes) {
            QVERIFY(WriteFileBytes(damaged, bytes));
            // Cleared before each attempt so keyframes from an earlier damaged copy do not build
            // up.
            Animation::Instance()->Clear();
            Artwork b;
            (LoadOutcome(b, damaged).isEmpty() ? loaded : failed)++;
        };
        // About 300 truncations spread over the whole file, from empty up to almost all of it.
        for (int cut = 0; cut < good.size(); cut += std::max(1, good.size() / 300))
            attempt(good.left(cut));
        for (int i = 0; i < good.size(); i += std::max(1, good.size() / 600)) {
            QByteArray bytes = good;
            // About 600 single-bit flips, each position flipping bit i % 8 so every bit position
            // is exercised.
            bytes[i] = char(bytes[i] ^ (1 << (i % 8)));
            attempt(bytes);
        }
        // At least one damaged copy must be refused; any that load are accepted.
        QVERIFY(failed > 0);
        qInfo() << "loaded" << loaded << "failed" << failed;
    }

    // Files made to hurt are refused with a message, by the load and by the peek, before they cost
    // the stack, minutes or gigabytes: elements nested deeper than the parser's stack holds, an SVG
    // picture that names a file of the user's, more layers than memory holds, entries of a
    // gigabyte packed into a few megabytes.
    void MadeUpFilesAreRefused_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QSize>("canvas");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("layersAfter");
        QTest::addColumn<bool>("peeks");
        QByteArray const oneLayer = Description("<layer type='BITMAP'/>").toUtf8();

        QString const nesting = mFolder + "/nesting.hlv";
        // 100000 nested elements after the layers, far past the 64 levels the expected message
        // names.
        int const depth = 100000;
        QVERIFY(WriteZip(nesting, {{"artwork.xml",
                                    Description("<layer type='BITMAP'/>", QString("<a>").repeated(depth) +
                                                                              QString("</a>").repeated(depth))
                                        .toUtf8()}}));
        // Rows whose description is readable expect the peek to succeed; here the description
        // fails, so the peek returns false too.
        QTest::newRow("nesting") << nesting << QSize(W, H)
                                 << "File 'artwork.xml' nests its elements deeper than 64 levels." << 0
                                 << false;

        QString const secret = mFolder + "/secret.png";
        // The SVG below points at this picture file by its path; the row expects it refused as not
        // a PNG, and the layer's pixels are checked to stay transparent.
        QVERIFY(WriteFileBytes(secret, Png(QColor(0, 255, 0))));
        QString const svg = mFolder + "/svg.hlv";
        QVERIFY(WriteZip(svg, {{"artwork.xml", oneLayer},
                               {"layer0.png", QString("<svg xmlns='http://www.w3.org/2000/svg' "
                                                      "xmlns:xlink='http://www.w3.org/1999/xlink' width='%1' "
                                                      "height='%2'><image width='%1' height='%2' "
                                                      "xlink:href='%3'/></svg>")
                                                  .arg(W)
                                                  .arg(H)
                                                  .arg(secret)
                                                  .toUtf8()}}));
        QTest::newRow("SVG in a layer entry")
            << svg << QSize(W, H) << "File 'layer0.png' is not a PNG picture." << 1 << true;

        // Four times the layers the memory of this machine allows, at 16 MB a layer.
        QSize const large(2048, 2048);
        // A 2048 x 2048 RGBA layer takes 4 * 2048 * 2048 = 16777216 bytes, 16 MB.
        qint64 const layerBytes = qint64(4) * large.width() * large.height();
        // Four times the count the memory budget covers, plus one, so the description asks for
        // more than the budget allows.
        int const count = int(4 * qint64(FileFormatKestra::LayerMemoryBudget()) / layerBytes + 1);
        QString const many = mFolder + "/many.hlv";
        QVERIFY(WriteZip(many, {{"artwork.xml",
                                 Description(QString("<layer type='BITMAP'/>").repeated(count)).toUtf8()}}));
        QTest::newRow("many layers") << many << large << QString("The artwork's %1 layers need ").arg(count)
                                     << 0 << true;

        // About a gigabyte each.
        qint64 const matches = 4161790;
        QString const hugeDescription = mFolder + "/huge-description.hlv";
        // The description entry is written as a long run of zeros that packs into a small zip.
        QVERIFY(WriteZipWithZeros(hugeDescription, {}, "artwork.xml", matches));
        QTest::newRow("huge description")
            << hugeDescription << QSize(W, H) << "File 'artwork.xml' is larger than the " << 0 << false;
        QString const hugePicture = mFolder + "/huge-picture.hlv";
        QVERIFY(WriteZipWithZeros(hugePicture, {{"artwork.xml", oneLayer}}, "layer0.png", matches));
        // Here the description is valid, so one layer is made, but the oversized picture is
        // refused and the layer stays transparent.
        QTest::newRow("huge layer entry")
            << hugePicture << QSize(W, H) << "File 'layer0.png' is larger than the " << 1 << true;
    }
    void MadeUpFilesAreRefused()
    {
        QFETCH(QString, path);
        QFETCH(QSize, canvas);
        QFETCH(QString, message);
        Artwork a(canvas);
        QString outcome;
        bool peeked = false;
        // Peak resident memory before the load, so growth from the load and peek can be measured.
        qint64 const before = PeakResidentBytes();
        {
            Watchdog watchdog("loading a made-up file", 120);
            outcome = LoadOutcome(a, path);
            Coord2d<float> size;
            int layers = 0, safe = 0, units = 0;
            float sampling = 0;
            // PeekArtwork is run on the same file, under the same watchdog, to check it refuses or
            // reads the file as the row expects.
            peeked = FileFormat::PeekArtwork(path, size, layers, safe, units, sampling);
        }
        // Growth must stay under 128 MB, far below what these files ask for.
        qint64 const grown = PeakResidentBytes() - before;
        QVERIFY2(outcome.startsWith(message), qPrintable(outcome));
        QTEST(peeked, "peeks");
        // Far below what any of these files asks for.
        QVERIFY2(grown < (qint64(128) << 20), qPrintable(QString("%1 MB more").arg(grown >> 20)));
        QTEST(a.layers->GetLayerCount(), "layersAfter");
        // Nothing of the file came into the layers.
        for (int p = 0; p < a.layers->GetLayerCount(); ++p) {
            // Every pixel's alpha, at byte 4 * i + 3, must be zero: nothing the file held reached
            // a layer.
            Image const* image = static_cast<LayerBitmap*>(a.layers->GetLayerAt(p))->GetImage();
            for (int i = 0; i < image->GetWidth() * image->GetHeight(); ++i)
                QCOMPARE(int(image->GetPixels()[4 * i + 3]), 0);
        }
    }

    // Field values that six digits do not hold come back as they were saved.
    void FieldValuesComeBackExactly_data()
    {
        QTest::addColumn<float>("value");
        QTest::newRow("seven digits") << 1234567.0f;
        // A mass of -2070000.25 needs nine significant digits, more than six digits can hold.
        QTest::newRow("mass of a 3840 x 2160 canvas") << -2070000.25f;
        QTest::newRow("a third") << 1.0f / 3.0f;
    }
    void FieldValuesComeBackExactly()
    {
        QFETCH(float, value);
        Artwork a;
        auto* kestra = static_cast<LayerKestra*>(a.layers->AddNewLayerKestra());
        KestraFields* f = kestra->GetKestraFields();
        // mOrder[0] gives the index of the first slot in order, used on both sides so the same
        // slot is compared.
        Parameters<Ids::Enum>& p = *f->mFields[size_t(f->mOrder[0])].mpParameters;
        p.GetFloat(Ids::FIELD_MASS)->SetValue(value);
        p.GetFloat(Ids::FIELD_DIST_Z)->SetValue(-value);
        static_cast<ParameterCoord2f*>(p.Get(Ids::FIELD_POS))->SetValue(Coord2d<float>(value / 7, value / 3));
        // A keyframe at frame 4 holding value / 9 checks that animated values also keep every
        // digit.
        Animation::Instance()->SetKeyframe(p.Get(Ids::FIELD_MASS), Keyframe(4, {value / 9}), true);
        QString const path = mFolder + "/values.hlv";
        a.Save(path);

        Animation::Instance()->Clear();
        Artwork b;
        QCOMPARE(LoadOutcome(b, path), QString());
        KestraFields* g = static_cast<LayerKestra*>(b.layers->GetLayerAt(0))->GetKestraFields();
        Parameters<Ids::Enum>& q = *g->mFields[size_t(g->mOrder[0])].mpParameters;
        // Exactly: QCOMPARE takes floats a few digits apart as equal.
        QVERIFY(q.GetFloat(Ids::FIELD_MASS)->GetValue() == value);
        QVERIFY(q.GetFloat(Ids::FIELD_DIST_Z)->GetValue() == -value);
        QVERIFY(static_cast<ParameterCoord2f*>(q.Get(Ids::FIELD_POS))->GetValue() ==
                Coord2d<float>(value / 7, value / 3));
        // The keyframe value is compared as a one-element vector, matching how the keyframe stores
        // it.
        QCOMPARE(Animation::Instance()->Track(q.Get(Ids::FIELD_MASS)).at(4)->mValue,
                 std::vector<float>{value / 9});
    }

private:
    // Builds a bitmap, a light-field layer and a bitmap, each painted with a different seed and
    // given settings that a round trip must keep.
    void BuildThreeLayers(Artwork& a)
    {
        auto* bottom = static_cast<LayerBitmap*>(a.layers->AddNewLayerBitmap(ColorAuc(0, 0, 0, 0)));
        Paint(bottom, 1);
        bottom->SetName("Tom & Jerry");
        auto* kestra = static_cast<LayerKestra*>(a.layers->AddNewLayerKestra());
        Paint(kestra, 2);
        kestra->SetOpacity(0.5f);
        KestraFields* f = kestra->GetKestraFields();
        // Count 3 and a glow radius of 7.5 differ from whatever the layer starts with, so a load
        // that dropped them would show.
        f->mpParameters->GetInt(Ids::COUNT)->SetValue(3);
        f->mpParameters->GetFloat(Ids::GLOW_RADIUS)->SetValue(7.5f);
        // Every slot gets its own position, 1.5 * i by 2 + i, including slots past the count of 3,
        // since every slot is written.
        for (int i = 0; i < KestraFields::kMaxFields; ++i)
            static_cast<ParameterCoord2f*>(f->mFields[size_t(i)].mpParameters->Get(Ids::FIELD_POS))
                ->SetValue(Coord2d<float>(1.5f * i, 2.0f + i));
        // One keyframe on the first slot's mass, so the round trip carries animation data.
        Animation::Instance()->SetKeyframe(f->mFields[0].mpParameters->Get(Ids::FIELD_MASS),
                                           Keyframe(4, {0.5f}), true);
        // The gradient target is set to BLACK, so the palette's target is also written and
        // compared.
        f->mPaintParams.Set(Gradient(QColor(0, 0, 0, 0)), QColor(), true, PaletteGradientTargetColor::BLACK);
        auto* top = static_cast<LayerBitmap*>(a.layers->AddNewLayerBitmap(ColorAuc(0, 0, 0, 0)));
        Paint(top, 3);
        // A name that looks like an entity, which must come back unchanged.
        top->SetName("&lt;");
        top->GetParameters().GetEnum(LayerParameterIds::BLENDING_MODE)->SetValue(ColorMixMode::MULTIPLY);
    }

    // Removed with the test object, taking every file the tests wrote with it.
    QTemporaryDir mDir;
    // Canonical path of mDir, set in initTestCase and used to build every file path.
    QString mFolder;
};

QTEST_MAIN(TestFileFormatKestra)
#include "test_file_format_kestra.moc"
