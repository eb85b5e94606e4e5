/*
 * Checks how the config_value_* readers pull typed values out of key = value text, and how
 * read_text_file loads a file or throws. Most slots are data-driven: each *_data slot adds named
 * rows of input text and expected result. The matching slot fetches each row and compares one
 * reader call against it, so a new case is one more newRow line. The rows pin down the format:
 * keys match only at a line start, CR LF endings are accepted, and refused or malformed values
 * fall back to the caller's default.
 */
#include "common/qt/online/config_values.h"

#include <QTemporaryDir>
#include <QtTest>
#include <stdexcept>

class TestConfigValues : public QObject
{
    Q_OBJECT
private slots:
    // A key matches only at a line's start: "version" is never read out of "data_version".
    void keysAreAnchored_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("version");
        QTest::newRow("data_version first") << "data_version = 5\nversion = 3\n" << 3;
        QTest::newRow("version first") << "version = 3\ndata_version = 5\n" << 3;
        // With only data_version present the caller's default 0 comes back, so a match on the
        // key's tail would fail this row.
        QTest::newRow("only data_version") << "data_version = 5\n" << 0;
        // Here the key text appears after another key's '=', inside a value rather than at a line
        // start, so 0 is expected.
        QTest::newRow("inside a value") << "note = version = 7\n" << 0;
        // The \r before each \n must neither hide the next key nor stick to the value.
        QTest::newRow("CR LF endings") << "data_version = 5\r\nversion = 3\r\n" << 3;
    }
    void keysAreAnchored()
    {
        QFETCH(QString, text);
        QFETCH(int, version);
        QCOMPARE(config_value_int(text, "version", 0), version);
    }

    void keysAreLiteral()
    {
        // A key with pattern characters matches only itself.
        QCOMPARE(config_value_string("aXb = 1\n", "a.b", "d"), QString("d"));
        QCOMPARE(config_value_string("a.b = 1\n", "a.b", "d"), QString("1"));
    }

    void floats_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<float>("value");
        QTest::newRow("no blanks") << "timeout=3.5" << 3.5f;
        QTest::newRow("blanks") << "timeout = 3.5" << 3.5f;
        // Two spaces before '=' keep the key from matching, so the default -7 comes back; one
        // blank on each side, or none, does match.
        QTest::newRow("two blanks") << "timeout  = 3.5" << -7.0f;
        // Negative values are refused and give the default, unlike the int reader, which accepts
        // -12 below.
        QTest::newRow("negative") << "timeout = -1" << -7.0f;
        QTest::newRow("integer") << "timeout = 4" << 4.0f;
        QTest::newRow("absent") << "other = 4" << -7.0f;
        QTest::newRow("CR LF") << "timeout = 2.25\r\n" << 2.25f;
    }
    void floats()
    {
        QFETCH(QString, text);
        QFETCH(float, value);
        QCOMPARE(config_value_float(text, "timeout", -7.0f), value);
    }

    void ints_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("value");
        QTest::newRow("plus") << "picMaxWidth = +1280" << 1280;
        QTest::newRow("minus") << "picMaxWidth = -12" << -12;
        // Only the leading 0 is read and the x ends the number, so 0x10 yields 0, not 16.
        QTest::newRow("hex reads the digit before the x") << "picMaxWidth = 0x10" << 0;
        QTest::newRow("fraction stops") << "picMaxWidth = 12.9" << 12;
        // 16777217 needs 25 significant bits and single precision holds 24, so it comes back
        // rounded to 16777216; the value passes through float.
        QTest::newRow("through single precision") << "picMaxWidth = 16777217" << 16777216;
        // A value past the int range is refused and yields the default -5 rather than a wrapped
        // number.
        QTest::newRow("beyond int") << "picMaxWidth = 99999999999" << -5;
        QTest::newRow("not a number") << "picMaxWidth = wide" << -5;
        QTest::newRow("absent") << "" << -5;
    }
    void ints()
    {
        QFETCH(QString, text);
        QFETCH(int, value);
        QCOMPARE(config_value_int(text, "picMaxWidth", -5), value);
    }

    void strings_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("value");
        // The opening and closing quote marks are stripped independently, so a single quote and a
        // double quote still enclose abc.
        QTest::newRow("quotes need not match") << "s = 'abc\"" << "abc";
        // Stripping both quotes leaves an empty string, which counts as no value and gives the
        // default.
        QTest::newRow("two double quotes") << "s = \"\"" << "dflt";
        QTest::newRow("nothing after =") << "s =\n" << "dflt";
        QTest::newRow("trimmed") << "s =   hello  \n" << "hello";
        QTest::newRow("CR LF") << "s = hello\r\nt = 1\r\n" << "hello";
    }
    void strings()
    {
        QFETCH(QString, text);
        QFETCH(QString, value);
        QCOMPARE(config_value_string(text, "s", "dflt"), value);
    }

    void bools_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("result"); // 1 true, 0 false, -1 the default
        QTest::newRow("1") << "1" << 1;
        QTest::newRow("TRUE") << "TRUE" << 1;
        QTest::newRow("T") << "T" << 1;
        QTest::newRow("0") << "0" << 0;
        QTest::newRow("False") << "False" << 0;
        QTest::newRow("f") << "f" << 0;
        QTest::newRow("yes") << "yes" << -1;
        QTest::newRow("2") << "2" << -1;
    }
    void bools()
    {
        QFETCH(QString, value);
        QFETCH(int, result);
        const QString text = "b = " + value + "\n";
        // Rows marked -1 run with both defaults, so an unrecognized word can't pass by happening
        // to equal one of them.
        if (result < 0) {
            QCOMPARE(config_value_bool(text, "b", true), true);
            QCOMPARE(config_value_bool(text, "b", false), false);
        } else {
            // The default is set opposite to the expected result, so the row passes only if the
            // text itself was read.
            QCOMPARE(config_value_bool(text, "b", result == 0), result == 1);
        }
    }

    void lists()
    {
        QCOMPARE(config_value_list("spot[] = a\nspot[] = b\r\nspot[] = c\n", "spot"), (QStringList{"a", "b", "c"}));
        // Only keys written with [] are list entries; a plain key of the same name adds nothing.
        QCOMPARE(config_value_list("spot = a\n", "spot"), QStringList());
        // Two entries that are empty after trimming come back as a single empty string.
        QCOMPARE(config_value_list("spot[] =\nspot[] =  \n", "spot"), QStringList{""});
        // List keys are anchored too: my_spot[] does not count as spot.
        QCOMPARE(config_value_list("my_spot[] = x\n", "spot"), QStringList());
    }

    void readTextFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("missing.txt");
        // A missing file raises std::runtime_error whose message gives the path in single quotes.
        try {
            read_text_file(path);
            QFAIL("no error");
        } catch (std::runtime_error const& e) {
            QCOMPARE(QString::fromUtf8(e.what()), "Can not open file '" + path + "'");
        }
        QFile file(dir.filePath("t.txt"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("a = 1\nb = 2\n");
        file.close();
        // The file's contents come back unchanged, newlines included.
        QCOMPARE(read_text_file(file.fileName()), QString("a = 1\nb = 2\n"));
    }
};

QTEST_GUILESS_MAIN(TestConfigValues)
#include "test_config_values.moc"
