/*
 * Checks the painter's value helpers through Qt Test slots: conversions between Coord2d,
 * BoundingBox and Qt points and rects, clamping to a box, lenient parsers that fall back to the
 * caller's default, colour-model queries and comparisons, XML escaping, hex dumps and names of
 * QEvent types. Most checks are data-driven: each _data slot declares columns and adds rows, and
 * the slot of the same name without the suffix runs once per row, fetching the row and comparing
 * the helper's result with its expectation. The box types are registered as metatypes so they can
 * sit in table columns, and the Show overloads print a box when a comparison fails.
 */
#include "common/painter/base/value_helpers.h"

#include <QEvent>
#include <QtTest>
#include <cfloat>
#include <climits>

using BoxI = BoundingBox<int>;
using BoxF = BoundingBox<float>;

// QTest::addColumn needs each column type known to the meta-type system, so the BoxI and BoxF
// columns of the bounding-box tables depend on these two declarations.
Q_DECLARE_METATYPE(BoxI)
Q_DECLARE_METATYPE(BoxF)

namespace
{

// Renders a box as (x0, y0, x1, y1) for the failure text of QVERIFY2, because the box tests
// compare with == and pass this string instead of using QCOMPARE.
QString Show(BoxI const& b)
{
    return QString("(%1, %2, %3, %4)").arg(b.x0).arg(b.y0).arg(b.x1).arg(b.y1);
}
// Each float coordinate is widened to double before it goes to QString::arg.
QString Show(BoxF const& b)
{
    return QString("(%1, %2, %3, %4)")
        .arg(double(b.x0))
        .arg(double(b.y0))
        .arg(double(b.x1))
        .arg(double(b.y1));
}

} // namespace

// QTEST_MAIN runs every private slot; a slot ending in _data only supplies rows for its partner
// slot.
class TestValueHelpers : public QObject
{
    Q_OBJECT
private slots:
    // Box (0, 10, 99, 49) has inclusive corners, so clamping pulls x into 0..99 and y into 10..49:
    // (-5.5, 60) becomes (0, 49) and (99.5, 9.9) becomes (99, 10), while a point inside keeps its
    // fractions.
    void pointsAndClamping()
    {
        QCOMPARE(to_coord2f(QPointF(1.5, -2.25)), Coord2d<float>(1.5f, -2.25f));
        QCOMPARE(to_coord2i(3, -4), Coord2d<int>(3, -4));
        QCOMPARE(to_coord2i(QPoint(5, 6)), Coord2d<int>(5, 6));
        // The expectation is widened from the float 0.1f rather than written as 0.1, because the
        // float nearest 0.1 is not the double 0.1.
        QCOMPARE(to_qpointf(0.1f, 2.0f), QPointF(double(0.1f), 2.0));
        QCOMPARE(to_qpointf(Coord2d<float>(-1.0f, 7.5f)), QPointF(-1.0, 7.5));

        BoxI const box(0, 10, 99, 49);
        QCOMPARE(clamp_to_rect(QPointF(-5.5, 60.0), box), QPointF(0.0, 49.0));
        QCOMPARE(clamp_to_rect(QPointF(99.5, 9.9), box), QPointF(99.0, 10.0));
        QCOMPARE(clamp_to_rect(QPointF(42.25, 20.5), box), QPointF(42.25, 20.5));
        // (100, 9) lies one past x1 and one above y0, so both axes clamp in the same call.
        QCOMPARE(clamp_to_rect(Coord2d<int>(100, 9), box), Coord2d<int>(99, 10));
        QCOMPARE(clamp_to_rect(Coord2d<int>(-1, 50), box), Coord2d<int>(0, 49));
        QCOMPARE(clamp_to_rect(Coord2d<int>(5, 11), box), Coord2d<int>(5, 11));
    }

