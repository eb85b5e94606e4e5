// The parts of the light-field artwork file that stand without layers: the light-field subtree,
// the timeline, the final-render settings and the number checks.
#include "common/painter/base/parameter_bool.h"
#include "common/painter/base/parameter_color.h"
#include "common/painter/base/parameter_coord2.h"
#include "common/painter/base/parameter_enum.h"
#include "common/painter/base/parameter_float.h"
#include "common/painter/base/parameter_int.h"
#include "halvane/files/file_format_kestra.h"
#include "common/painter/image/gradient.h"
#include "common/painter/image/image_one_frame_float.h"
#include "common/painter/image/palette.h"
#include "common/painter/animation/animation.h"
#include "halvane/lightfield/kestra_fields.h"
#include "support/fake_painter.h"
#include "support/private_settings.h"

#include <QDomDocument>
#include <QTemporaryDir>
#include <QTextStream>
#include <QtTest>
#include <cmath>
#include <cstring>
#include <limits>
#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipnewinfo.h>
#include <stdexcept>

namespace
{

using Ids = KestraFieldsParameterIds;

// Runs the writer for one light-field layer into a string, so tests can compare the exact text.
// The flush is needed because QTextStream buffers, and without it the returned string could lack
// the tail of the subtree.
QString Subtree(KestraFields const& fields, Palette* palette)
{
    QString text;
    QTextStream out(&text);
    FileFormatKestra::WriteKestraLayer(out, fields, palette);
    out.flush();
    return text;
}

// Wraps the given children in a layer element of type KESTRA and parses it into the document.
// Attributes are pasted in raw, so they must start with a space, as in " tiling='1'". A parse
// error is only logged, and the test then goes on with whatever documentElement returns.
QDomElement LayerElement(QDomDocument& document, QString const& children, QString const& attributes = "")
{
    QString const xml = "<layer type='KESTRA'" + attributes + ">\n" + children + "</layer>";
    QString error;
    if (!document.setContent(xml, false, &error))
        qWarning() << error;
    return document.documentElement();
}

// The position is a shown position, not a storage slot. It is mapped through mOrder first: if
// mOrder[0] is 2, position 0 reads mFields[2].
Parameter* FieldParameter(KestraFields& fields, int position, Ids::Enum id)
{
    return fields.mFields[size_t(fields.mOrder[size_t(position)])].mpParameters->Get(id);
}

// The cast relies on FIELD_POS being a two-float coordinate parameter. The same lookup rules as
// FieldParameter apply.
Coord2d<float> Pos(KestraFields& fields, int position)
{
    return static_cast<ParameterCoord2f*>(FieldParameter(fields, position, Ids::FIELD_POS))->GetValue();
}

// Only valid for ids whose parameter is a ParameterFloat, such as FIELD_MASS, FIELD_DIST_Z and
// FIELD_DIST_LENGTH.
float Value(KestraFields& fields, int position, Ids::Enum id)
{
    return static_cast<ParameterFloat*>(FieldParameter(fields, position, id))->GetValue();
}

// The smallest paint block: a gradient palette with target NONE and an empty gradient. It is
// appended to hand-written layers so that loading finds the paint_params, palette and gradient
// elements it requires and does not throw.
QString const kPaint = "\t\t\t<paint_params>\n\t\t\t\t<palette type='gradient' target_color='NONE'>\n"
                       "\t\t\t\t\t<gradient/>\n\t\t\t\t</palette>\n\t\t\t</paint_params>\n";

// Builds an archive at the path whose one entry is artwork.xml holding the given bytes, which is
// the form the path-based loaders open. It returns false if the archive or the entry cannot be
// opened. Otherwise it reports success only when QuaZip shows no error after closing.
bool WriteZip(QString const& path, QByteArray const& xml)
{
    QuaZip zip(path);
    if (!zip.open(QuaZip::mdCreate))
        return false;
    QuaZipFile f(&zip);
    if (!f.open(QIODevice::WriteOnly, QuaZipNewInfo("artwork.xml")))
        return false;
    f.write(xml);
    f.close();
    zip.close();
    return zip.getZipError() == 0;
}

} // namespace

// Tests for the parts of the light-field artwork format that do not need whole layer stacks. The
// fixture's painter, palette and one-frame image receive what the loader writes, and the Animation
// singleton holds keyframes between the write and read steps.
class TestFileFormatKestraParts : public QObject
{
    Q_OBJECT
private slots:
    // Settings are redirected to a file in the temporary folder, so the clearing in init() never
    // touches real settings. The painter is pointed at the fixture's palette and one-frame image
    // so that loading writes into objects the tests can inspect, such as mOneFrame.mTiling.
    void initTestCase()
    {
        QVERIFY(mDir.isValid());
        QVERIFY(use_private_settings(mDir.filePath("settings")));
        mPainter.mpPalette = &mPalette;
        mPainter.mpImageOneFrame = &mOneFrame;
    }
    // Settings and the Animation singleton are shared by all tests. Clearing them before each one
    // keeps keyframes and final_render keys from one test out of the next.
    void init()
    {
        Settings().clear();
        Animation::Instance()->Clear();
    }

