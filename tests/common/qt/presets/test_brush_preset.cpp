/*
 * Tests BrushPreset, which keeps a brush's settings as a '|'-separated text record and stores that
 * record with an icon in a PNG or JPEG file. WriteText turns a brush, a basic colour and a
 * gradient into the record; ReadText applies a record to a brush and reports the colour or
 * gradient, and which of the two the record uses, through its pointer arguments. SaveToFile writes
 * the icon as the picture with the record in its comment, and LoadFromFile reads both back. The
 * tests cover the exact record layout, round trips, accepted and refused versions, damaged
 * records, damaged or oversized files, and name formatting.
 */
#include "common/painter/base/parameter_bool.h"
#include "common/painter/base/parameter_enum.h"
#include "common/painter/base/parameter_float.h"
#include "common/painter/base/parameter_int.h"
#include "common/painter/files/metadata_handler.h"
#include "common/painter/image/gradient.h"
#include "common/qt/presets/brush_preset.h"
#include "support/named_pipe.h"
#include "support/strand_host.h"
#include "support/watchdog.h"

#include <QImage>
#include <QTemporaryDir>
#include <QtTest>

namespace
{
using BIds = BrushVelkParameterIds;
using SIds = StringsParameterIds;

struct StrandBrush
{
    StrandHost host{32, 32};
    // The opacity's input in hundredths, as the brush's slider shows it.
    StrandBrush() { P().GetFloat(BIds::OPACITY)->GetRangeMap()->mStep = 0.01f; }
    // b() gives the host's brush; P() reaches the brush's own parameters and S() those of its
    // strings.
    BrushVelk* b() { return host.brush.get(); }
    Parameters<BIds::Enum>& P() { return b()->mParameters; }
    Parameters<SIds::Enum>& S() { return b()->mStrings.mParameters; }

    // The settings of the record's example.
    void Example()
    {
        // These are the values whose record exampleToTheCharacter checks token by token.
        S().GetInt(SIds::PART_NUM)->SetValue(100);
        P().GetInt(BIds::STEP)->SetValue(1);
        P().GetInt(BIds::DETAIL)->SetValue(1);
        P().GetBool(BIds::DO_FILL)->SetValue(true);
        P().GetBool(BIds::USE_SPLINES)->SetValue(true);
        P().GetBool(BIds::USE_ANTI_ALIASING)->SetValue(true);
        S().GetEnum(SIds::MOUSE_FOLLOW_MODE)->SetValue(0);
        P().GetFloat(BIds::FADE)->SetValue(1.0f);
        // Opacity 30.5 on the 1 to 100 scale is written as P|30, so the record drops the fraction.
        P().GetFloat(BIds::OPACITY)->SetValueInScaled(30.5f, 1.0f, 100.0f);
        P().GetEnum(BIds::BLENDING_MODE)->SetValue(0);
    }
};

QString example_text()
{
    StrandBrush brush;
    brush.Example();
    BrushPreset preset;
    // The colour 255, 128, 0 appears as C|255|128|0, and the last argument true picks the
    // basic-colour form over the gradient form.
    preset.WriteText(brush.b(), ColorAuc(255, 128, 0, 255), Gradient(QColor(0, 0, 0, 0)), true);
    return preset.GetText();
}

// The example record with a red icon of that size.
BrushPreset example_preset(QSize icon)
{
    QImage image(icon, QImage::Format_ARGB32);
    image.fill(Qt::red);
    BrushPreset p;
    p.SetIcon(QPixmap::fromImage(image));
    // A preset needs both an icon and a text to be saved.
    p.SetText(example_text());
    return p;
}

BrushPreset with_text(QString const& text)
{
    BrushPreset p;
    p.SetText(text);
    return p;
}
} // namespace