    // BoundingBox corners are inclusive while QRect takes a width and height: (2, 3, 11, 7) spans
    // 11 - 2 + 1 = 10 columns and 7 - 3 + 1 = 5 rows.
    void boxesToRects()
    {
        QVERIFY(to_qrect(BoxI()).isNull());
        QCOMPARE(to_qrect(BoxI()), QRect(0, 0, 0, 0)); // left 0, top 0, right -1, bottom -1
        // A box with x1 below x0 maps to the default QRect even though its height on its own would
        // be positive.
        QCOMPARE(to_qrect(BoxI(0, 0, -1, 5)), QRect());
        QCOMPARE(to_qrect(BoxI(1, 1, 1, 1)), QRect(1, 1, 1, 1));
        QCOMPARE(to_qrect(BoxI(2, 3, 11, 7)), QRect(2, 3, 10, 5));

        // Float boxes take x1 - x0 as the width with no +1, so a one-point box has zero size and
        // (0.5, 1, 2.5, 4) is 2 by 3.
        QCOMPARE(to_qrectf(BoxF(1, 1, 1, 1)), QRectF(1, 1, 0, 0));
        QCOMPARE(to_qrectf(BoxF(0.5f, 1, 2.5f, 4)), QRectF(0.5, 1, 2, 3));
        QCOMPARE(to_qrectf(BoxF()), QRectF(0, 0, 0, 0));
        // An inverted float box gives the zero rect at the origin rather than keeping its
        // position.
        QCOMPARE(to_qrectf(BoxF(3, 0, 2, 5)), QRectF(0, 0, 0, 0));

        // The reverse conversions undo the ones above: QRect(2, 3, 10, 5) gives back the corners
        // (2, 3, 11, 7), and a null QRect gives an empty box.
        QCOMPARE(to_bounding_box(QRect(2, 3, 10, 5)), BoxI(2, 3, 11, 7));
        QVERIFY(to_bounding_box(QRect()).IsEmpty());
        QCOMPARE(to_bounding_box_f(QRectF(0.5, 1, 2, 3)), BoxF(0.5f, 1, 2.5f, 4));
    }

    // The parsers take the whole text or nothing: trailing characters as in "4x", a hex prefix, an
    // empty text or a value beyond the int range all give the caller's default rather than a
    // partial number.
    void variantAndNumberParsers()
    {
        QCOMPARE(variant_to_int(QVariant("42"), -1), 42);
        QCOMPARE(variant_to_int(QVariant("4x"), -1), -1);
        QCOMPARE(variant_to_int(QVariant(), -1), -1);
        QCOMPARE(variant_to_float(QVariant("2.5"), -1.0f), 2.5f);
        QCOMPARE(variant_to_float(QVariant("nope"), -1.0f), -1.0f);

        QCOMPARE(string_to_int("-17", 3), -17);
        QCOMPARE(string_to_int("0x10", 3), 3);
        QCOMPARE(string_to_int("", 3), 3);
        QCOMPARE(string_to_int("99999999999", 3), 3);
        QCOMPARE(string_to_float("1.25", 9.0f), 1.25f);
        QCOMPARE(string_to_float("1,25", 9.0f), 9.0f); // C locale, whatever the user's locale
        QCOMPARE(string_to_float("abc", 9.0f), 9.0f);
    }