    void FloatText_data()
    {
        // Each row pairs a float with the exact text FloatText has to produce. Short values use
        // six significant digits with exponent forms such as 1e+06 and 1.2e-05, and longer ones
        // get up to nine digits.
        QTest::addColumn<float>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("half") << 0.5f << "0.5";
        QTest::newRow("one") << 1.0f << "1";
        QTest::newRow("small") << 0.000012f << "1.2e-05";
        QTest::newRow("0.45") << 0.45f << "0.45";
        QTest::newRow("23") << 23.0f << "23";
        QTest::newRow("0.05") << 0.05f << "0.05";
        QTest::newRow("1e-05") << 0.00001f << "1e-05";
        QTest::newRow("negative") << -2.5f << "-2.5";
        QTest::newRow("six digits in exponent form") << 1e6f << "1e+06";
        // Values six digits do not hold get the digits they need to come back unchanged.
        QTest::newRow("seven digits") << 1234567.0f << "1234567";
        QTest::newRow("mass of a large canvas") << -2070000.25f << "-2070000.3";
        QTest::newRow("a third") << 1.0f / 3.0f << "0.33333334";
        QTest::newRow("nine digits") << 123456789.0f << "1.2345679e+08";
        QTest::newRow("largest") << std::numeric_limits<float>::max() << "3.40282347e+38";
        QTest::newRow("smallest normal") << std::numeric_limits<float>::min() << "1.1754944e-38";
    }
    // QTEST compares the result with the "text" column of the current row.
    void FloatText()
    {
        QFETCH(float, value);
        QTEST(FileFormatKestra::FloatText(value), "text");
    }

    // Every float is written so that the loader's reading gives the same float back.
    void FloatTextReadsBackExactly()
    {
        // Stepping by 65521 visits 65552 bit patterns spread over the whole 32-bit range, covering
        // negatives, subnormals and large exponents. The counter is 64-bit so the last step passes
        // 0xFFFFFFFF and ends the loop instead of wrapping to zero.
        for (quint64 bits = 0; bits <= 0xFFFFFFFFu; bits += 65521) {
            float value;
            quint32 const b = quint32(bits);
            // memcpy turns the bit pattern into a float without breaking aliasing rules.
            std::memcpy(&value, &b, sizeof value);
            // NaN and infinities are skipped: NaN never compares equal to itself, and only finite
            // values are checked here.
            if (!std::isfinite(value))
                continue;
            QString const text = FileFormatKestra::FloatText(value);
            bool ok = false;
            float const back = text.toFloat(&ok);
            // The failure message prints the value with nine significant digits, which is enough
            // to tell any two floats apart, next to the text that was written.
            QVERIFY2(ok && back == value,
                     qPrintable(QString("%1 written as %2").arg(double(value), 0, 'g', 9).arg(text)));
        }
    }

    void EscapeText()
    {
        // All five XML special characters are replaced, and the ampersand of a produced entity is
        // not escaped a second time.
        QCOMPARE(FileFormatKestra::EscapeText("Bob's <\"a\"> & b"),
                 QString("Bob&apos;s &lt;&quot;a&quot;&gt; &amp; b"));
    }

    void RelativeRenderPath_data()
    {
        // Each row gives the artwork folder, the render path, the expected relative flag and the
        // text that would be stored. The rows show that the match is case-sensitive and works on
        // whole path components: /a/art2 is not inside /a/art, but / contains /render, giving
        // "render". A render path equal to the folder gives an empty relative path, and an empty
        // render path stays empty and is not relative.
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("render");
        QTest::addColumn<bool>("relative");
        QTest::addColumn<QString>("stored");
        QTest::newRow("inside") << "/art"
                                << "/art/render" << true << "render";
        QTest::newRow("the folder itself") << "/art"
                                           << "/art" << true << "";
        QTest::newRow("elsewhere") << "/art"
                                   << "/out" << false << "/out";
        QTest::newRow("other letter case") << "/art"
                                           << "/Art/render" << false << "/Art/render";
        QTest::newRow("sibling with the same prefix") << "/a/art"
                                                      << "/a/art2/r" << false << "/a/art2/r";
        QTest::newRow("root folder") << "/"
                                     << "/render" << true << "render";
        QTest::newRow("empty render path") << "/art"
                                           << "" << false << "";
    }
    void RelativeRenderPath()
    {
        QFETCH(QString, folder);
        QFETCH(QString, render);
        // Every row tag is non-empty, so the flag starts out false before the call.
        bool relative = !QTest::currentDataTag()[0];
        QTEST(FileFormatKestra::RelativeRenderPath(folder, render, &relative), "stored");
        QTEST(relative, "relative");
    }

