/*
 * Pins down JsonDecoder's exact behaviour with data-driven Qt tests: which texts parse to which
 * QVariant trees, and the exact error text, line and position of those that fail. It also covers
 * string escapes, 64-bit integer wrap-around, encoding detection from raw bytes, the nesting
 * limit, reuse of one decoder, and a seeded random run over damaged input. Each *_data slot fills
 * rows that its matching slot reads back with QFETCH. Results are compared with same(), not
 * QVariant's ==, so a LongLong 1 and a double 1.0 do not pass for each other.
 */
#include "common/qt/input/json_decoder.h"

#include <QRegularExpression>
#include <QTextCodec>
#include <QtTest>
#include <cstdint>
#include <limits>
#include <random>

namespace
{
// Returns its argument unchanged, so a braced list of items becomes a QVariantList that then
// converts to the QVariant a row expects, e.g. list({1LL}).
QVariantList list(QVariantList items)
{
    return items;
}

// Equal values of equal types, all the way down (QVariant's == converts numbers and strings).
bool same(QVariant const& a, QVariant const& b)
{
    // The type is checked at every level before any value, so LongLong 7 against double 7.0 fails
    // here before == could convert one into the other.
    if (a.userType() != b.userType())
        return false;
    if (a.userType() == QMetaType::QVariantList) {
        QVariantList const x = a.toList();
        QVariantList const y = b.toList();
        if (x.size() != y.size())
            return false;
        for (int i = 0; i < x.size(); ++i) {
            if (!same(x.at(i), y.at(i)))
                return false;
        }
        return true;
    }
    if (a.userType() == QMetaType::QVariantMap) {
        QVariantMap const x = a.toMap();
        QVariantMap const y = b.toMap();
        // keys() of a QVariantMap comes back sorted, so this compares both key sets in order; once
        // they match, y.value(key) always finds a real entry.
        if (x.keys() != y.keys())
            return false;
        for (auto it = x.constBegin(); it != x.constEnd(); ++it) {
            if (!same(it.value(), y.value(it.key())))
                return false;
        }
        return true;
    }
    // Only leaves reach this point, and both sides now have the same type; two invalid QVariants,
    // which stand for JSON null, compare equal.
    return a == b;
}

// IgnoreHeader stops the codec from writing its own byte-order mark, so rows that want a mark add
// exactly the bytes they spell out, and rows without one have none.
QByteArray encoded(char const* codec, QString const& text)
{
    QTextCodec* c = QTextCodec::codecForName(codec);
    Q_ASSERT(c);
    QTextEncoder encoder(c, QTextCodec::IgnoreHeader);
    return encoder.fromUnicode(text);
}

QString error_text(QString const& message, int line, int position)
{
    return QStringLiteral("%1 at line %2 pos %3").arg(message).arg(line).arg(position);
}
} // namespace

class TestJsonDecoder : public QObject
{
    Q_OBJECT

private slots:
    void decodes_text_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QVariant>("result");
        QTest::addColumn<QString>("error");