    // Texts that Qt reads as numbers but that no finite float holds are no floats: the parsers
    // give the default, and readers can tell them from texts that are no numbers at all.
    void unusableFloatTexts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<float>("parsed");
        QTest::addColumn<bool>("unusable");
        QTest::newRow("nan") << "nan" << 9.0f << true;
        QTest::newRow("upper-case NaN") << "NaN" << 9.0f << true;
        QTest::newRow("inf") << "inf" << 9.0f << true;
        QTest::newRow("-inf") << "-inf" << 9.0f << true;
        // 1e40 exceeds the largest float, about 3.4e38, so it is flagged unusable just as nan and
        // inf are.
        QTest::newRow("beyond the float range") << "1e40" << 9.0f << true;
        QTest::newRow("largest float") << "3.40282e+38" << 3.40282e+38f << false;
        QTest::newRow("large but finite") << "-1e30" << -1e30f << false;
        QTest::newRow("plain") << "0.5" << 0.5f << false;
        // These last two rows share the default 9.0f with the unusable rows and differ from them
        // only in the flag.
        QTest::newRow("no number") << "abc" << 9.0f << false;
        QTest::newRow("empty") << "" << 9.0f << false;
    }
    // Each text goes through both string_to_float and variant_to_float, so the two parsers must
    // agree on every row.
    void unusableFloatTexts()
    {
        QFETCH(QString, text);
        QFETCH(float, parsed);
        QCOMPARE(string_to_float(text, 9.0f), parsed);
        QCOMPARE(variant_to_float(QVariant(text), 9.0f), parsed);
        // QTEST reads the unusable column of the current row by name, so no QFETCH is needed for
        // it.
        QTEST(is_unusable_float_text(text), "unusable");
    }

    // The rows show that 1, t and true in any case give true, 0, f and false give false, and any
    // other text, including one with a leading blank, "yes", "01" or an empty text, gives the
    // default.
    void stringToBool_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("defaultValue");
        QTest::addColumn<bool>("expected");
        QTest::newRow("1") << "1" << false << true;
        QTest::newRow("t") << "t" << false << true;
        QTest::newRow("TRUE") << "TRUE" << false << true;
        QTest::newRow("True") << "True" << false << true;
        QTest::newRow("0") << "0" << true << false;
        QTest::newRow("F") << "F" << true << false;
        QTest::newRow("false") << "false" << true << false;
        QTest::newRow("leading blank") << " true" << false << false;
        QTest::newRow("leading blank, default true") << " false" << true << true;
        QTest::newRow("yes") << "yes" << true << true;
        QTest::newRow("01") << "01" << false << false;
        QTest::newRow("empty") << "" << true << true;
    }
    void stringToBool()
    {
        QFETCH(QString, text);
        QFETCH(bool, defaultValue);
        QFETCH(bool, expected);
        QCOMPARE(string_to_bool(text, defaultValue), expected);
    }

    // A text is accepted when it holds a bracketed list of exactly four unsigned integers, with
    // blanks allowed around the commas and any text around the brackets; a sign, a fraction or a
    // missing number gives the default box.
    void stringToBoundingBox_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<BoxI>("expected");
        QTest::newRow("spacing") << "[10, 20,30 ,40]" << BoxI(10, 20, 30, 40);
        QTest::newRow("sign") << "[-1, 2, 3, 4]" << BoxI();
        QTest::newRow("empty text") << "" << BoxI();
        QTest::newRow("surrounded") << "box=[1, 2, 3, 4];" << BoxI(1, 2, 3, 4);
        QTest::newRow("three numbers") << "[1, 2, 3]" << BoxI();
        QTest::newRow("fraction") << "[1.5, 2, 3, 4]" << BoxI();
        // A number beyond the int range does not reject the box: only that coordinate falls back,
        // x0 and y0 to 0 and x1 and y1 to -1, so (1, 2, 99999999999, 4) gives (1, 2, -1, 4).
        QTest::newRow("too large") << "[99999999999, 99999999999, 99999999999, 99999999999]"
                                   << BoxI(0, 0, -1, -1);
        QTest::newRow("large x1") << "[1, 2, 99999999999, 4]" << BoxI(1, 2, -1, 4);
    }
    void stringToBoundingBox()
    {
        QFETCH(QString, text);
        QFETCH(BoxI, expected);
        BoxI const got = string_to_bounding_box(text);
        QVERIFY2(got == expected, qPrintable(Show(got)));
    }

    // Float boxes accept plain decimals but not exponents, signs or a dot with no digits after it,
    // and a 60-digit y1, beyond the float range, falls back to -1 while the other corners are
    // kept.
    void stringToBoundingBoxF_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<BoxF>("expected");
        QTest::newRow("fractions") << "[0.5, 1, 2.25, 3]" << BoxF(0.5f, 1, 2.25f, 3);
        QTest::newRow("surrounded") << "spot [1,2,3,4] end" << BoxF(1, 2, 3, 4);
        QTest::newRow("exponent") << "[1e3, 1, 2, 3]" << BoxF();
        QTest::newRow("sign") << "[1, -1, 2, 3]" << BoxF();
        QTest::newRow("dot without digits") << "[1., 1, 2, 3]" << BoxF();
        QTest::newRow("empty") << "" << BoxF();
        QTest::newRow("too large y1") << "[1, 2, 3, " + QString(60, '9') + "]" << BoxF(1, 2, 3, -1);
    }
    void stringToBoundingBoxF()
    {
        QFETCH(QString, text);
        QFETCH(BoxF, expected);
        BoxF const got = string_to_bounding_box_f(text);
        QVERIFY2(got == expected, qPrintable(Show(got)));
    }

    // held_in_hsl and held_in_hsv report the spec a QColor holds, not its values: an RGB float
    // colour, a CMYK colour and an invalid colour answer false to both, an achromatic HSL colour
    // with hue -1 still counts as HSL, and toHsl() switches the answer.
    void colourModel_data()
    {
        QTest::addColumn<QColor>("colour");
        QTest::addColumn<bool>("hsl");
        QTest::addColumn<bool>("hsv");
        QTest::newRow("rgb") << QColor(255, 0, 0) << false << false;
        QTest::newRow("rgb float") << QColor::fromRgbF(0.5, 0.2, 0.1) << false << false;
        QTest::newRow("hsl") << QColor::fromHsl(0, 255, 128) << true << false;
        QTest::newRow("hsl achromatic") << QColor::fromHsl(-1, 0, 128, 10) << true << false;
        QTest::newRow("hsv") << QColor::fromHsv(0, 255, 255) << false << true;
        QTest::newRow("cmyk") << QColor::fromCmyk(0, 255, 255, 0) << false << false;
        QTest::newRow("converted to hsl") << QColor(10, 20, 30).toHsl() << true << false;
        QTest::newRow("invalid") << QColor() << false << false;
    }
    void colourModel()
    {
        QFETCH(QColor, colour);
        QFETCH(bool, hsl);
        QFETCH(bool, hsv);
        QCOMPARE(held_in_hsl(colour), hsl);
        QCOMPARE(held_in_hsv(colour), hsv);
    }

    // colors_equal ignores alpha, so RGB red equals HSV red with alpha 0; colors_equal_f is
    // stricter and also tells apart colours that only round to the same 8-bit channels, as HSL
    // green against RGB green and 0.5 grey against 128 grey show.
    void colorsEqual_data()
    {
        QTest::addColumn<QColor>("a");
        QTest::addColumn<QColor>("b");
        QTest::addColumn<bool>("equal");
        QTest::addColumn<bool>("equalF");
        QTest::newRow("rgb vs hsv red, alpha ignored")
            << QColor(255, 0, 0) << QColor::fromHsv(0, 255, 255, 0) << true << true;
        QTest::newRow("rgb alpha only") << QColor(1, 2, 3, 255) << QColor(1, 2, 3, 0) << true << true;
        QTest::newRow("rgb differ") << QColor(1, 2, 3) << QColor(1, 2, 4) << false << false;
        QTest::newRow("hsl vs rgb, same")
            << QColor::fromHsl(120, 255, 128) << QColor(0, 255, 0) << true << false;
        QTest::newRow("hsl vs rgb, differ")
            << QColor::fromHsl(120, 255, 128) << QColor(0, 250, 0) << false << false;
        QTest::newRow("hsl equal") << QColor::fromHsl(120, 255, 128) << QColor::fromHsl(120, 255, 128, 3)
                                   << true << true;
        // Same 8-bit channels, different 16-bit precision underneath.
        QTest::newRow("rgb float precision")
            << QColor::fromRgbF(0.5, 0.5, 0.5) << QColor(128, 128, 128) << true << false;
        // With saturation 0 both colours are the grey (50, 50, 50), yet the rows expect them
        // unequal under both tests, so two HSV colours that differ only in hue must still compare
        // unequal.
        QTest::newRow("hsv grey hues")
            << QColor::fromHsv(10, 0, 50) << QColor::fromHsv(200, 0, 50) << false << false;
        QTest::newRow("invalid like black") << QColor() << QColor(0, 0, 0) << true << true;
    }
    void colorsEqual()
    {
        QFETCH(QColor, a);
        QFETCH(QColor, b);
        QFETCH(bool, equal);
        QFETCH(bool, equalF);
        QCOMPARE(colors_equal(a, b), equal);
        // Every row is checked in both argument orders, so both comparisons must be symmetric.
        QCOMPARE(colors_equal(b, a), equal);
        QCOMPARE(colors_equal_f(a, b), equalF);
        QCOMPARE(colors_equal_f(b, a), equalF);
    }

    void xmlEscape_data()
    {
        QTest::addColumn<QString>("plain");
        QTest::addColumn<QString>("escaped");
        // Each of < > " ' becomes its entity with the & written as &amp;, and a bare & becomes
        // &amp;, so one pass of &amp; to & followed by xml_unescape gives back the plain text.
        QTest::newRow("brackets and ampersand") << "<a & b>"
                                                << "&amp;lt;a &amp; b&amp;gt;";
        QTest::newRow("quotes") << "say \"hi\" 'x'"
                                << "say &amp;quot;hi&amp;quot; &amp;apos;x&amp;apos;";
        QTest::newRow("nothing to do") << "Layer 1"
                                       << "Layer 1";
        // Texts that look like entities come back as written, not as the character they name.
        QTest::newRow("entity-like text") << "&lt;"
                                          << "&amp;amp;lt;";
        // A & that starts a known entity gains an extra amp; while the & of "&quot", which has no
        // semicolon, is escaped only once, so xml_unescape, which decodes &amp; last, leaves the
        // entity text as written.
        QTest::newRow("escaped ampersand") << "a&amp;b &quot"
                                           << "a&amp;amp;amp;b &amp;quot";
        QTest::newRow("empty") << ""
                               << "";
    }
    void xmlEscape()
    {
        QFETCH(QString, plain);
        QFETCH(QString, escaped);
        QCOMPARE(xml_escape(plain), escaped);
        // The XML parser turns &amp; back into &; unescaping that gives the original text.
        QString parsed = escaped;
        parsed.replace("&amp;", "&");
        // The replace stands for the parser's decoding; the round trip must give back every plain
        // text in the table.
        QCOMPARE(xml_unescape(parsed), plain);
    }

    // Only the five lower-case entities are decoded, in a single pass with &amp; last, so &amp;lt;
    // yields &lt; rather than <, and a & that starts no entity stays as it is.
    void xmlUnescape_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("entities") << "&lt;a &amp; b&gt;"
                                  << "<a & b>";
        QTest::newRow("quotes") << "&quot;&apos;"
                                << "\"'";
        QTest::newRow("case-sensitive") << "&LT;&Amp;"
                                        << "&LT;&Amp;";
        QTest::newRow("ampersand last") << "&amp;lt;"
                                        << "&lt;";
        QTest::newRow("one pass") << "&amp;amp;&amp;quot;"
                                  << "&amp;&quot;";
        QTest::newRow("bare ampersand") << "Tom & Jerry &"
                                        << "Tom & Jerry &";
    }
    void xmlUnescape()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(xml_unescape(text), expected);
    }

    // Bytes are written as upper-case hex pairs separated by blanks and followed by the count in
    // parentheses; an empty input gives only (0).
    void hexDump_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("abc") << QByteArray("abc") << QByteArray("61 62 63 (3)");
        QTest::newRow("AB") << QByteArray("AB") << QByteArray("41 42 (2)");
        QTest::newRow("empty") << QByteArray() << QByteArray("(0)");
        QTest::newRow("high and zero bytes")
            << QByteArray::fromHex("00ff7f0a") << QByteArray("00 FF 7F 0A (4)");
    }
    void hexDump()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, expected);
        QCOMPARE(hex_dump(bytes), expected);
        // The QString overload gets the same bytes read as Latin-1, one character per byte, and
        // must give the same text.
        QCOMPARE(hex_dump(QString::fromLatin1(bytes.constData(), bytes.size())),
                 QString::fromLatin1(expected));
    }

    // A Latin-1 character above 0x7F is dumped as its one code unit with a count of 1.
    void hexDumpOfLatin1Text() { QCOMPARE(hex_dump(QString::fromLatin1("\xe9")), QString("E9 (1)")); }

    // Names carry the QEvent:: prefix; types with no entry, such as Expose, User and negative
    // values, give an empty QByteArray, and some rows give the type as a bare number matched by
    // its expected name.
    void eventTypeNames_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QByteArray>("name");
        QTest::newRow("none") << 0 << QByteArray("QEvent::None");
        QTest::newRow("mouse move") << int(QEvent::MouseMove) << QByteArray("QEvent::MouseMove");
        QTest::newRow("gesture override")
            << int(QEvent::GestureOverride) << QByteArray("QEvent::GestureOverride");
        QTest::newRow("child inserted") << 70 << QByteArray("QEvent::ChildInserted");
        QTest::newRow("menubar updated") << 153 << QByteArray("QEvent::MenubarUpdated");
        QTest::newRow("ok request") << 94 << QByteArray("QEvent::OkRequest");
        QTest::newRow("mac size change") << 177 << QByteArray("QEvent::MacSizeChange");
        QTest::newRow("not listed") << int(QEvent::Expose) << QByteArray();
        QTest::newRow("user") << int(QEvent::User) << QByteArray();
        QTest::newRow("negative") << -1 << QByteArray();
    }
    void eventTypeNames()
    {
        QFETCH(int, type);
        QFETCH(QByteArray, name);
        QCOMPARE(qevent_type_name(type), name);
    }

    // Counts every type from 0 through QEvent::MaxUser that has a name, so adding or dropping an
    // entry in the name table changes this total of 138.
    void eventTypeTableIsComplete()
    {
        int named = 0;
        for (int type = 0; type <= QEvent::MaxUser; ++type)
            if (!qevent_type_name(type).isEmpty())
                ++named;
        QCOMPARE(named, 138);
    }
};

// QTEST_MAIN builds an application object before running the slots, unlike the appless form used
// for the mouse tests.
QTEST_MAIN(TestValueHelpers)
#include "test_value_helpers.moc"