    // The whole subtree of one light-field layer, character for character: attribute order, tabs,
    // number forms, the keyframe block and the nine gradient stops.
    void WritesTheSubtreeText()
    {
        // Nearly every layer attribute gets a value that is not its default, so each attribute
        // name and number form shows up in the expected text.
        KestraFields fields;
        Parameters<Ids::Enum>& set = *fields.mpParameters;
        set.GetInt(Ids::COUNT)->SetValue(5);
        set.GetFloat(Ids::OPACITY)->SetValue(0.5f);
        set.GetInt(Ids::TARGET_ITERATIONS)->SetValue(2000);
        set.GetBool(Ids::DO_TINT)->SetValue(true);
        set.GetBool(Ids::DO_GLOW)->SetValue(false);
        set.GetFloat(Ids::TINT_STRENGTH)->SetValue(0.25f);
        // The tint colour has alpha 128, yet the expected text holds only '#102030', so the tint
        // colour is written as RGB.
        static_cast<ParameterColor*>(set.Get(Ids::TINT_COLOR))->SetValue(ColorAuc(16, 32, 48, 128));
        set.GetEnum(Ids::TINT_DIRECTION)->SetValue(ImageEffectsTintDirection::RIGHT);
        set.GetFloat(Ids::GLOW_STRENGTH)->SetValue(0.75f);
        set.GetFloat(Ids::GLOW_RADIUS)->SetValue(3.0f);
        set.GetBool(Ids::DO_BLUR)->SetValue(true);
        set.GetFloat(Ids::BLUR_RADIUS)->SetValue(4.0f);
        fields.mSeed = -7;
        Parameters<KestraBrushParameterIds::Enum>& brush = *fields.mpBrushParameters;
        brush.GetEnum(KestraBrushParameterIds::VARIATIONS_TYPE)->SetValue(KestraBrushVariationsType::UNIFORM);
        brush.GetInt(KestraBrushParameterIds::VARIATIONS_NUMBER)->SetValue(20);
        brush.GetFloat(KestraBrushParameterIds::VARIATIONS_SCALE)->SetValue(2.5f);
        brush.GetEnum(KestraBrushParameterIds::WAVE_TYPE)->SetValue(KestraBrushWaveType::SQUARE);
        brush.GetFloat(KestraBrushParameterIds::WAVE_LENGTH)->SetValue(0.125f);
        // 0.000012 is chosen to force the exponent form '1.2e-05' in the wave_amplitude attribute.
        brush.GetFloat(KestraBrushParameterIds::WAVE_AMPLITUDE)->SetValue(0.000012f);
        // The grad_coeff1, grad_coeff2 and grad_norm_max attributes come from the palette passed
        // to the writer, not from the fields object.
        mPalette.mParameters.GetFloat(PaletteParameterIds::GRADIENT_EXP_COEFF1)->SetValue(1.5f);
        mPalette.mParameters.GetFloat(PaletteParameterIds::GRADIENT_EXP_COEFF2)->SetValue(-2.0f);
        mPalette.mParameters.GetFloat(PaletteParameterIds::GRADIENT_NORM_MAX)->SetValue(0.5f);
        mPalette.mParameters.GetEnum(PaletteParameterIds::GRADIENT_TARGET_COLOR)
            ->SetValue(PaletteGradientTargetColor::WHITE);
        // Slots are written in the order they are shown, not in storage order.
        fields.mOrder[0] = 2;
        // Swapping slots 0 and 2 makes the shown order 2, 1, 0, 3, and so on, so slot 2's field
        // has to come first in the output.
        fields.mOrder[2] = 0;
        // Slot s gets x = 10s + 0.5, y = 100 - s and mass 0.25·s². For s = 3 that is x 30.5, y 97
        // and mass 2.25, and the dist length 1e6 has to come out as '1e+06'.
        for (int s = 0; s < KestraFields::kMaxFields; ++s) {
            Parameters<Ids::Enum>& p = *fields.mFields[size_t(s)].mpParameters;
            static_cast<ParameterCoord2f*>(p.Get(Ids::FIELD_POS))
                ->SetValue(Coord2d<float>(10.0f * s + 0.5f, 100.0f - s));
            p.GetFloat(Ids::FIELD_MASS)->SetValue(0.25f * s * s);
            p.GetFloat(Ids::FIELD_DIST_Z)->SetValue(-2.25f);
            p.GetFloat(Ids::FIELD_DIST_LENGTH)->SetValue(1e6f);
        }
        Animation* animation = Animation::Instance();
        Parameters<Ids::Enum>& shownFirst = *fields.mFields[2].mpParameters;
        // The keys are added at frame 10 and then frame 3, but the expected text lists frame 3
        // first, so the written order follows frame numbers, not insertion order.
        animation->SetKeyframe(shownFirst.Get(Ids::FIELD_POS), Keyframe(10, {1.0f, 2.0f}), true);
        animation->SetKeyframe(shownFirst.Get(Ids::FIELD_POS), Keyframe(3, {0.5f, -4.0f}), true);
        animation->SetKeyframe(shownFirst.Get(Ids::FIELD_MASS), Keyframe(5, {9.0f}), true);
        // Slot 5 has a key only on DIST_LENGTH, yet its expected block still lists all four
        // params, the others empty. Slots without any key get no keyframes block at all.
        animation->SetKeyframe(fields.mFields[5].mpParameters->Get(Ids::FIELD_DIST_LENGTH),
                               Keyframe(0, {4.0f}), true);
        Gradient gradient{QColor(0, 0, 0, 0)};
        for (int m = 0; m < Gradient::kStops; ++m) {
            // Stop m is coloured (20m, 255 - 20m, 7), and only even stops are active. The last of
            // nine stops is (160, 95, 7).
            gradient.SetColor(m, QColor(20 * m, 255 - 20 * m, 7));
            gradient.SetColorActive(m, m % 2 == 0);
        }
        fields.mPaintParams.Set(gradient, QColor(), true, PaletteGradientTargetColor::WHITE);

        // Builds one keyframe block at seven tabs of indent, with one val line per value.
        auto keyframe = [](int frame, QStringList const& values) {
            QString text =
                "\t\t\t\t\t\t\t<keyframe id='" + QString::number(frame) + "'>\n\t\t\t\t\t\t\t\t<values>\n";
            for (QString const& v : values)
                text += "\t\t\t\t\t\t\t\t\t<val>" + v + "</val>\n";
            return text + "\t\t\t\t\t\t\t\t</values>\n\t\t\t\t\t\t\t</keyframe>\n";
        };
        // With no keys, this yields an empty param element that still has its opening and closing
        // lines.
        auto param = [](char const* id, QString const& keys = "") {
            return QString("\t\t\t\t\t\t<param id='%1'>\n%2\t\t\t\t\t\t</param>\n").arg(id, keys);
        };
        // The attribute order and spelling here are fixed: the writer emits this exact sequence,
        // with booleans as 1 or 0 and enums by name.
        QString expected =
            "\t\t\t<fields count='5' opacity='0.5' target_iterations='2000' do_tint='1' do_glow='0' "
            "tint_strength='0.25' tint_color='#102030' tint_direction='RIGHT' glow_strength='0.75' "
            "glow_radius='3' seed='-7' grad_coeff1='1.5' grad_coeff2='-2' grad_norm_max='0.5' "
            "variations_type='UNIFORM' variations_number='20' variations_scale='2.5' wave_type='SQUARE' "
            "wave_length='0.125' wave_amplitude='1.2e-05' do_blur='1' blur_radius='4'>\n";
        for (int i = 0; i < KestraFields::kMaxFields; ++i) {
            // i walks shown positions and s is the storage slot behind each one, so the order swap
            // above is reflected in the text.
            int const s = fields.mOrder[size_t(i)];
            expected += QString("\t\t\t\t<field x='%1' y='%2' mass='%3' dist_z='-2.25' dist_leng='1e+06'>\n")
                            .arg(QString("%1.5").arg(10 * s))
                            .arg(100 - s)
                            .arg(QString::number(0.25 * s * s));
            if (s == 2)
                expected += "\t\t\t\t\t<keyframes>\n" +
                            param("POS", keyframe(3, {"0.5", "-4"}) + keyframe(10, {"1", "2"})) +
                            param("MASS", keyframe(5, {"9"})) + param("DIST_Z") + param("DIST_LENGTH") +
                            "\t\t\t\t\t</keyframes>\n";
            if (s == 5)
                expected += "\t\t\t\t\t<keyframes>\n" + param("POS") + param("MASS") + param("DIST_Z") +
                            param("DIST_LENGTH", keyframe(0, {"4"})) + "\t\t\t\t\t</keyframes>\n";
            expected += "\t\t\t\t</field>\n";
        }
        expected += "\t\t\t</fields>\n\t\t\t<paint_params>\n\t\t\t\t<palette type='gradient' "
                    "target_color='WHITE'>\n\t\t\t\t\t<gradient>\n";
        // One color line per stop, with the active flag as 1 or 0 and the colour as QColor::name,
        // which is lower-case #rrggbb.
        for (int m = 0; m < Gradient::kStops; ++m)
            expected += QString("\t\t\t\t\t\t<color active='%1' val='%2'/>\n")
                            .arg(m % 2 == 0 ? 1 : 0)
                            .arg(QColor(20 * m, 255 - 20 * m, 7).name());
        expected += "\t\t\t\t\t</gradient>\n\t\t\t\t</palette>\n\t\t\t</paint_params>\n";
        QCOMPARE(Subtree(fields, &mPalette), expected);
    }

