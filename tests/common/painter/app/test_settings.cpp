/*
 * Tests the Settings store: every key's built-in default, the mapping of group names onto the
 * stored file with "general" as the root group, and when a caller's default counts. It also runs
 * the bounded readers ReadInt and ReadReal against out-of-range, malformed and damaged stored
 * data. init calls UseFreshStore before every case and data row, pointing QSettings at a new
 * numbered folder under mRoot, so no row sees another's writes. flipped_bits and noise build
 * corrupt file contents, which WriteStore puts where Settings reads.
 */
#include "common/painter/app/app_info.h"
#include "common/painter/app/data_locations.h"
#include "common/painter/app/settings.h"
#include "support/file_bytes.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>

namespace
{
// The bytes with every step-th bit inverted.
QByteArray flipped_bits(QByteArray bytes, int step)
{
    // Bit indexes run 0, step, 2*step and so on over the whole array; bit/8 picks the byte and
    // bit%8 the bit in it. So step 3 flips bits 0, 3 and 6 of the first byte, then bits 1, 4 and 7
    // of the second. The array is taken by value, so the caller's copy stays intact.
    for (int bit = 0; bit < bytes.size() * 8; bit += step)
        bytes[bit / 8] = char(bytes[bit / 8] ^ (1 << (bit % 8)));
    return bytes;
}

// Bytes of a fixed pseudo-random sequence.
QByteArray noise(int count, uint32_t seed)
{
    QByteArray bytes(count, '\0');
    for (char& c : bytes) {
        // Each step multiplies and adds in unsigned 32-bit arithmetic, which wraps, and the byte
        // is taken from the top 8 bits. The same seed gives the same bytes every run, so a failing
        // row can be repeated.
        seed = seed * 1664525u + 1013904223u;
        c = char(seed >> 24);
    }
    return bytes;
}
} // namespace

// Every case works on a store in a temporary folder of its own, never on the user's settings.
class TestSettings : public QObject
{
    Q_OBJECT
private:
    // Parent of every store folder; QTemporaryDir removes it, with all of them, when the test
    // object is destroyed.
    QTemporaryDir mRoot;
    // Counts the folders made so far so that each gets a new name; the pre-increment makes the
    // first one store1.
    int mStores = 0;

    // Points the store at a fresh, empty folder.
    void UseFreshStore()
    {
        const QString folder = mRoot.filePath(QString("store%1").arg(++mStores));
        QVERIFY(QDir().mkpath(folder));
        // Both formats are pointed at the folder, so the store lands there whichever format
        // Settings uses.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder);
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder);
        // Confirms that the store file is inside the new folder and does not exist yet.
        QVERIFY(Settings().fileName().startsWith(folder + "/"));
        QVERIFY(!QFile::exists(Settings().fileName()));
    }

    // Writes the store file with the given bytes.
    void WriteStore(QByteArray const& bytes)
    {
        // The name comes from Settings, so the bytes go exactly where the next Settings will read.
        // The folder is made first because the file may sit in a subfolder of the store folder.
        const QString name = Settings().fileName();
        QVERIFY(QDir().mkpath(QFileInfo(name).path()));
        QVERIFY(WriteFileBytes(name, bytes));
    }

