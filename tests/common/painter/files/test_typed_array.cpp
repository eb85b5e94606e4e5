/*
 * Checks the typed array stream format with round trips through an in-memory QBuffer. Written
 * serialises a vector with write_typed_array, and Read and ReadError pass bytes back to
 * read_typed_array. The expected layout is a four-byte type tag, then a big-endian 32-bit count,
 * then big-endian elements. Floats are widened to eight-byte doubles and bytes take one byte each.
 * Damaged, mistyped or oversized streams must throw std::runtime_error with a fixed message.
 * ReadError's sentinel-filled buffer shows whether anything was stored before the throw.
 */
#include "common/painter/files/typed_array.h"

#include <QBuffer>
#include <QtEndian>
#include <QtTest>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <vector>

namespace
{

// Returns the exact bytes write_typed_array produces for values, with the vector's size passed as
// the element count.
template <typename T> QByteArray Written(std::vector<T> const& values)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    write_typed_array<T>(&buffer, values.data(), int(values.size()));
    return bytes;
}

// The message of the exception a read throws; empty when it throws none.
template <typename T> QString ReadError(QByteArray bytes, int capacity, std::vector<T>* out = nullptr)
{
    // Four extra slots past the capacity, all set to 7, let the caller see through out any store
    // past the capacity or any store made before a refusal; a negative capacity counts as zero
    // here.
    std::vector<T> values(size_t(std::max(capacity, 0)) + 4, T(7));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    try {
        read_typed_array<T>(&buffer, values.data(), capacity);
    } catch (std::runtime_error const& e) {
        // The buffer is copied out on a throw too, so tests can check that nothing was stored.
        if (out)
            *out = values;
        return QString::fromUtf8(e.what());
    }
    if (out)
        *out = values;
    return QString();
}

// Returns read_typed_array's result, which is the count from the stream and can be 0 or negative;
// the vector's size is the capacity.
template <typename T> int Read(QByteArray bytes, std::vector<T>& values)
{
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    return read_typed_array<T>(&buffer, values.data(), int(values.size()));
}

} // namespace

class TestTypedArray : public QObject
{
    Q_OBJECT
private slots:
    // Each row compares a written stream with its hex layout of tag, count and elements. The float
    // 0.5 row shows widening to a double, the bytes row one byte per element, and the empty row a
    // stream that ends right after a zero count.
    void WritesTheByteLayout_data()
    {
        QTest::addColumn<QByteArray>("written");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("ints 1 2 3") << Written<int>({1, 2, 3})
                                    << QByteArray::fromHex("494E5445 00000003 00000001 00000002 00000003");
        QTest::newRow("float 0.5 as a double")
            << Written<float>({0.5f}) << QByteArray::fromHex("464C4F41 00000001 3FE0000000000000");
        QTest::newRow("bytes") << Written<unsigned char>({0, 255})
                               << QByteArray::fromHex("55434841 00000002 00FF");
        QTest::newRow("empty") << Written<int>({}) << QByteArray::fromHex("494E5445 00000000");
        QTest::newRow("negative int")
            << Written<int>({-2}) << QByteArray::fromHex("494E5445 00000001 FFFFFFFE");
    }
    void WritesTheByteLayout()
    {
        QFETCH(QByteArray, written);
        QFETCH(QByteArray, expected);
        // Comparing hex strings makes a failure print the differing bytes in readable form.
        QCOMPARE(written.toHex(' '), expected.toHex(' '));
    }

    void ReadsBackWhatWasWritten()
    {
        std::vector<float> floats{0.1f, -3.5f, 1e-30f, 3.4e38f};
        std::vector<float> floatsBack(4);
        QCOMPARE(Read<float>(Written(floats), floatsBack), 4);
        QCOMPARE(floatsBack, floats);

        std::vector<int> ints{INT_MIN, -1, 0, INT_MAX};
        // Capacity six with four elements stored: the trailing 9s must survive, so a read writes
        // only count elements.
        std::vector<int> intsBack(6, 9);
        QCOMPARE(Read<int>(Written(ints), intsBack), 4);
        QCOMPARE(intsBack, (std::vector<int>{INT_MIN, -1, 0, INT_MAX, 9, 9}));

        std::vector<unsigned char> bytes{1, 128, 255};
        std::vector<unsigned char> bytesBack(3);
        QCOMPARE(Read<unsigned char>(Written(bytes), bytesBack), 3);
        QCOMPARE(bytesBack, bytes);

        // More elements than one block of the reader.
        std::vector<int> many(10000);
        for (int i = 0; i < 10000; ++i)
            many[size_t(i)] = i * 7 - 5000;
        std::vector<int> manyBack(10000);
        QCOMPARE(Read<int>(Written(many), manyBack), 10000);
        QCOMPARE(manyBack, many);
    }