    void SubtreeRoundTrips()
    {
        KestraFields fields;
        Parameters<Ids::Enum>& set = *fields.mpParameters;
        // Enum parameters are set by index here, and the same indices are expected back after
        // loading.
        set.GetInt(Ids::COUNT)->SetValue(3);
        set.GetFloat(Ids::OPACITY)->SetValue(0.75f);
        set.GetInt(Ids::TARGET_ITERATIONS)->SetValue(1234);
        set.GetBool(Ids::DO_TINT)->SetValue(true);
        set.GetBool(Ids::DO_BLUR)->SetValue(true);
        set.GetFloat(Ids::BLUR_RADIUS)->SetValue(12.5f);
        set.GetEnum(Ids::TINT_DIRECTION)->SetValue(2);
        static_cast<ParameterColor*>(set.Get(Ids::TINT_COLOR))->SetValue(ColorAuc(10, 20, 30, 255));
        fields.mSeed = 77;
        fields.mpBrushParameters->GetEnum(KestraBrushParameterIds::WAVE_TYPE)->SetValue(3);
        fields.mpBrushParameters->GetEnum(KestraBrushParameterIds::VARIATIONS_TYPE)->SetValue(1);
        // Fields are set through shown positions. In a fresh KestraFields these map to storage
        // through the default mOrder.
        for (int i = 0; i < KestraFields::kMaxFields; ++i) {
            static_cast<ParameterCoord2f*>(FieldParameter(fields, i, Ids::FIELD_POS))
                ->SetValue(Coord2d<float>(10.0f * i, 5.5f));
            static_cast<ParameterFloat*>(FieldParameter(fields, i, Ids::FIELD_MASS))->SetValue(0.25f * i);
        }
        // Keyframes on the mass only: the position has none.
        Animation::Instance()->SetKeyframe(FieldParameter(fields, 1, Ids::FIELD_MASS), Keyframe(5, {2.0f}),
                                           true);
        Animation::Instance()->SetKeyframe(FieldParameter(fields, 1, Ids::FIELD_MASS), Keyframe(9, {3.0f}),
                                           true);
        // A single-colour palette.
        fields.mPaintParams.Set(Gradient(QColor(0, 0, 0, 0)), QColor(200, 40, 40), false,
                                PaletteGradientTargetColor::WHITE);
        mPalette.mParameters.GetEnum(PaletteParameterIds::GRADIENT_TARGET_COLOR)->SetValue(2);

        QString const text = Subtree(fields, &mPalette);
        QVERIFY(text.contains("<param id='MASS'>"));
        // Five tabs and no active attribute mark the single-colour form. Gradient stops sit one
        // level deeper and carry active='...'.
        QVERIFY(text.contains("\t\t\t\t\t<color val='#"));

        // Clearing the animation here means the keyframes checked after loading can only have come
        // from the text.
        Animation::Instance()->Clear();
        QDomDocument document;
        // The tiling attribute sits on the layer element itself, and loading passes it to the
        // painter's one-frame image.
        QDomElement const layer = LayerElement(document, text, " tiling='1'");
        KestraFields back;
        // A sampling factor of 1.0 leaves positions, masses and keyframe values unscaled, so exact
        // comparisons hold.
        QVERIFY(FileFormatKestra(&mPainter).SetupKestraLayer(&back, layer, 1.0f));
        QVERIFY(mOneFrame.mTiling);
        QCOMPARE(back.mpParameters->GetInt(Ids::COUNT)->GetValue(), 3);
        QCOMPARE(back.mpParameters->GetFloat(Ids::OPACITY)->GetValue(), 0.75f);
        QCOMPARE(back.mpParameters->GetInt(Ids::TARGET_ITERATIONS)->GetValue(), 1234);
        QCOMPARE(back.mpParameters->GetBool(Ids::DO_TINT)->GetValue(), true);
        QCOMPARE(back.mpParameters->GetBool(Ids::DO_BLUR)->GetValue(), true);
        QCOMPARE(back.mpParameters->GetFloat(Ids::BLUR_RADIUS)->GetValue(), 12.5f);
        QCOMPARE(back.mpParameters->GetEnum(Ids::TINT_DIRECTION)->GetValue(), 2);
        QCOMPARE(static_cast<ParameterColor*>(back.mpParameters->Get(Ids::TINT_COLOR))->GetValue(),
                 ColorAuc(10, 20, 30, 255));
        QCOMPARE(back.mSeed, 77);
        QCOMPARE(back.mpBrushParameters->GetEnum(KestraBrushParameterIds::WAVE_TYPE)->GetValue(), 3);
        QCOMPARE(back.mpBrushParameters->GetEnum(KestraBrushParameterIds::VARIATIONS_TYPE)->GetValue(), 1);
        for (int i = 0; i < KestraFields::kMaxFields; ++i) {
            QCOMPARE(Pos(back, i), Coord2d<float>(10.0f * i, 5.5f));
            QCOMPARE(Value(back, i, Ids::FIELD_MASS), 0.25f * i);
        }
        KeyframeTrack const& track = Animation::Instance()->Track(FieldParameter(back, 1, Ids::FIELD_MASS));
        QCOMPARE(int(track.size()), 2);
        // The track is keyed by frame, and frame 9 holds the second mass key of 3.
        QCOMPARE(track.at(9)->mValue, std::vector<float>{3.0f});
        QVERIFY(!back.mPaintParams.mUseGradient);
        QCOMPARE(back.mPaintParams.mTargetColor, PaletteGradientTargetColor::WHITE);
        // The ramp comes back from the stored colour's hue and saturation.
        for (int i = 0; i < Gradient::kStops; ++i) {
            QColor const a = fields.mPaintParams.mGradient.mColors[size_t(i)];
            QColor const b = back.mPaintParams.mGradient.mColors[size_t(i)];
            // Each channel may differ by up to 2, because the ramp is rebuilt from hue and
            // saturation and rounding shifts some channels.
            QVERIFY2(qAbs(a.red() - b.red()) <= 2 && qAbs(a.green() - b.green()) <= 2 &&
                         qAbs(a.blue() - b.blue()) <= 2,
                     qPrintable(a.name() + " " + b.name()));
        }
        // From the first reload on, the file stays the same text.
        QString const once = Subtree(back, &mPalette);
        QDomDocument again;
        KestraFields twice;
        // The result is not checked here: only the text written after the second load is compared.
        FileFormatKestra(&mPainter).SetupKestraLayer(&twice, LayerElement(again, once), 1.0f);
        QCOMPARE(Subtree(twice, &mPalette), once);
    }