private slots:
    void initTestCase()
    {
        // Test mode makes QStandardPaths answer with test folders instead of the user's own.
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(mRoot.isValid());
        // These must be set before any Settings is made: a QSettings built without names takes its
        // file name from the organization and application names.
        QCoreApplication::setOrganizationName("Brastwick");
        QCoreApplication::setApplicationName(app_title());
    }

    void init() { UseFreshStore(); }

    void everyKeyAnswersItsDefault_data()
    {
        QTest::addColumn<QString>("group");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");
        // Each row is named "group/key", so a failing default points straight at its key.
        auto row = [](char const* group, char const* key, QString const& expected) {
            QTest::newRow(qPrintable(QString("%1/%2").arg(group, key)))
                << QString(group) << QString(key) << expected;
        };
        row("general", "dpi_multiplier", "1");
        row("general", "zoom_at_cursor", "0");
        row("general", "show_new_artwork", "1");
        row("general", "jpeg_quality", "99");
        row("new", "canvas_width", "1280");
        row("new", "canvas_height", "720");
        row("new", "dpi", "72");
        row("new", "units", "0");
        row("new", "custom_bg_color", "#ff9900");
        row("new", "background_index", "0");
        row("tools", "automatic_brush_selection", "1");
        row("palette", "tracing_size", "1");
        row("palette", "mixmode_sensitivity", "31");
        row("palette", "button_color_order", "1");
        row("palette", "switch_color_selector", "0");
        row("palette", "button_rgb_hsl", "0");
        row("palette", "radio_button_mode", "2");
        row("palette", "splitter_size_0", "0");
        row("palette", "splitter_size_1", "0");
        row("palette", "splitter_panels_size_0", "0");
        row("palette", "splitter_panels_size_1", "0");
        row("palette", "splitter_frames_size_0", "0");
        row("palette", "splitter_frames_size_1", "0");
        row("safe_boundary", "size_percent", "10");
        row("safe_boundary", "visible", "1");
        row("safe_boundary", "color", "#666666");
        row("safe_boundary", "opacity", "20");
        row("leap", "enabled", "1");
        row("leap", "mouse_press", "0");
        row("wacom", "use_pressure", "1");
        // For each pressure parameter the table holds two keys: checked_ plus the name, always
        // "1", and val_ plus the name, holding the number beside it.
        const char* const pressure[][2] = {
            {"BrushVelkParameterIds::OPACITY", "100"},
            {"StringsParameterIds::PART_NUM", "0"},
            {"StringsParameterIds::VEL_INF", "0"},
            {"StringsParameterIds::SLOW_1", "0"},
            {"StringsParameterIds::MASS_1", "70"},
            {"StringsParameterIds::MASS_2", "70"},
            {"StringsParameterIds::DIST_Z", "100"},
            {"StringsParameterIds::RANDD", "100"},
            {"BrushSimpleParameterIds::OPACITY", "0"},
            {"BrushSimpleParameterIds::SIZE", "100"},
            {"BrushSimpleParameterIds::HARDNESS", "0"},
            {"BrushSimpleParameterIds::STEP", "0"},
            {"BrushEraserParameterIds::OPACITY", "0"},
            {"BrushEraserParameterIds::SIZE", "100"},
            {"BrushEraserParameterIds::HARDNESS", "0"},
            {"BrushEraserParameterIds::STEP", "0"},
            {"BrushOsmelPaintParameterIds::PRESSURE", "100"},
            {"BrushOsmelEraserParameterIds::PRESSURE", "100"},
            {"BrushOsmelSmudgeParameterIds::PRESSURE", "100"},
            {"BrushOsmelBlendParameterIds::PRESSURE", "100"},
        };
        for (auto const& entry : pressure) {
            // qPrintable's pointer lives only until the end of this statement, which is enough
            // because row copies it into a QString inside the call.
            row("wacom", qPrintable(QString("checked_") + entry[0]), "1");
            row("wacom", qPrintable(QString("val_") + entry[0]), entry[1]);
        }
        row("dialog_info", "show_dialog_id_0", "1");
        row("shortcut", "filename", "active");
        row("fluid", "bg_paper_filename", "");
        row("fluid", "bg_paper_color", "#FFFFFF");
        row("fluid", "bg_paper_texture_strength", "100");
        row("animation", "memory", "104857600");
        row("guidelines", "horizontal", "3");
        row("guidelines", "vertical", "3");
        row("final_render", "ext", "name.#.format");
        row("final_render", "filename", "anim");
        row("final_render", "format", "png");
        row("final_render", "iterations", "5000");
        row("final_render", "padding", "5");
        // This default depends on the machine's pictures location, so it is built at run time.
        row("final_render", "path", pictures_location() + "/anim");
        row("final_render", "tmp_dir", "temp-halvane-c86f16ad3");
    }
    void everyKeyAnswersItsDefault()
    {
        QFETCH(QString, group);
        QFETCH(QString, key);
        QFETCH(QString, expected);
        Settings settings;
        settings.beginGroup(group);
        // The table is asked directly, then through a read in the group. A fresh store has no
        // entries, so both must give the table text.
        QCOMPARE(Settings::DefaultText(group, key), expected);
        QCOMPARE(settings.value(key).toString(), expected);
        // A table default wins over the caller's; an empty one leaves the caller's in force.
        QCOMPARE(settings.value(key, "caller").toString(), expected.isEmpty() ? QString("caller") : expected);
        settings.endGroup();
        // Reading defaults must never create the store file.
        QVERIFY(!QFile::exists(settings.fileName()));
    }

    void theTableHoldsNoOtherKeys_data()
    {
        QTest::addColumn<QString>("group");
        QTest::addColumn<QString>("key");
        // Keys the program uses without a table entry, a key under the wrong group, a group
        // written into the key and a group name in another letter case all find nothing. Unlike
        // StoredGroupName, the table matches the group's letter case exactly.
        QTest::newRow("list end") << QString() << QString("END");
        QTest::newRow("recent files") << QString("recent") << QString("fileList");
        QTest::newRow("first start") << QString("first_start") << QString("first_start_v2.0.0");
        QTest::newRow("key without its group") << QString("general") << QString("tracing_size");
        QTest::newRow("group written in the key") << QString("general") << QString("palette/tracing_size");
        QTest::newRow("letter case") << QString("Palette") << QString("tracing_size");
    }
    void theTableHoldsNoOtherKeys()
    {
        QFETCH(QString, group);
        QFETCH(QString, key);
        QCOMPARE(Settings::DefaultText(group, key), QString());
    }

    void storedGroupNames_data()
    {
        QTest::addColumn<QString>("group");
        QTest::addColumn<QString>("stored");
        // Any letter case of "general" is stored as the root group, while other names, even one
        // beginning with "general", keep their own group.
        QTest::newRow("general") << "general"
                                 << "";
        QTest::newRow("General") << "General"
                                 << "";
        QTest::newRow("GENERAL") << "GENERAL"
                                 << "";
        QTest::newRow("other group") << "palette"
                                     << "palette";
        QTest::newRow("longer name") << "generally"
                                     << "generally";
        QTest::newRow("root") << ""
                              << "";
    }
    void storedGroupNames()
    {
        QFETCH(QString, group);
        QFETCH(QString, stored);
        Settings settings;
        QCOMPARE(settings.StoredGroupName(group), stored);
        settings.beginGroup(group);
        QCOMPARE(settings.group(), stored);
        // At the root the defaults are taken from "general", so a root key and a general key share
        // one table entry.
        QCOMPARE(settings.DefaultsGroupName(), stored.isEmpty() ? QString("general") : stored);
        settings.endGroup();
        QCOMPARE(settings.group(), QString());
    }

    void generalIsTheRootGroup()
    {
        {
            Settings settings;
            // Written under "General", the value lands at the root, where childKeys below lists
            // it.
            settings.beginGroup("General");
            settings.setValue("jpeg_quality", 70);
            settings.endGroup();
            settings.beginGroup("palette");
            settings.setValue("tracing_size", 2);
            settings.endGroup();
        }
        Settings settings;
        QVERIFY(settings.childKeys().contains("jpeg_quality"));
        QCOMPARE(settings.value("jpeg_quality").toInt(), 70);
        QCOMPARE(settings.value("palette/tracing_size").toInt(), 2);
        // A root key finds the entry of "general"; other groups' keys need their group.
        QCOMPARE(settings.value("dpi_multiplier").toString(), QString("1"));
        QCOMPARE(settings.value("zoom_at_cursor", "x").toString(), QString("0"));
        // The table is looked up under the current group, "general" at the root, so a group
        // written into the key finds no entry and the caller's "none" comes back.
        QCOMPARE(settings.value("guidelines/horizontal", "none").toString(), QString("none"));
    }

    void callerDefaultsApplyOnlyWithoutAnEntry()
    {
        Settings settings;
        settings.beginGroup("general");
        // The table's 99 beats the caller's 50 when the store has no entry.
        QCOMPARE(settings.value("jpeg_quality", 50).toString(), QString("99"));
        settings.endGroup();
        settings.beginGroup("recent");
        // fileList has no table entry, so the caller's default comes back with its type, a string
        // list. Without a caller default the result is an invalid QVariant.
        const QVariant files = settings.value("fileList", QStringList());
        QCOMPARE(files.userType(), int(QMetaType::QStringList));
        QVERIFY(files.toStringList().isEmpty());
        QVERIFY(!settings.value("fileList").isValid());
        settings.endGroup();
        settings.beginGroup("fluid");
        // An empty table default leaves the caller's "paper.png" in force.
        QCOMPARE(settings.value("bg_paper_filename", "paper.png").toString(), QString("paper.png"));
        settings.endGroup();
    }

    void aStoredValueWins_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::newRow("number") << QVariant(30);
        QTest::newRow("text") << QVariant("#123456");
        // Even an empty stored text counts as a value and beats both defaults.
        QTest::newRow("empty text") << QVariant(QString(""));
    }
    void aStoredValueWins()
    {
        QFETCH(QVariant, stored);
        {
            Settings settings;
            settings.beginGroup("new");
            settings.setValue("dpi", stored);
            settings.endGroup();
        }
        Settings settings;
        settings.beginGroup("new");
        // The stored value beats the caller's 11 and the table's 72, while the untouched units key
        // still gives its table default.
        QCOMPARE(settings.value("dpi", 11).toString(), stored.toString());
        QCOMPARE(settings.value("units").toString(), QString("0"));
    }

    void integersStayInRange_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<int>("expected");
        QTest::addColumn<int>("withoutEntry");
        // ReadInt(key, 0, 2, 0) is read twice. Under tracing_size the table default is 1; under a
        // key with no table entry the fallback 0 stands in. Numbers outside 0 to 2 take the nearer
        // bound, while text that is no whole number, a fraction, empty text, a list and a missing
        // entry give the default.
        QTest::newRow("in range") << QVariant("2") << 2 << 2;
        QTest::newRow("above") << QVariant("7") << 2 << 2;
        QTest::newRow("below") << QVariant("-3") << 0 << 0;
        // These 20 digits lie past even the unsigned 64-bit range, so the text counts as no number
        // and gives the default rather than the bound.
        QTest::newRow("huge") << QVariant("99999999999999999999") << 1 << 0;
        QTest::newRow("not a number") << QVariant("abc") << 1 << 0;
        QTest::newRow("fraction") << QVariant("1.5") << 1 << 0;
        QTest::newRow("empty") << QVariant(QString()) << 1 << 0;
        QTest::newRow("list") << QVariant(QStringList{"2", "0"}) << 1 << 0;
        QTest::newRow("nothing stored") << QVariant() << 1 << 0;
    }
    void integersStayInRange()
    {
        QFETCH(QVariant, stored);
        QFETCH(int, expected);
        QFETCH(int, withoutEntry);
        Settings settings;
        settings.beginGroup("palette");
        // The "nothing stored" row writes nothing, so the key stays absent.
        if (stored.isValid())
            settings.setValue("tracing_size", stored);
        QCOMPARE(settings.ReadInt("tracing_size", 0, 2, 0), expected);
        // Without a table entry the caller's fallback stands in.
        if (stored.isValid())
            settings.setValue("no_such_key", stored);
        QCOMPARE(settings.ReadInt("no_such_key", 0, 2, 0), withoutEntry);
    }

    // Past int a value takes the nearer bound: Qt's conversion to int kept only the low 32 bits
    // (-2147483649 read as 2147483647, 4294967301 as 5), and a double past qint64 was undefined.
    void integersPastIntTakeTheNearerBound_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<int>("expected");
        QTest::newRow("just below int") << QVariant("-2147483649") << 0;
        QTest::newRow("2^32 + 5") << QVariant("4294967301") << 100;
        QTest::newRow("largest qint64") << QVariant("9223372036854775807") << 100;
        QTest::newRow("smallest qint64") << QVariant("-9223372036854775808") << 0;
        QTest::newRow("qint64 2^32 + 5") << QVariant(qlonglong(4294967301LL)) << 100;
        QTest::newRow("largest quint64") << QVariant(std::numeric_limits<qulonglong>::max()) << 100;
        QTest::newRow("double 1e39") << QVariant(1e39) << 100;
        QTest::newRow("double -1e39") << QVariant(-1e39) << 0;
        QTest::newRow("double infinity") << QVariant(std::numeric_limits<double>::infinity()) << 100;
        QTest::newRow("double not a number") << QVariant(std::numeric_limits<double>::quiet_NaN()) << 50;
        QTest::newRow("double 2^32 + 5") << QVariant(4294967301.0) << 100;
        QTest::newRow("double 42") << QVariant(42.0) << 42;
    }
    void integersPastIntTakeTheNearerBound()
    {
        QFETCH(QVariant, stored);
        QFETCH(int, expected);
        Settings settings;
        settings.setValue("no_such_key", stored);
        // Bounds are 0 to 100 with fallback 50. Values past int, whether text, 64-bit integers or
        // doubles, clamp to the nearer bound; NaN, which is nearer to neither, takes the fallback.
        QCOMPARE(settings.ReadInt("no_such_key", 0, 100, 50), expected);
        // The whole int range too: no bound cuts in.
        const int wide = settings.ReadInt("no_such_key", INT_MIN, INT_MAX, 50);
        // With bounds INT_MIN and INT_MAX, the rows that clamped to 100 give INT_MAX and those
        // that clamped to 0 give INT_MIN. 42 and the NaN fallback 50 come back unchanged.
        QCOMPARE(wide, expected == 100 ? INT_MAX : expected == 0 ? INT_MIN : expected);
    }

    // A real read through here is finite and in range: absent gives the table's default, no number
    // the caller's fallback, a number outside the range (infinities too) the nearer bound.
    void realsAreFiniteAndInRange_data()
    {
        // ReadReal(key, 0, 100, 7) reads fluid/bg_paper_texture_strength, whose table default is
        // 100, so an absent key gives 100. Text that is no number, empty text, a list and NaN give
        // the fallback 7; -1, 1e39, 1e300 and the infinities give the nearer bound.
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<double>("expected");
        QTest::newRow("nothing stored") << QVariant() << 100.0;
        QTest::newRow("55.5") << QVariant("55.5") << 55.5;
        QTest::newRow("-1") << QVariant("-1") << 0.0;
        QTest::newRow("1e39") << QVariant("1e39") << 100.0;
        QTest::newRow("inf") << QVariant("inf") << 100.0;
        QTest::newRow("-inf") << QVariant("-inf") << 0.0;
        QTest::newRow("nan") << QVariant("nan") << 7.0;
        QTest::newRow("double nan") << QVariant(std::numeric_limits<double>::quiet_NaN()) << 7.0;
        QTest::newRow("double 1e300") << QVariant(1e300) << 100.0;
        QTest::newRow("text") << QVariant("much") << 7.0;
        QTest::newRow("empty") << QVariant(QString()) << 7.0;
        QTest::newRow("list") << QVariant(QStringList{"1", "2"}) << 7.0;
        // 5000 nines are read as a number beyond 100 and clamp to 100, rather than counting as no
        // number.
        QTest::newRow("oversized digits") << QVariant(QString(5000, '9')) << 100.0;
    }
    void realsAreFiniteAndInRange()
    {
        QFETCH(QVariant, stored);
        QFETCH(double, expected);
        Settings settings;
        settings.beginGroup("fluid");
        if (stored.isValid())
            settings.setValue("bg_paper_texture_strength", stored);
        const double read = settings.ReadReal("bg_paper_texture_strength", 0.0, 100.0, 7.0);
        // Finiteness is checked apart from the value, since a NaN result would never compare
        // equal.
        QVERIFY(std::isfinite(read));
        QCOMPARE(read, expected);
    }

    void damagedStoresGiveSaneValues_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        // Each row writes a whole store file. The rows are a valid one, its first half, the same
        // bytes with every third bit flipped, 4096 bytes of noise, a 4 MiB value, typed markers
        // with broken contents and a group header that never closes.
        const QByteArray valid = "[General]\njpeg_quality=80\n\n[palette]\ntracing_size=2\n"
                                 "splitter_panels_size_0=120\n\n[recent]\nfileList=/a.hlv, /b.hlv\n";
        QTest::newRow("valid") << valid;
        QTest::newRow("truncated") << valid.left(valid.size() / 2);
        QTest::newRow("bit-flipped") << flipped_bits(valid, 3);
        QTest::newRow("binary") << noise(4096, 7);
        QTest::newRow("oversized value")
            << QByteArray("[palette]\ntracing_size=") + QByteArray(4 << 20, '9') + "\n";
        QTest::newRow("wrong types") << QByteArray("[palette]\ntracing_size=@Variant(\\0\\0\\0\\x7f\\0\\0)\n"
                                                   "[General]\njpeg_quality=@ByteArray(\n");
        QTest::newRow("unterminated group") << QByteArray("[palette\ntracing_size=1\n[");
    }
    void damagedStoresGiveSaneValues()
    {
        QFETCH(QByteArray, bytes);
        // The damaged file is in place before the first Settings opens it.
        WriteStore(bytes);
        Settings settings;
        settings.beginGroup("palette");
        const int size = settings.ReadInt("tracing_size", 0, 2, 1);
        // Whatever the file holds, each bounded read stays inside its range.
        QVERIFY(size >= 0 && size <= 2);
        // The results of this read and the fileList read are not checked: they only have to
        // return.
        settings.value("splitter_panels_size_0").toInt();
        settings.endGroup();
        settings.beginGroup("general");
        const int quality = settings.ReadInt("jpeg_quality", 1, 100, 99);
        QVERIFY(quality >= 1 && quality <= 100);
        settings.endGroup();
        settings.beginGroup("recent");
        settings.value("fileList", QStringList()).toStringList();
        settings.endGroup();
        // The rest of the table is still there.
        settings.beginGroup("new");
        QCOMPARE(settings.value("canvas_width").toInt(), 1280);
    }
};

QTEST_GUILESS_MAIN(TestSettings)
#include "test_settings.moc"