class TestBrushPreset : public QObject
{
    Q_OBJECT
private slots:
    void exampleToTheCharacter()
    {
        const QString text = example_text();
        // The head holds version 150, the colour, opacity 30 and blending code 2 (mode 0, see
        // blendingCodes), then BRU and the brush's keyed values; 10 head tokens and 32 from BRU to
        // END make 42.
        QVERIFY2(text.startsWith("V|150|C|255|128|0|P|30|S|2|BRU|A|0|B|100|C|"), qPrintable(text));
        QVERIFY2(text.endsWith("|K|1|L|10|M|1|N|1|O|1|END"), qPrintable(text));
        QCOMPARE(text.split('|').size(), 42);
    }

    void gradientFormHas78Tokens()
    {
        StrandBrush brush;
        Gradient g(QColor(0, 0, 0, 0));
        g.SetColorActive(3, false);
        g.SetColor(4, QColor(1, 2, 3));
        BrushPreset preset;
        preset.WriteText(brush.b(), ColorAuc(), g, false);
        const QStringList t = preset.GetText().split('|');
        // In gradient form, tokens 5 to 13 are the nine active flags and 14 to 40 the nine RGB
        // triples, with BRU at 46; 46 tokens before BRU and the same 32 after make 78. Flag 3 sits
        // at 5 + 3 = 8 as F, and colour 4's red at 14 + 3 * 4 = 26.
        QCOMPARE(t.size(), 78);
        QCOMPARE(t[2], QString("G"));
        QCOMPARE(t[8], QString("F"));
        QCOMPARE(t[26], QString("1"));
        QVERIFY(t[41].isEmpty() && t[42].isEmpty() && t[44].isEmpty());
        QCOMPARE(t[46], QString("BRU"));
    }

    void roundTrip_data()
    {
        QTest::addColumn<bool>("colour");
        QTest::addColumn<bool>("applyMode");
        QTest::newRow("colour, mode") << true << true;
        QTest::newRow("colour, no mode") << true << false;
        QTest::newRow("gradient, mode") << false << true;
    }
    void roundTrip()
    {
        QFETCH(bool, colour);
        QFETCH(bool, applyMode);
        StrandBrush a;
        // The follow mode first: each mode keeps its own set of values.
        a.S().GetEnum(SIds::MOUSE_FOLLOW_MODE)->SetValue(2);
        a.S().GetInt(SIds::PART_NUM)->SetValue(57);
        a.P().GetInt(BIds::STEP)->SetValue(4);
        a.P().GetInt(BIds::DETAIL)->SetValue(3);
        a.P().GetBool(BIds::DO_FILL)->SetValue(false);
        a.P().GetBool(BIds::USE_SPLINES)->SetValue(false);
        a.P().GetFloat(BIds::FADE)->SetValue(4.0f);
        a.P().GetFloat(BIds::OPACITY)->SetValueInScaled(70.5f, 1.0f, 100.0f);
        a.P().GetEnum(BIds::BLENDING_MODE)->SetValue(1);
        Gradient g(QColor(0, 0, 0, 0));
        g.SetColor(2, QColor(9, 99, 199));
        g.SetColorActive(6, false);
        BrushPreset preset;
        preset.WriteText(a.b(), ColorAuc(1, 2, 3, 255), g, colour);

        StrandBrush b;
        ColorAuc c(0, 0, 0, 0);
        Gradient got(QColor(0, 0, 0, 0));
        bool usesColour = !colour;
        QVERIFY(preset.ReadText(b.b(), applyMode, &c, &got, &usesColour));
        QCOMPARE(usesColour, colour);
        QCOMPARE(b.S().GetInt(SIds::PART_NUM)->GetValue(), 57);
        QCOMPARE(b.P().GetInt(BIds::STEP)->GetValue(), 4);
        QCOMPARE(b.P().GetInt(BIds::DETAIL)->GetValue(), 3);
        QCOMPARE(b.P().GetBool(BIds::DO_FILL)->GetValue(), false);
        QCOMPARE(b.P().GetBool(BIds::USE_SPLINES)->GetValue(), false);
        QCOMPARE(b.S().GetEnum(SIds::MOUSE_FOLLOW_MODE)->GetValue(), 2);
        QCOMPARE(b.P().GetFloat(BIds::FADE)->GetValue(), 4.0f);
        QCOMPARE(int(b.P().GetFloat(BIds::OPACITY)->GetValueInScaled(1.0f, 100.0f)), 70);
        QCOMPARE(b.P().GetEnum(BIds::BLENDING_MODE)->GetValue(), applyMode ? 1 : 0);
        // These string values need only come back within 0.1 percent plus 0.001, so the record may
        // keep them rounded.
        for (SIds::Enum id : {SIds::NORM_LEN, SIds::VEL_INF, SIds::MASS_1, SIds::DIST_Z})
            QVERIFY(std::fabs(b.S().GetFloat(id)->GetValueIn() - a.S().GetFloat(id)->GetValueIn()) <=
                    std::fabs(a.S().GetFloat(id)->GetValueIn()) * 1e-3f + 1e-3f);
        if (colour) {
            QCOMPARE(int(c.r), 1);
            QCOMPARE(int(c.b), 3);
            QCOMPARE(int(c.a), 255);
        } else {
            // Gradient colours and active flags come back, including entry 5, which was left as
            // the gradient made it.
            QCOMPARE(got.mColors[2], QColor(9, 99, 199));
            QVERIFY(!got.mActive[6]);
            QCOMPARE(bool(got.mActive[5]), bool(g.mActive[5]));
        }
    }