    void SamplingScalesFieldsAndKeyframes()
    {
        QDomDocument document;
        // One field and a MASS track, plus a track with an unknown id holding a two-value key at
        // frame 4 and a one-value key at frame 5. kPaint supplies the required paint elements.
        QDomElement const layer = LayerElement(
            document,
            "<fields count='1'><field x='100' y='50' mass='10' dist_z='1' dist_leng='2'><keyframes>"
            "<param id='MASS'><keyframe id='3'><values><val>7</val></values></keyframe></param>"
            "<param id='SPEED'><keyframe id='4'><values><val>1</val><val>2</val></values></keyframe>"
            "<keyframe id='5'><values><val>1</val></values></keyframe></param>"
            "</keyframes></field></fields>" +
                kPaint);
        KestraFields fields;
        // Sampling 2.0 doubles every length-like value: x 100 becomes 200, y 50 becomes 100, mass
        // 10 becomes 20, dist_z 1 becomes 2 and dist_leng 2 becomes 4.
        FileFormatKestra(&mPainter).SetupKestraLayer(&fields, layer, 2.0f);
        QCOMPARE(Pos(fields, 0), Coord2d<float>(200.0f, 100.0f));
        QCOMPARE(Value(fields, 0, Ids::FIELD_MASS), 20.0f);
        QCOMPARE(Value(fields, 0, Ids::FIELD_DIST_Z), 2.0f);
        QCOMPARE(Value(fields, 0, Ids::FIELD_DIST_LENGTH), 4.0f);
        Animation* a = Animation::Instance();
        // Keyframe values are scaled too: the stored 7 becomes 14.
        QCOMPARE(a->Track(FieldParameter(fields, 0, Ids::FIELD_MASS)).at(3)->mValue,
                 std::vector<float>{14.0f});
        // An unknown id means the position; a key with one value for the position is passed over.
        KeyframeTrack const& pos = a->Track(FieldParameter(fields, 0, Ids::FIELD_POS));
        QCOMPARE(int(pos.size()), 1);
        // The frame 4 key (1, 2) is scaled to (2, 4), and the frame 5 key is missing, which gives
        // the track its single entry.
        QCOMPARE(pos.at(4)->mValue, (std::vector<float>{2.0f, 4.0f}));
    }