    void EmptyAndNegativeCountsStoreNothing()
    {
        std::vector<int> values(3, 9);
        QCOMPARE(Read<int>(Written<int>({}), values), 0);
        // The count word FFFFFFFE reads as -2 and is returned as is; the element after it is not
        // stored, so the 9s stay.
        QCOMPARE(Read<int>(QByteArray::fromHex("494E5445 FFFFFFFE 00000001"), values), -2);
        QCOMPARE(values, (std::vector<int>(3, 9)));
    }

    void RefusesDamagedStreams_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("capacity");
        QTest::addColumn<QString>("error");
        QByteArray const ints = Written<int>({1, 2, 3});
        // These rows cut the valid three-int stream at each stage: before the tag ends, inside the
        // count and inside the elements. Every truncation gives the same read error.
        QTest::newRow("nothing") << QByteArray() << 3 << "Invalid read.";
        QTest::newRow("three bytes") << QByteArray("INT") << 3 << "Invalid read.";
        QTest::newRow("tag only") << ints.left(4) << 3 << "Invalid read.";
        QTest::newRow("half a count") << ints.left(6) << 3 << "Invalid read.";
        QTest::newRow("one element missing") << ints.left(16) << 3 << "Invalid read.";
        QTest::newRow("half an element") << ints.left(18) << 3 << "Invalid read.";
        // A count of three against capacity two, and the largest positive count, are refused as
        // counts rather than as short reads, so the count is checked before any element is read.
        QTest::newRow("count above capacity") << ints << 2 << "Invalid element count.";
        QTest::newRow("huge count") << QByteArray::fromHex("494E5445 7FFFFFFF") << 3
                                    << "Invalid element count.";
        // Read with the float reader; the message gives the reader's tag first and the stream's
        // tag second.
        QTest::newRow("other type") << ints << 3 << "Invalid data format:FLOA != INTE";
    }
    void RefusesDamagedStreams()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, capacity);
        QFETCH(QString, error);
        // This row needs the float reader, so it skips the sentinel check.
        if (QByteArray(QTest::currentDataTag()) == "other type") {
            QCOMPARE(ReadError<float>(bytes, capacity), error);
            return;
        }
        std::vector<int> values;
        QCOMPARE(ReadError<int>(bytes, capacity, &values), error);
        // A count above the capacity is refused before anything is stored.
        if (error == "Invalid element count.")
            QCOMPARE(values, std::vector<int>(size_t(capacity) + 4, 7));
    }

    // Floats are stored as doubles; one that no finite float holds is refused, never converted.
    void RefusesFloatsNoFloatHolds_data()
    {
        QTest::addColumn<double>("stored");
        QTest::addColumn<QString>("error");
        QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << "Invalid number.";
        QTest::newRow("infinity") << std::numeric_limits<double>::infinity() << "Invalid number.";
        QTest::newRow("minus infinity") << -std::numeric_limits<double>::infinity() << "Invalid number.";
        QTest::newRow("beyond the float range") << 1e300 << "Invalid number.";
        // -3.5e38 lies just past the float maximum of about 3.4e38, so it must be refused and not
        // rounded into range.
        QTest::newRow("just beyond the float range") << -3.5e38 << "Invalid number.";
        QTest::newRow("largest float") << double(std::numeric_limits<float>::max()) << "";
        QTest::newRow("large") << -1e30 << "";
    }
    void RefusesFloatsNoFloatHolds()
    {
        QFETCH(double, stored);
        // Count two, then a first element of eight zero bytes, then the value under test in the
        // second slot, so the check also covers elements after the first.
        QByteArray bytes = QByteArray::fromHex("464C4F41 00000002") + QByteArray(8, 0);
        QByteArray element(8, 0);
        quint64 bits = 0;
        // memcpy takes the double's bit pattern without any numeric conversion.
        std::memcpy(&bits, &stored, sizeof bits);
        qToBigEndian<quint64>(bits, element.data());
        bytes += element;
        std::vector<float> values;
        QTEST(ReadError<float>(bytes, 2, &values), "error");
        // -1e30 is inside float range, so it is converted and stored in the second slot.
        if (QTest::currentDataTag() == QByteArray("large"))
            QCOMPARE(values[1], -1e30f);
    }

    void NamesTheTags()
    {
        QCOMPARE(typed_array_tag(TypedArrayType::FLOAT), QByteArray("FLOA"));
        QCOMPARE(typed_array_tag(TypedArrayType::UCHAR), QByteArray("UCHA"));
        QCOMPARE(typed_array_tag(TypedArrayType::INT), QByteArray("INTE"));
        // 3 is outside the three named types, and the tag lookup throws for it.
        QVERIFY_EXCEPTION_THROWN(typed_array_tag(static_cast<TypedArrayType::Enum>(3)), std::runtime_error);
    }
};

QTEST_APPLESS_MAIN(TestTypedArray)
#include "test_typed_array.moc"
