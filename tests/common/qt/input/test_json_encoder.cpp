/*
 * Checks JsonEncoder's output text character for character: compact and pretty layouts, indent
 * settings, number and string formatting, and the escaping rules. It then covers the error report
 * for types the encoder cannot write, and a round trip through JsonDecoder. The writes slot sets
 * SetPretty and SetIndent before each Write, then compares Output() with the row's text and
 * expects an empty ErrorString() for every supported value.
 */
#include "common/qt/input/json_decoder.h"
#include "common/qt/input/json_encoder.h"

#include <QPoint>
#include <QRect>
#include <QtTest>
#include <limits>

class TestJsonEncoder : public QObject
{
    Q_OBJECT

private slots:
    void writes_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<bool>("pretty");
        QTest::addColumn<int>("indent");
        QTest::addColumn<QString>("output");

        // A QVariantMap keeps its keys sorted, so a is always written before b.
        QVariantMap const ab{{"a", 1}, {"b", QVariantList{1, 2}}};
        QVariantMap const nested{{"m", QVariantMap{{"x", 1}, {"y", 2}}}};
        double const inf = std::numeric_limits<double>::infinity();
        auto row = [](char const* tag, QVariant value, bool pretty, int indent, QString output) {
            QTest::newRow(tag) << value << pretty << indent << output;
        };
        row("compact", ab, false, 4, "{\"a\":1,\"b\":[1,2]}");
        // In pretty mode, each map key goes on its own line after one space, the first on the
        // brace's line; lists stay on one line with ", " between items.
        row("pretty", ab, true, 4, "{ \"a\":1,\n \"b\":[1, 2]\n}");
        // A nested map starts on a new line at the indent (four spaces here), its keys sit one
        // space further in, and its closing brace returns to the indent.
        row("pretty nested", nested, true, 4, "{ \"m\":\n    {\n     \"x\":1,\n     \"y\":2\n    }\n}");
        // A negative indent counts tabs instead of spaces: -2 gives two tabs per level.
        row("two tabs", nested, true, -2, "{ \"m\":\n\t\t{\n\t\t \"x\":1,\n\t\t \"y\":2\n\t\t}\n}");
        // An indent of 0 puts nested braces at column 0, with keys still one space in.
        row("no indent", nested, true, 0, "{ \"m\":\n{\n \"x\":1,\n \"y\":2\n}\n}");
        row("compact nested", nested, false, 4, "{\"m\":{\"x\":1,\"y\":2}}");
        row("empty map", QVariantMap(), false, 4, "{}");
        // An empty map still breaks a line in pretty mode, whereas an empty list does not.
        row("empty map pretty", QVariantMap(), true, 4, "{\n}");
        row("empty list", QVariantList(), false, 4, "[]");
        row("empty list pretty", QVariantList(), true, 4, "[]");
        row("lists never break", QVariantList{QVariantList{1}, QVariantList{}}, true, 4, "[[1], []]");
        row("string list", QStringList{"a", "b"}, false, 4, "[\"a\",\"b\"]");
        // Infinite and NaN values, double or float, have no JSON form; they are written as null,
        // and no error is reported.
        row("infinity", inf, false, 4, "null");
        row("minus infinity", -inf, false, 4, "null");
        row("nan", std::numeric_limits<double>::quiet_NaN(), false, 4, "null");
        row("float nan", std::numeric_limits<float>::quiet_NaN(), false, 4, "null");
        row("0.1", 0.1, false, 4, "0.1");
        // Large doubles switch to exponent notation with an explicit sign.
        row("1e20", 1e20, false, 4, "1e+20");
        row("2.5", 2.5, false, 4, "2.5");
        row("float 2.5", 2.5f, false, 4, "2.5");
        row("-7", qlonglong(-7), false, 4, "-7");
        // Unsigned values keep their full range instead of turning negative: 4000000000 and the
        // largest qulonglong are written as is.
        row("uint", 4000000000u, false, 4, "4000000000");
        row("qulonglong", std::numeric_limits<qulonglong>::max(), false, 4, "18446744073709551615");
        row("bool", QVariantList{true, false}, false, 4, "[true,false]");
        row("null", QVariant(), false, 4, "null");
        // QChar, QByteArray and QDate are written as JSON strings.
        row("ascii char", QChar('a'), false, 4, "\"a\"");
        row("wide char", QChar(0xE9), false, 4, "\"\\u00e9\"");
        row("byte array", QByteArray("a/b"), false, 4, "\"a\\/b\"");
        row("short", QVariant::fromValue<short>(-3), false, 4, "-3");
        row("date as text", QDate(2026, 12, 14), false, 4, "\"2026-12-14\"");
        // '/' is escaped as \/ and the named controls use their short escapes, while 0x01 passes
        // through raw and ~ needs no escape.
        row("escapes", QString("\b\t\n\f\r\"/\\\x01~"), false, 4, "\"\\b\\t\\n\\f\\r\\\"\\/\\\\\x01~\"");
        row("above ascii", QString::fromUtf8("\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"), false, 4,
            "\"\\u00e9\\u20ac\\ud83d\\ude00\"");
        // Keys are escaped by the same rules as string values.
        row("escaped key", QVariantMap{{"a\"/", 1}}, false, 4, "{\"a\\\"\\/\":1}");
    }
    void writes()
    {
        QFETCH(QVariant, value);
        QFETCH(bool, pretty);
        QFETCH(int, indent);
        QFETCH(QString, output);

        JsonEncoder encoder;
        encoder.SetPretty(pretty);
        encoder.SetIndent(indent);
        QVERIFY(encoder.Write(value));
        QCOMPARE(encoder.Output(), output);
        QCOMPARE(encoder.ErrorString(), QString());
    }

    // Defaults are compact output with an indent of 4; SetIndent stores zero and negative values
    // unchanged.
    void indent_unit()
    {
        JsonEncoder encoder;
        QVERIFY(!encoder.IsPretty());
        QCOMPARE(encoder.Indent(), 4);
        encoder.SetIndent(-2);
        QCOMPARE(encoder.Indent(), -2);
        encoder.SetIndent(0);
        QCOMPARE(encoder.Indent(), 0);
        encoder.SetPretty(true);
        QVERIFY(encoder.IsPretty());
    }

    // An unsupported type makes Write return false and writes null in its place; the error names
    // the type and its metatype id.
    void reports_unsupported_types()
    {
        JsonEncoder encoder;
        QVERIFY(!encoder.Write(QPoint(1, 2)));
        QCOMPARE(encoder.Output(), QString("null"));
        QCOMPARE(encoder.ErrorString(), QString("Unsupported type QPoint (id: %1)").arg(int(QMetaType::QPoint)));

        // Each one puts a line; the output is complete all the same.
        QVERIFY(!encoder.Write(QVariantMap{{"p", QPoint()}, {"q", 1}, {"r", QRect()}}));
        QCOMPARE(encoder.Output(), QString("{\"p\":null,\"q\":1,\"r\":null}"));
        // Errors are joined with line feeds in the order they were met, here following the sorted
        // keys p and r.
        QCOMPARE(encoder.ErrorString(), QString("Unsupported type QPoint (id: %1)\nUnsupported type QRect (id: %2)")
                                            .arg(int(QMetaType::QPoint))
                                            .arg(int(QMetaType::QRect)));

        // A new write starts afresh.
        QVERIFY(encoder.Write(1));
        QCOMPARE(encoder.Output(), QString("1"));
        QCOMPARE(encoder.ErrorString(), QString());
    }

    // The decoded map is compared with QVariant's ==, which converts numbers, so only values must
    // survive the trip. JSON null comes back as an invalid QVariant, and 200.25 must keep its
    // value through its text form.
    void decodes_what_it_writes()
    {
        QVariantMap const frame{
            {"interactionBox", QVariantMap{{"center", QVariantList{0.5, 200.25, -3.0}}}},
            {"pointables", QVariantList{QVariantMap{{"id", qlonglong(4)}, {"s", QString::fromUtf8("\xC3\xA9\"\\\n")}}}},
            {"ok", true},
            {"none", QVariant()},
        };
        for (bool pretty : {false, true}) {
            JsonEncoder encoder;
            encoder.SetPretty(pretty);
            QVERIFY(encoder.Write(frame));
            JsonDecoder decoder;
            QVERIFY2(decoder.Parse(encoder.Output()), qPrintable(decoder.ErrorString()));
            QCOMPARE(decoder.Result(), QVariant(frame));
        }
    }
};

QTEST_GUILESS_MAIN(TestJsonEncoder)
#include "test_json_encoder.moc"