    void ReadsValuesAsThePartSays()
    {
        QString fieldChildren;
        // Fifteen fields are given, more than the count can take. Each field's x records its index
        // so the last one read can be identified.
        for (int i = 0; i < 15; ++i)
            fieldChildren += QString("<field x='%1'/>").arg(i);
        QString colors;
        for (int i = 0; i < 10; ++i)
            colors += QString("<color active='1' val='%1'/>").arg(i == 2 ? "nonsense" : "#102030");
        QDomDocument document;
        QDomElement const layer = LayerElement(
            document,
            "<fields do_tint='true' do_glow='2' tint_direction='left' wave_type='CIRCLE1' "
            "variations_type='uniform' count='99'>" +
                fieldChildren +
                "</fields><paint_params><palette type='GRADIENT' target_color='black'><gradient usetime='1' "
                "timeval='2.5'>" +
                colors + "</gradient></palette></paint_params>");
        KestraFields fields;
        FileFormatKestra(&mPainter).SetupKestraLayer(&fields, layer, 1.0f);
        // do_tint='true' reads as false and do_glow='2' as true, so booleans are read as numbers,
        // not words.
        QCOMPARE(fields.mpParameters->GetBool(Ids::DO_TINT)->GetValue(), false);
        QCOMPARE(fields.mpParameters->GetBool(Ids::DO_GLOW)->GetValue(), true);
        // Enum names that do not match exactly fall back to index 0. Lower-case 'uniform' does not
        // select UNIFORM, while 'CIRCLE1' gives index 1.
        QCOMPARE(fields.mpParameters->GetEnum(Ids::TINT_DIRECTION)->GetValue(), 0);
        QCOMPARE(fields.mpBrushParameters->GetEnum(KestraBrushParameterIds::WAVE_TYPE)->GetValue(), 1);
        QCOMPARE(fields.mpBrushParameters->GetEnum(KestraBrushParameterIds::VARIATIONS_TYPE)->GetValue(), 0);
        // A count of 99 comes back as 12, and the twelfth field, with x='11', is still read.
        QCOMPARE(fields.mpParameters->GetInt(Ids::COUNT)->GetValue(), 12);
        QCOMPARE(Pos(fields, 11).x, 11.0f);
        // The upper-case palette type still selects the gradient, while the unknown target name
        // 'black' becomes NONE.
        QVERIFY(fields.mPaintParams.mUseGradient);
        QCOMPARE(fields.mPaintParams.mTargetColor, PaletteGradientTargetColor::NONE);
        // The colour that could not be parsed becomes white, and later stops still load.
        QCOMPARE(fields.mPaintParams.mGradient.mColors[2], QColor(Qt::white));
        QCOMPARE(fields.mPaintParams.mGradient.mColors[8], QColor("#102030"));
        // The loaded gradient is also copied into the painter's GUI gradient.
        QCOMPARE(mPainter.mGuiGradient.mColors[8], QColor("#102030"));
    }

    void MissingRequiredElementsNameThemselves_data()
    {
        QTest::addColumn<QString>("children");
        QTest::addColumn<QString>("error");
        // Each row supplies one more level than the last, so each error names the first required
        // element that is missing. A 'color' palette requires a color element even when a gradient
        // element is present.
        QTest::newRow("paint_params") << "<fields/>"
                                      << "error: missing <paint_params> tag";
        QTest::newRow("palette") << "<paint_params/>"
                                 << "error: missing <palette> tag";
        QTest::newRow("gradient") << "<paint_params><palette type='gradient'/></paint_params>"
                                  << "error: missing <gradient> tag";
        QTest::newRow("color") << "<paint_params><palette type='color'><gradient/></palette></paint_params>"
                               << "error: missing <color> tag";
    }
    void MissingRequiredElementsNameThemselves()
    {
        QFETCH(QString, children);
        QDomDocument document;
        QDomElement const layer = LayerElement(document, children);
        KestraFields fields;
        try {
            FileFormatKestra(&mPainter).SetupKestraLayer(&fields, layer, 1.0f);
            // Reached only if loading returns normally. Any missing element has to throw.
            QFAIL("no exception");
        } catch (std::runtime_error const& e) {
            // The exception message is compared word for word with the row's "error" column.
            QTEST(QString(e.what()), "error");
        }
    }