    void fadeCodes_data()
    {
        QTest::addColumn<float>("fade");
        QTest::addColumn<QString>("code");
        // Fade 0 is written with L|0| and fade 10 with L|1|, and reading the record over a brush
        // set to 5 restores the exact fade.
        QTest::newRow("t 0") << 0.0f << "L|0|";
        QTest::newRow("t 10") << 10.0f << "L|1|";
    }
    void fadeCodes()
    {
        QFETCH(float, fade);
        QFETCH(QString, code);
        StrandBrush a;
        a.P().GetFloat(BIds::FADE)->SetValue(fade);
        BrushPreset p;
        p.WriteText(a.b(), ColorAuc(), Gradient(QColor(0, 0, 0, 0)), true);
        QVERIFY(p.GetText().contains(code));
        StrandBrush b;
        b.P().GetFloat(BIds::FADE)->SetValue(5.0f);
        ColorAuc c;
        Gradient g(QColor(0, 0, 0, 0));
        bool form = false;
        QVERIFY(p.ReadText(b.b(), true, &c, &g, &form));
        QCOMPARE(b.P().GetFloat(BIds::FADE)->GetValue(), fade);
    }

    void versions_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<bool>("read");
        QTest::newRow("150") << "150" << true;
        QTest::newRow("151") << "151" << false;
        QTest::newRow("1999") << "1999" << false;
        QTest::newRow("2000") << "2000" << true;
    }
    void versions()
    {
        QFETCH(QString, version);
        QFETCH(bool, read);
        QString text = example_text();
        // The first five characters are "V|150"; the rows show 150 and 2000 accepted and 151 and
        // 1999 refused.
        text.replace(0, 5, "V|" + version);
        StrandBrush b;
        b.S().GetInt(SIds::PART_NUM)->SetValue(7);
        ColorAuc c(0, 0, 0, 0);
        Gradient g(QColor(0, 0, 0, 0));
        bool form = false;
        QCOMPARE(with_text(text).ReadText(b.b(), true, &c, &g, &form), read);
        // A refused record changes nothing: the part number stays 7 and the colour's red stays 0.
        QCOMPARE(b.S().GetInt(SIds::PART_NUM)->GetValue(), read ? 100 : 7);
        QCOMPARE(int(c.r), read ? 255 : 0);
    }

    // Damaged records: what is read stays, the rest is refused.
    void damaged_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("result");
        QTest::addColumn<int>("partNum");   // after reading; 7 before
        QTest::addColumn<int>("opacity");   // code after reading; 50 before
        QTest::addColumn<int>("red");       // of the basic colour; 9 before
        QTest::addColumn<bool>("antiAliasing");
        // An empty record and a lone V are refused before anything changes.
        QTest::newRow("empty") << "" << false << 7 << 50 << 9 << true;
        QTest::newRow("V alone") << "V" << false << 7 << 50 << 9 << true;
        // The colour is applied as soon as it is read, so red is 200 even though the record then
        // fails.
        QTest::newRow("truncated head") << "V|150|C|200|100|50" << false << 7 << 50 << 200 << true;
        // An unknown key fails the read, but B|33 read before it stays; anti-aliasing has dropped
        // to false because no O|1 was read.
        QTest::newRow("key Z") << "V|150|C|1|2|3|P|30|S|2|BRU|B|33|Z|1|K|2|END" << false << 33 << 50 << 1 << false;
        QTest::newRow("no O") << "V|150|C|1|2|3|P|30|S|2|BRU|B|33|END" << true << 33 << 30 << 1 << false;
        // Reading goes on past an END right after BRU, so the later B|34 and O|1 still apply.
        QTest::newRow("END inside") << "V|150|C|1|2|3|P|30|S|2|BRU|END|B|34|O|1|END" << true << 34 << 30 << 1 << true;
        QTest::newRow("key without value") << "V|150|C|1|2|3|P|30|S|2|BRU|B|35|O" << true << 35 << 30 << 1 << false;
        // Opacity 0 and an unparsable opacity both end at the bottom of the range, 1.
        QTest::newRow("opacity 0") << "V|150|C|1|2|3|P|0|S|2|BRU|END" << true << 7 << 1 << 1 << false;
        QTest::newRow("opacity abc") << "V|150|C|1|2|3|P|abc|S|2|BRU|END" << true << 7 << 1 << 1 << false;
        // Only the channel's low byte is kept: 257 becomes 1.
        QTest::newRow("channel low bits") << "V|150|C|257|2|3|P|30|S|2|BRU|END" << true << 7 << 30 << 1 << false;
        // A negative part number ends as 1.
        QTest::newRow("signed value") << "V|150|C|1|2|3|P|30|S|2|BRU|B|-5|END" << true << 1 << 30 << 1 << false;
    }
    void damaged()
    {
        QFETCH(QString, text);
        QFETCH(bool, result);
        QFETCH(int, partNum);
        QFETCH(int, opacity);
        QFETCH(int, red);
        QFETCH(bool, antiAliasing);
        StrandBrush b;
        b.S().GetInt(SIds::PART_NUM)->SetValue(7);
        // Opacity 50.5 shows as 50 before reading.
        b.P().GetFloat(BIds::OPACITY)->SetValueInScaled(50.5f, 1.0f, 100.0f);
        b.P().GetBool(BIds::USE_ANTI_ALIASING)->SetValue(true);
        ColorAuc c(9, 9, 9, 9);
        Gradient g(QColor(0, 0, 0, 0));
        bool form = false;
        QCOMPARE(with_text(text).ReadText(b.b(), true, &c, &g, &form), result);
        QCOMPARE(b.S().GetInt(SIds::PART_NUM)->GetValue(), partNum);
        // Up to the rounding of the input to its step.
        QVERIFY(qAbs(int(b.P().GetFloat(BIds::OPACITY)->GetValueInScaled(1.0f, 100.0f)) - opacity) <= 1);
        QCOMPARE(int(c.r), red);
        QCOMPARE(b.P().GetBool(BIds::USE_ANTI_ALIASING)->GetValue(), antiAliasing);
    }

    void blendingCodes_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<int>("mode");
        // The S code is 2 minus the mode: 2 gives 0, 1 gives 1, 0 gives 2, and an unknown code
        // such as 7 gives mode 0.
        QTest::newRow("2 is mode 0") << "2" << 0;
        QTest::newRow("1 is mode 1") << "1" << 1;
        QTest::newRow("0 is mode 2") << "0" << 2;
        QTest::newRow("7 is mode 0") << "7" << 0;
    }
    void blendingCodes()
    {
        QFETCH(QString, code);
        QFETCH(int, mode);
        StrandBrush b;
        // The brush starts at mode 1, so each row shows the code was applied.
        b.P().GetEnum(BIds::BLENDING_MODE)->SetValue(1);
        ColorAuc c;
        Gradient g(QColor(0, 0, 0, 0));
        bool form = false;
        QVERIFY(with_text("V|150|C|1|2|3|P|30|S|" + code + "|BRU|END").ReadText(b.b(), true, &c, &g, &form));
        QCOMPARE(b.P().GetEnum(BIds::BLENDING_MODE)->GetValue(), mode);
    }

    void gradientBitsAndQForm()
    {
        // The record is built token by token: nine flags with X at entry 4 and T elsewhere, then
        // colour values 0, 9, 18 and so on, so entry 1 holds tokens 3 to 5, which are 27, 36 and
        // 45.
        QStringList t = QString("V|150|G|1|3").split('|');
        for (int i = 0; i < 9; ++i)
            t << (i == 4 ? "X" : "T");
        for (int i = 0; i < 27; ++i)
            t << QString::number(i * 9);
        t << "" << "" << "30" << "" << "2" << "BRU" << "END";
        t[2] = "Q";
        StrandBrush b;
        ColorAuc c;
        Gradient g(QColor(0, 0, 0, 0));
        bool form = true;
        QVERIFY(with_text(t.join('|')).ReadText(b.b(), true, &c, &g, &form));
        QVERIFY(!form);
        QVERIFY(!g.mActive[4]);
        QVERIFY(g.mActive[3]);
        QCOMPARE(g.mColors[1], QColor(27, 36, 45));
        // The value 3 at token 4 becomes the gradient's time value.
        QCOMPARE(g.mTimeValue, 3.0f);
    }

    void names_data()
    {
        QTest::addColumn<QString>("in");
        QTest::addColumn<QString>("out");
        // SetName turns underscores into spaces, folds a run of underscores and spaces into one
        // space, and capitalises each word's first letter while leaving the rest as they are:
        // "fire__ storm" becomes "Fire Storm" and "__a" becomes " A".
        QTest::newRow("my_brush") << "my_brush" << "My Brush";
        QTest::newRow("fire__ storm") << "fire__ storm" << "Fire Storm";
        QTest::newRow("Brush 02") << "Brush 02" << "Brush 02";
        QTest::newRow("__a") << "__a" << " A";
        QTest::newRow("a_") << "a_" << "A ";
        QTest::newRow("empty") << "" << "";
        QTest::newRow("inner case kept") << "miXed_up" << "MiXed Up";
    }
    void names()
    {
        QFETCH(QString, in);
        QFETCH(QString, out);
        BrushPreset p;
        p.SetName(in);
        QCOMPARE(p.GetName(), out);
    }

    // The writer writes a PNG or a JPEG by the name's suffix; the reader reads what the file
    // holds, whatever it is called (a dropped or downloaded preset passes through a ".png" name).
    void saveAndLoad_data()
    {
        QTest::addColumn<QString>("saved");
        QTest::addColumn<QString>("loaded");
        QTest::newRow("PNG") << "one.png"
                             << "one.png";
        QTest::newRow("JPEG") << "one.jpg"
                              << "one.jpg";
        QTest::newRow("JPEG under a .png name") << "one.jpg"
                                                << "copy.png";
        QTest::newRow("PNG under a .jpg name") << "one.png"
                                               << "copy.jpg";
    }
    void saveAndLoad()
    {
        QFETCH(QString, saved);
        QFETCH(QString, loaded);
        QTemporaryDir dir;
        BrushPreset p = example_preset(QSize(20, 10));
        QVERIFY(p.SaveToFile(dir.filePath(saved)));
        // Copying to the other suffix shows the reader goes by the file's content, not its name.
        if (loaded != saved)
            QVERIFY(QFile::copy(dir.filePath(saved), dir.filePath(loaded)));
        BrushPreset q;
        QVERIFY(q.LoadFromFile(dir.filePath(loaded)));
        QCOMPARE(q.GetText(), p.GetText());
        QCOMPARE(q.GetIcon().size(), QSize(20, 10));
        // Loading does not take a name from the file name.
        QVERIFY(q.GetName().isEmpty());
        // A red icon, within what the JPEG's compression changes.
        const QColor centre = q.GetIcon().toImage().pixelColor(10, 5);
        QVERIFY2(centre.red() > 230 && centre.green() < 25 && centre.blue() < 25, qPrintable(centre.name()));
    }

    // Damaged JPEG presets are refused, never half read: cut short anywhere, a comment length
    // flipped, a picture that is no picture behind a good comment.
    void damagedJpegPresets()
    {
        QTemporaryDir dir;
        QVERIFY(example_preset(QSize(24, 16)).SaveToFile(dir.filePath("good.jpg")));
        QFile f(dir.filePath("good.jpg"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        f.close();
        // The comment segment right after the JFIF header.
        QCOMPARE(bytes.mid(20, 2), QByteArray::fromHex("fffe"));
        // Each damaged version is written under a .png name, so the loader has to detect the JPEG
        // by content; the lambda returns false if the write itself fails and can hand back
        // whatever text was read.
        auto loads = [&](QByteArray const& data, QString* text = nullptr) {
            QFile out(dir.filePath("damaged.png"));
            if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(data) != data.size())
                return false;
            out.close();
            BrushPreset r;
            const bool ok = r.LoadFromFile(out.fileName());
            if (text)
                *text = r.GetText();
            return ok;
        };
        QString text;
        QVERIFY(loads(bytes, &text));
        // Every prefix up to 64 bytes is tried, then every 97th length after that; each must be
        // refused.
        for (int cut = 1; cut < bytes.size(); cut += cut < 64 ? 1 : 97)
            QVERIFY2(!loads(bytes.left(cut)), qPrintable(QString("cut at %1 of %2").arg(cut).arg(bytes.size())));
        // The length is big-endian in bytes 22 and 23, so each pass flips one bit of its low byte.
        for (int bit = 0; bit < 8; ++bit) {
            QByteArray flipped = bytes;
            flipped[23] = char(flipped[23] ^ (1 << bit)); // the comment's length
            QString read;
            // Read at all, it is the whole comment or the file reads as no preset.
            QVERIFY(!loads(flipped, &read) || read == text);
        }
        QByteArray noPicture = bytes;
        // Finds the first start-of-scan marker, which must come after the comment at byte 20.
        const int scan = noPicture.indexOf(QByteArray::fromHex("ffda"));
        QVERIFY(scan > 20);
        noPicture.replace(scan, 2, QByteArray::fromHex("ffd9")); // ends before its picture
        QVERIFY(!loads(noPicture));
    }

    void filesThatAreNoPresets()
    {
        QTemporaryDir dir;
        QImage image(8, 8, QImage::Format_ARGB32);
        image.fill(Qt::blue);
        // Empty text: the picture is written, the save fails.
        BrushPreset empty;
        empty.SetIcon(QPixmap::fromImage(image));
        QVERIFY(!empty.SaveToFile(dir.filePath("empty.png")));
        QVERIFY(QFileInfo::exists(dir.filePath("empty.png")));
        BrushPreset q;
        QVERIFY(!q.LoadFromFile(dir.filePath("empty.png")));
        // A comment chunk alone is no picture.
        BrushPreset good;
        good.SetIcon(QPixmap::fromImage(image));
        good.SetText(example_text());
        QVERIFY(good.SaveToFile(dir.filePath("good.png")));
        QFile f(dir.filePath("good.png"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QByteArray bytes = f.readAll();
        f.close();
        // The chunk's type is followed directly by its keyword; its 4-byte big-endian length sits
        // just before the type.
        const int at = bytes.indexOf("tEXtComment");
        QVERIFY(at > 0);
        QByteArray noImage = bytes;
        // Overwriting the 8-byte PNG signature leaves the comment chunk in a file that is no
        // longer a picture.
        noImage.replace(0, 8, QByteArray(8, 'x'));
        QFile bad(dir.filePath("noimage.png"));
        QVERIFY(bad.open(QIODevice::WriteOnly));
        bad.write(noImage);
        bad.close();
        QVERIFY(!q.LoadFromFile(dir.filePath("noimage.png")));
        // Truncated and bit-flipped files are refused, not half read.
        for (int cut : {20, at + 8, bytes.size() - 13}) {
            QFile t(dir.filePath("cut.png"));
            QVERIFY(t.open(QIODevice::WriteOnly | QIODevice::Truncate));
            t.write(bytes.left(cut));
            t.close();
            BrushPreset r;
            QVERIFY(!r.LoadFromFile(dir.filePath("cut.png")));
        }
        QByteArray flipped = bytes;
        // Flips bit 6 of the length's third byte, so the chunk claims a different size than its
        // data.
        flipped[at - 2] = char(flipped[at - 2] ^ 0x40); // the chunk's length
        QFile fl(dir.filePath("flip.png"));
        QVERIFY(fl.open(QIODevice::WriteOnly));
        fl.write(flipped);
        fl.close();
        BrushPreset r;
        QVERIFY(!r.LoadFromFile(dir.filePath("flip.png")) || r.GetText() == good.GetText());
        // A missing file is refused.
        QVERIFY(!q.LoadFromFile(dir.filePath("missing.png")));
        // Opening a pipe waited for a writer for ever.
        QVERIFY(MakeNamedPipe(dir.filePath("pipe.png")));
        Watchdog watchdog("loading a preset from a pipe", 30);
        // A named pipe under a .png name must be refused without waiting for a writer.
        QVERIFY(!q.LoadFromFile(dir.filePath("pipe.png")));
    }

    // Files in the presets folder are read whole and their icons decoded whole: one that is larger
    // than a picture carrying settings is refused before it is read (sparse here, so it costs no
    // disk), and an icon larger than an icon may be before it is decoded. Nothing is thrown.
    void oversizedPresetsAreRefused_data()
    {
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<qint64>("fileSize"); // the preset padded to this size; 0 leaves it
        QTest::addColumn<int>("iconSide");
        QTest::addColumn<bool>("loads");
        for (char const* suffix : {"png", "jpg"}) {
            QTest::addRow("%s small", suffix) << suffix << qint64(0) << 64 << true;
            // A file of exactly kMaxFileBytes still loads and one byte more is refused; likewise
            // an icon side of 2048 loads and 2049 is refused.
            QTest::addRow("%s padded to the largest file", suffix)
                << suffix << qint64(MetadataHandler::kMaxFileBytes) << 64 << true;
            QTest::addRow("%s a byte beyond the largest file", suffix)
                << suffix << qint64(MetadataHandler::kMaxFileBytes + 1) << 64 << false;
            QTest::addRow("%s a hundred gigabytes", suffix) << suffix << (qint64(100) << 30) << 64 << false;
            QTest::addRow("%s the largest icon", suffix) << suffix << qint64(0) << 2048 << true;
            QTest::addRow("%s an icon beyond the largest", suffix) << suffix << qint64(0) << 2049 << false;
        }
    }
    void oversizedPresetsAreRefused()
    {
        QFETCH(QString, suffix);
        QFETCH(qint64, fileSize);
        QFETCH(int, iconSide);
        QFETCH(bool, loads);
        QTemporaryDir dir;
        QString const path = dir.filePath("preset." + suffix);
        // The icon's side is the row's limit being tested; the file size is changed only
        // afterwards.
        QVERIFY(example_preset(QSize(iconSide, iconSide)).SaveToFile(path));
        if (fileSize > 0) {
            // Zero bytes after the picture's end: readers stop at its last chunk.
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadWrite));
            QVERIFY(f.resize(fileSize));
        }
        BrushPreset q;
        bool loaded = false;
        {
            Watchdog watchdog("loading an oversized preset", 60);
            loaded = q.LoadFromFile(path);
        }
        QCOMPARE(loaded, loads);
        // The icon size is checked only when the load succeeds.
        if (loads)
            QCOMPARE(q.GetIcon().size(), QSize(iconSide, iconSide));
    }
};

QTEST_MAIN(TestBrushPreset)
#include "test_brush_preset.moc"