        // A passing row expects an empty error text; a failing row expects an invalid Result(), so
        // no partial tree may be left behind after an error.
        auto good = [](char const* tag, QString text, QVariant result) {
            QTest::newRow(tag) << text << true << result << QString();
        };
        auto bad = [](char const* tag, QString text, QString message, int line, int position) {
            QTest::newRow(tag) << text << false << QVariant() << error_text(message, line, position);
        };
        // Empty input fails at pos 0 with an empty message; in the rows below, some failures name
        // the expected tokens and others leave the message empty.
        bad("empty", "", "", 1, 0);
        // A comma straight after an opening bracket or brace is passed over; one just before the
        // closing bracket fails instead (next rows).
        good("comma after [", "[,1]", list({1LL}));
        good("comma after {", "{,\"a\":1}", QVariantMap{{"a", 1LL}});
        // pos 4 is reached after the ']', which stands where a value was wanted after the comma.
        bad("comma before ]", "[1,]", "", 1, 4);
        bad("comma before }", "{\"a\":1,}", "Expected 'string'", 1, 8);
        // Only one top-level value is accepted; pos 3 is just past the second value.
        bad("two values", "1 2", "Expected 'end of file'", 1, 3);
        bad("no colon", "{\"a\" 1}", "Expected ':'", 1, 6);
        bad("no comma", "[1 2]", "Expected ']', ','", 1, 4);
        bad("number key", "{1:2}", "Expected '}', ','", 1, 2);
        bad("cut word", "tru", "", 1, 3);
        bad("capital", "True", "", 1, 0);
        // Duplicate keys do not fail: the later value replaces the earlier one in the map.
        good("later key wins", "{\"a\":1,\"a\":2}", QVariantMap{{"a", 2LL}});
        good("null", "null", QVariant());
        // Numbers are read leniently: 1-2 gives 12, a lone sign gives 0, a second point yields 0.0
        // and leading zeros drop away. A point or an exponent makes a double; otherwise the value
        // is a LongLong.
        good("sign inside", "1-2", 12LL);
        good("sign alone", "-", 0LL);
        good("two points", "1.2.3", 0.0);
        good("exponent", "1e5", 100000.0);
        good("leading zeros", "007", 7LL);
        good("negative float", "-2.5", -2.5);
        good("true false", "[true,false]", list({true, false}));
        good("keys sorted", "{\"b\":1,\"a\":[]}", QVariantMap{{"a", QVariantList()}, {"b", 1LL}});
        good("nested", "{\"a\":[1,{\"b\":null}],\"c\":\"x\"}",
             QVariantMap{{"a", list({1LL, QVariantMap{{"b", QVariant()}}})}, {"c", QString("x")}});
        // Space, tab, CR and LF are skipped around values and punctuation.
        good("white space", " \t\r\n[ 1 ,\n2 ]\n", list({1LL, 2LL}));
        bad("open string", "\"abc", "", 1, 4);
        bad("third line", "[1,\n\n ;]", "", 3, 6);
        bad("backslash at end", "\"ab\\", "", 1, 4);
        bad("object after value", "[1]{", "Expected 'end of file'", 1, 4);
        bad("after key comma", "{\"a\":1,\"b\" 2}", "Expected ':'", 1, 12);
        // Inside an array, an unknown word is reported as a missing ']' or ',' after its three
        // letters; at top level the same word gives an empty message (next row).
        bad("unknown word", "[nul]", "Expected ']', ','", 1, 4);
        bad("unknown word at top", "nul", "", 1, 3);
        bad("open string in array", "[\"abc", "Expected ']', ','", 1, 5);
    }
    void decodes_text()
    {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        QFETCH(QVariant, result);
        QFETCH(QString, error);

        JsonDecoder decoder;
        // Every row checks the return value, the error text and the result together, so a failure
        // must leave no result and a success must leave no error.
        QCOMPARE(decoder.Parse(text), ok);
        QCOMPARE(decoder.ErrorString(), error);
        QVERIFY2(same(decoder.Result(), result), qPrintable(decoder.Result().toString()));
    }

    void decodes_strings_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("value");

        QTest::newRow("unicode escape") << "\"\\u0041\"" << true << "A";
        QTest::newRow("solidus") << "\"\\/\"" << true << "/";
        QTest::newRow("other escape") << "\"\\x\"" << true << "x";
        QTest::newRow("controls") << "\"\\b\\f\\n\\r\\t\"" << true << "\b\f\n\r\t";
        QTest::newRow("quote and backslash") << "\"\\\"\\\\\"" << true << "\"\\";
        QTest::newRow("not hex") << "\"\\uzzzz\"" << true << QString(QChar(0));
        // Two surrogate escapes in a row join into one code point above U+FFFF.
        QTest::newRow("surrogates") << "\"\\ud83d\\ude00\"" << true << QString::fromUtf8("\xF0\x9F\x98\x80");
        // The four digits need one more character after them: else u stands for itself.
        QTest::newRow("u short of the end") << "\"\\u004\"" << true << "u004";
        QTest::newRow("u at the end") << "\"\\u" << false << QString();
        QTest::newRow("u with digits at the end") << "\"\\u0041" << false << QString();
        QTest::newRow("u alone") << "\"\\u\"" << true << "u";
        // Raw control characters need no escape inside a string and are kept as they are.
        QTest::newRow("raw controls") << QString("\"a\tb\x01\"") << true << QString("a\tb\x01");
    }
    void decodes_strings()
    {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        QFETCH(QString, value);

        JsonDecoder decoder;
        QCOMPARE(decoder.Parse(text), ok);
        if (ok) {
            // The type is checked first because toString() would also turn a number into text.
            QCOMPARE(decoder.Result().userType(), int(QMetaType::QString));
            QCOMPARE(decoder.Result().toString(), value);
        } else {
            QCOMPARE(decoder.ErrorString(), error_text("", 1, text.size()));
        }
    }

    void raw_line_feed_stays_in_string_and_line()
    {
        JsonDecoder decoder;
        QVERIFY(decoder.Parse(QString("[\"a\nb\"]")));
        QCOMPARE(decoder.Result().toList().value(0).toString(), QString("a\nb"));
        // The line feed inside the string is not counted: the error is still on line 1.
        QVERIFY(!decoder.Parse(QString("\"a\nb\" x")));
        // pos 7 is just past the x, counted over the whole text including the line feed inside the
        // string.
        QCOMPARE(decoder.ErrorString(), error_text("Expected 'end of file'", 1, 7));
    }

    void integers_wrap_in_64_bits_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qlonglong>("value");

        // Digits accumulate in 64-bit two's complement and wrap: 2^63 becomes min, 2^64 - 1
        // becomes -1 and 2^64 becomes 0. A leading + is accepted.
        qlonglong const min = std::numeric_limits<qlonglong>::min();
        QTest::newRow("max") << "9223372036854775807" << std::numeric_limits<qlonglong>::max();
        QTest::newRow("max + 1") << "9223372036854775808" << min;
        QTest::newRow("min") << "-9223372036854775808" << min;
        QTest::newRow("2^64 - 1") << "18446744073709551615" << -1LL;
        QTest::newRow("2^64") << "18446744073709551616" << 0LL;
        // 10^20 - 1 minus 5 * 2^64 (92233720368547758080) leaves 7766279631452241919; a leading
        // minus negates that sum, giving -7766279631452241920 for -10^20.
        QTest::newRow("10^20 - 1") << "99999999999999999999" << 7766279631452241919LL;
        QTest::newRow("negative 10^20") << "-100000000000000000000" << -7766279631452241920LL;
        QTest::newRow("-1") << "-1" << -1LL;
        QTest::newRow("plus") << "+5" << 5LL;
    }
    void integers_wrap_in_64_bits()
    {
        QFETCH(QString, text);
        QFETCH(qlonglong, value);

        JsonDecoder decoder;
        QVERIFY(decoder.Parse(text));
        // The value must stay a LongLong: overflow wraps around and never falls back to a double.
        QCOMPARE(decoder.Result().userType(), int(QMetaType::LongLong));
        QCOMPARE(decoder.Result().toLongLong(), value);
    }

    void detects_encoding_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QVariant>("result");

        // Every row encodes the same text, which holds one non-ASCII character, with or without a
        // byte-order mark, and all must decode to the same list; without a mark, the encoding must
        // come from the bytes alone.
        QString const text = QString::fromUtf8("[\"\xC3\xA9\",1]");
        QVariant const value = list({QString::fromUtf8("\xC3\xA9"), 1LL});
        QTest::newRow("utf-8 bom") << QByteArray("\xEF\xBB\xBF") + text.toUtf8() << value;
        QTest::newRow("utf-16le bom") << QByteArray("\xFF\xFE") + encoded("UTF-16LE", text) << value;
        QTest::newRow("utf-16be bom") << QByteArray("\xFE\xFF") + encoded("UTF-16BE", text) << value;
        QTest::newRow("utf-32le bom") << QByteArray("\xFF\xFE\x00\x00", 4) + encoded("UTF-32LE", text) << value;
        QTest::newRow("utf-32be bom") << QByteArray("\x00\x00\xFE\xFF", 4) + encoded("UTF-32BE", text) << value;
        QTest::newRow("utf-8") << text.toUtf8() << value;
        QTest::newRow("utf-16le") << encoded("UTF-16LE", text) << value;
        QTest::newRow("utf-16be") << encoded("UTF-16BE", text) << value;
        QTest::newRow("utf-32le") << encoded("UTF-32LE", text) << value;
        QTest::newRow("utf-32be") << encoded("UTF-32BE", text) << value;
        // [1] in UTF-16BE starts with a zero byte: the shortest unmarked wide input here.
        QTest::newRow("utf-16be [1]") << encoded("UTF-16BE", "[1]") << QVariant(list({1LL}));
        // Inputs of one to three bytes must still parse as UTF-8 text.
        QTest::newRow("three bytes") << QByteArray("[1]") << QVariant(list({1LL}));
        QTest::newRow("two bytes") << QByteArray("12") << QVariant(12LL);
        QTest::newRow("one byte") << QByteArray("7") << QVariant(7LL);
    }
    void detects_encoding()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QVariant, result);

        JsonDecoder decoder;
        // On failure the decoder's error text is printed as the test message.
        QVERIFY2(decoder.Parse(bytes), qPrintable(decoder.ErrorString()));
        QVERIFY(same(decoder.Result(), result));
    }

    void short_input_is_utf8()
    {
        // Two bytes with a zero byte are not taken for UTF-16: the zero is an unknown character.
        JsonDecoder decoder;
        QVERIFY(!decoder.Parse(QByteArray("1\0", 2)));
        QCOMPARE(decoder.ErrorString(), error_text("Expected 'end of file'", 1, 1));
        QVERIFY(!decoder.Parse(QByteArray()));
        QCOMPARE(decoder.ErrorString(), error_text("", 1, 0));
    }

    void refuses_deep_nesting_data()
    {
        QTest::addColumn<QString>("open");
        QTest::addColumn<QString>("close");
        QTest::newRow("arrays") << "[" << "]";
        QTest::newRow("objects") << "{\"a\":" << "}";
    }
    void refuses_deep_nesting()
    {
        QFETCH(QString, open);
        QFETCH(QString, close);

        JsonDecoder decoder;
        // The decoder's depth limit; the expected error below names the same number.
        int const limit = 512;
        // At the limit: parsed whole.
        QString const deepest = open.repeated(limit) + "1" + close.repeated(limit);
        QVERIFY2(decoder.Parse(deepest), qPrintable(decoder.ErrorString()));
        QVariant v = decoder.Result();
        // Steps down one level per opener, through element 0 or key a, to reach the innermost
        // value.
        for (int i = 0; i < limit; ++i)
            v = open == "[" ? v.toList().value(0) : v.toMap().value("a");
        QCOMPARE(v, QVariant(1LL));

        // One more: refused at the bracket that goes too deep, however the text goes on.
        QString const tooDeep = open.repeated(limit + 1) + "1" + close.repeated(limit + 1);
        QVERIFY(!decoder.Parse(tooDeep));
        QVERIFY(!decoder.Result().isValid());
        // pos is just past the first character of the 513th opener, i.e. open.size() * 512 + 1:
        // 513 for "[", and 5 * 512 + 1 = 2561 for the five-character {"a":.
        QCOMPARE(decoder.ErrorString(), error_text("Nesting deeper than 512", 1, open.size() * limit + 1));

        // A hostile text of a million brackets ends the same way.
        QVERIFY(!decoder.Parse(open.repeated(1000000)));
        // Only the prefix is compared, since pos depends on where reading stopped.
        QVERIFY(decoder.ErrorString().startsWith("Nesting deeper than 512 at line 1 pos "));
    }

    // A failed Parse must leave neither its error nor any partial state for the next call on the
    // same object.
    void decoder_is_reusable()
    {
        JsonDecoder decoder;
        QVERIFY(!decoder.Parse(QString("\n[")));
        QCOMPARE(decoder.ErrorString(), error_text("Expected ']', ','", 2, 2));
        QVERIFY(decoder.Parse(QString("[1]")));
        QCOMPARE(decoder.ErrorString(), QString());
        QVERIFY(same(decoder.Result(), list({1LL})));
    }

    // Damaged and random input: every text ends in a result or an error, never in a crash (run
    // under the address and undefined-behaviour sanitizers).
    void damaged_input_gives_result_or_error()
    {
        // Three texts that parse whole, each then mutated below; the third relies on the
        // leading-comma and leading-zero leniency checked above.
        QByteArray const samples[] = {
            "{\"currentFrameRate\":110.5,\"id\":123456,\"interactionBox\":{\"center\":[0,200,0],"
            "\"size\":[235.2,235.2,147.9]},\"hands\":[{\"id\":7,\"direction\":[0.1,-0.2,-0.9],"
            "\"palmNormal\":[0,-1,0],\"sphereRadius\":80.5}],\"pointables\":[{\"id\":70,\"handId\":7,"
            "\"stabilizedTipPosition\":[1.5,180,-20],\"length\":50.25,\"tool\":false}],\"r\":[[1,0],[0,1]],"
            "\"s\":\"a\\u00e9\\n\\\"b\\/\"}",
            "[1,-2,3.5e-3,true,false,null,{\"a\":[[[{}]]]},\"\\ud83d\\ude00\"]",
            "{,\"k\":[,1,2],\"n\":{\"m\":{\"o\":-007}}}",
        };
        QRegularExpression const errorForm(QStringLiteral(" at line \\d+ pos \\d+$"));
        // A fixed seed makes every run see the same byte sequences, so a failure reported by its
        // hex dump can be repeated.
        std::mt19937 random(20261214);
        auto below = [&random](int n) { return int(random() % unsigned(n)); };
        // Characters the decoder knows, so random strings get further into the grammar than random
        // bytes; sizeof - 1 leaves out the terminating NUL.
        char const alphabet[] = "{}[]:,\"\\-+.e0123456789 \nulltruefalse";

        JsonDecoder decoder;
        int successes = 0;
        int const count = 100000;
        for (int i = 0; i < count; ++i) {
            QByteArray bytes;
            QByteArray const& sample = samples[size_t(below(3))];
            // i % 4 rotates over the four kinds of mutation, so each one gets a quarter of the
            // runs.
            switch (i % 4) {
            case 0: // truncated
                bytes = sample.left(below(sample.size() + 1));
                break;
            case 1: { // bit-flipped
                bytes = sample;
                int const flips = 1 + below(4);
                for (int f = 0; f < flips; ++f)
                    bytes[below(bytes.size())] = char(bytes[below(bytes.size())] ^ char(1 << below(8)));
                break;
            }
            case 2: { // random bytes
                int const n = below(64);
                for (int k = 0; k < n; ++k)
                    bytes.append(char(below(256)));
                break;
            }
            default: { // random JSON-looking characters
                int const n = below(200);
                for (int k = 0; k < n; ++k)
                    bytes.append(alphabet[below(int(sizeof(alphabet) - 1))]);
                break;
            }
            }
            // Odd runs pass the raw bytes, so encoding detection runs too; even runs go through
            // QString::fromUtf8, which turns invalid sequences into replacement characters first.
            bool const ok = i % 2 ? decoder.Parse(bytes) : decoder.Parse(QString::fromUtf8(bytes));
            // A success must carry no error text; a failure must carry no result and an error
            // ending in " at line N pos M".
            if (ok) {
                ++successes;
                if (!decoder.ErrorString().isEmpty())
                    QFAIL(qPrintable("an error beside a result: " + bytes.toHex()));
            } else if (decoder.Result().isValid() || !errorForm.match(decoder.ErrorString()).hasMatch()) {
                QFAIL(qPrintable("a failure without its error text: " + bytes.toHex()));
            }
        }
        // Truncation keeps whole samples now and then: both outcomes occur.
        QVERIFY(successes > 0);
        // Not every mutation may parse, so the failure path has run as well.
        QVERIFY(successes < count);
    }
};

// Runs without a GUI platform; the .moc include below is needed because the Q_OBJECT class is
// declared in this .cpp.
QTEST_GUILESS_MAIN(TestJsonDecoder)
#include "test_json_decoder.moc"