    void CheckNumbersRefusesWhatTheProgramNeverWrites_data()
    {
        QTest::addColumn<QString>("xml");
        QTest::addColumn<bool>("ok");
        // name='nan' passes because it is text, not a number. Sampling has to be a positive whole
        // number when it is numeric, while missing or non-numeric sampling is let through. Values
        // the float type cannot hold, such as 1e40, NaN and infinities, are refused, while -1e30
        // fits and passes.
        QTest::newRow("plain")
            << "<a><canvas sampling='2'/><layers><layer opacity='0.5' name='nan'/></layers></a>" << true;
        QTest::newRow("no sampling") << "<a><canvas/></a>" << true;
        QTest::newRow("sampling not a number") << "<a><canvas sampling='x'/></a>" << true;
        QTest::newRow("sampling 8") << "<a><canvas sampling='8'/></a>" << true;
        QTest::newRow("sampling 1.5") << "<a><canvas sampling='1.5'/></a>" << false;
        QTest::newRow("sampling 0") << "<a><canvas sampling='0'/></a>" << false;
        QTest::newRow("sampling -2") << "<a><canvas sampling='-2'/></a>" << false;
        QTest::newRow("nan opacity") << "<a><layers><layer opacity='nan'/></layers></a>" << false;
        QTest::newRow("infinite x")
            << "<a><layers><layer><fields><field x='inf'/></fields></layer></layers></a>" << false;
        QTest::newRow("infinite keyframe value")
            << "<a><layers><layer><fields><field><keyframes><param><keyframe><values><val>-inf</val></values>"
               "</keyframe></param></keyframes></field></fields></layer></layers></a>"
            << false;
        QTest::newRow("nan tension") << "<a><timeline tight='NaN'/></a>" << false;
        QTest::newRow("mass beyond the float range")
            << "<a><layers><layer><fields><field mass='1e40'/></fields></layer></layers></a>" << false;
        QTest::newRow("large but finite mass")
            << "<a><layers><layer><fields><field mass='-1e30'/></fields></layer></layers></a>" << true;
    }
    void CheckNumbersRefusesWhatTheProgramNeverWrites()
    {
        QFETCH(QString, xml);
        QFETCH(bool, ok);
        QDomDocument document;
        QVERIFY(document.setContent(xml));
        bool threw = false;
        try {
            // CheckNumbers takes the whole document and signals a refusal only by throwing.
            FileFormatKestra::CheckNumbers(document);
        } catch (std::runtime_error const& e) {
            threw = true;
            // Every refusal message begins with "Invalid ".
            QVERIFY(QString(e.what()).startsWith("Invalid "));
        }
        // A row passes when the check threw exactly when "ok" is false.
        QCOMPARE(!threw, ok);
    }

    // Layers at 10 x 10 pixels take 400 bytes an image: one for a bitmap layer, two for a light
    // field (its tint image); layers of other types are not made.
    void LayerMemoryIsCheckedAgainstTheBudget_data()
    {
        QTest::addColumn<quint64>("budget");
        QTest::addColumn<QString>("error");
        // Bitmap types match regardless of letter case, giving three layers at 400 bytes plus the
        // light field at 800, which makes 2000 bytes across the 4 counted layers. A budget of 1999
        // is one byte short. The message shows the need rounded up to 1 MB and the budget rounded
        // down to 0 MB, and a budget of 0 skips the check.
        QTest::newRow("fits exactly") << quint64(2000) << "";
        QTest::newRow("a byte short")
            << quint64(1999)
            << "The artwork's 4 layers need 1 MB, more than the 0 MB of memory they may take.";
        QTest::newRow("memory unknown") << quint64(0) << "";
    }
    void LayerMemoryIsCheckedAgainstTheBudget()
    {
        QFETCH(quint64, budget);
        QDomDocument document;
        QVERIFY(document.setContent(QString("<layers><layer type='BITMAP'/><layer type='bitmap'/>"
                                            "<layer type='KESTRA'/><layer type='editable'/><layer/>"
                                            "<layer type='Bitmap'/></layers>")));
        QString error;
        try {
            // The layers element, a 10 by 10 canvas and the budget are passed in. No exception
            // leaves error empty, which matches the rows that fit.
            FileFormatKestra::CheckLayerMemory(document.documentElement(), 10, 10, budget);
        } catch (std::runtime_error const& e) {
            error = e.what();
        }
        QTEST(error, "error");
    }

    void TimelineDefaultsAndCallbacks()
    {
        QString const path = mDir.filePath("timeline.hlv");
        // The file has an artwork element with no timeline element, so every timeline value comes
        // from the loader's defaults.
        QVERIFY(WriteZip(path, "<kestra_artwork version='200'/>"));
        Animation* a = Animation::Instance();
        // Non-default values are set first so that the checks prove the load overwrote them.
        a->mMin = 7;
        a->mTotalMax = 9;
        QList<int> heard;
        // Records every new maximum the animation announces. Loading the defaults has to announce
        // 100 exactly once.
        a->mMaxChangedCallbacks.Add(any_thread(), [&heard](int v) { heard << v; });
        QVERIFY(FileFormatKestra(&mPainter).LoadTimeline(path));
        QCOMPARE(a->mTotalMin, 1);
        QCOMPARE(a->mTotalMax, 200);
        QCOMPARE(a->mMin, 1);
        QCOMPARE(a->mMax, 100);
        QCOMPARE(heard, QList<int>{100});

        // Values present in the timeline element are taken as they are. max='abc' cannot be parsed
        // and becomes 0.
        QVERIFY(WriteZip(path, "<k><timeline totalMin='2' totalMax='300' min='5' max='abc'/></k>"));
        QVERIFY(FileFormatKestra(&mPainter).LoadTimeline(path));
        QCOMPARE(a->mTotalMin, 2);
        QCOMPARE(a->mTotalMax, 300);
        QCOMPARE(a->mMin, 5);
        QCOMPARE(a->mMax, 0);
        // A file that does not exist makes LoadTimeline return false.
        QVERIFY(!FileFormatKestra(&mPainter).LoadTimeline(mDir.filePath("missing.hlv")));
    }

    void FinalRenderSettingsFromAFile_data()
    {
        QTest::addColumn<QString>("attributes");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("expected");
        // The artwork lies in the test folder; "" means the key stays absent.
        QTest::newRow("relative empty path is the folder") << "is_relative_path='1' path=''"
                                                           << "path" << QVariant("<folder>");
        QTest::newRow("relative inside") << "is_relative_path='1' path='out/frames'"
                                         << "path" << QVariant("<folder>/out/frames");
        QTest::newRow("relative escaping the folder") << "is_relative_path='1' path='../elsewhere'"
                                                      << "path" << QVariant();
        QTest::newRow("escaping is only a suggestion") << "is_relative_path='1' path='../elsewhere'"
                                                       << "path_suggestion" << QVariant("<parent>/elsewhere");
        QTest::newRow("absolute is only a suggestion") << "is_relative_path='0' path='/tmp/x/../out'"
                                                       << "path_suggestion" << QVariant("/tmp/out");
        QTest::newRow("absolute leaves the path") << "is_relative_path='0' path='/tmp/out'"
                                                  << "path" << QVariant();
        QTest::newRow("not relative and empty") << "is_relative_path='0' path=''"
                                                << "path" << QVariant();
        QTest::newRow("never accepted") << "is_relative_path='1' path=''"
                                        << "path_change_accepted" << QVariant();
        QTest::newRow("known codec") << "codec='h264'"
                                     << "codec" << QVariant("h264");
        QTest::newRow("unknown codec") << "codec='libx264 -y'"
                                       << "codec" << QVariant();
        QTest::newRow("format") << "format='mkv'"
                                << "format" << QVariant("mkv");
        QTest::newRow("unknown format") << "format='sh'"
                                        << "format" << QVariant();
        QTest::newRow("ext") << "ext='#.name.format'"
                             << "ext" << QVariant("#.name.format");
        QTest::newRow("unknown ext") << "ext='../name.#'"
                                     << "ext" << QVariant();
        QTest::newRow("profile") << "profile_h264='main'"
                                 << "profile_h264" << QVariant("main");
        QTest::newRow("unknown profile") << "profile_h264='main -vf x'"
                                         << "profile_h264" << QVariant();
        QTest::newRow("level") << "level_h264='5.1'"
                               << "level_h264" << QVariant("5.1");
        QTest::newRow("file name") << "filename='Bob&apos;s'"
                                   << "filename" << QVariant("Bob's");
        QTest::newRow("file name with a folder") << "filename='a/b'"
                                                 << "filename" << QVariant();
        QTest::newRow("file name going up") << "filename='..'"
                                            << "filename" << QVariant();
        QTest::newRow("file name with a backslash") << "filename='a\\b'"
                                                    << "filename" << QVariant();
        QTest::newRow("frame rate as text") << "fps='29.97'"
                                            << "fps" << QVariant("29.97");
        QTest::newRow("frame rate not a number") << "fps='fast'"
                                                 << "fps" << QVariant();
        QTest::newRow("frame rate too high") << "fps='999'"
                                             << "fps" << QVariant();
        QTest::newRow("two_pass absent is true") << ""
                                                 << "two-pass" << QVariant(true);
        QTest::newRow("two_pass off") << "two_pass='0'"
                                      << "two-pass" << QVariant(false);
        QTest::newRow("two_pass") << "two_pass='1'"
                                  << "two-pass" << QVariant(true);
        QTest::newRow("crf") << "crf='18.5'"
                             << "crf" << QVariant(18.5f);
        QTest::newRow("iterations default") << ""
                                            << "iterations" << QVariant(5000);
    }
    void FinalRenderSettingsFromAFile()
    {
        QFETCH(QString, attributes);
        QFETCH(QString, key);
        QFETCH(QVariant, expected);
        // The canonical path is used so that paths the loader resolves compare equal to the
        // expected text.
        QString const folder = QFileInfo(mDir.path()).canonicalFilePath();
        QString const path = folder + "/render.hlv";
        QVERIFY(
            WriteZip(path, ("<kestra_artwork><final_render " + attributes + "/></kestra_artwork>").toUtf8()));
        QVERIFY(FileFormatKestra(&mPainter).LoadFinalRenderSettings(path));
        Settings settings;
        settings.beginGroup("final_render");
        // For keys that must be absent, the failure message shows the value that was stored
        // anyway.
        if (!expected.isValid()) {
            QVERIFY2(!settings.contains(key), qPrintable(settings.value(key).toString()));
            return;
        }
        if (expected.type() == QVariant::String) {
            QString text = expected.toString();
            // Placeholders are swapped for the canonical folder and the folder above it before
            // comparing.
            text.replace("<folder>", folder).replace("<parent>", QFileInfo(folder).path());
            QCOMPARE(settings.value(key).toString(), text);
        } else {
            // Non-text expectations, such as booleans, the float crf and the integer iterations,
            // are compared as QVariants.
            QCOMPARE(settings.value(key), expected);
        }
    }

    void FinalRenderSettingsNeedTheElement()
    {
        QString const path = mDir.filePath("no-render.hlv");
        // The artwork has no final_render element.
        QVERIFY(WriteZip(path, "<kestra_artwork/>"));
        QVERIFY(!FileFormatKestra(&mPainter).LoadFinalRenderSettings(path));
        // Settings were cleared in init(), so an empty key list shows that the failed load stored
        // nothing.
        QVERIFY(Settings().allKeys().isEmpty());
    }

private:
    // The folder lives for the whole test run and holds the private settings file and every
    // archive the tests write.
    QTemporaryDir mDir;
    // Receives the palette, image and GUI gradient that loading fills in.
    FakePainter mPainter;
    Palette mPalette;
    // An 8 by 8 image tied to the fixture's palette. Members are built in declaration order, so
    // mPalette exists before this image is made.
    ImageOneFrameFloat mOneFrame{8, 8, &mPalette};
};

// Creates the application object Qt Test needs and runs every private slot of the class as a test.
QTEST_MAIN(TestFileFormatKestraParts)
#include "test_file_format_kestra_parts.moc"
