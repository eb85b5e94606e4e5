/*
 * Serialises arrays of float, unsigned char and int to a Qt device and back, in the layout the
 * header describes. Each element type has an Element specialisation giving its tag, its byte width
 * in the stream, how QDataStream writes it and how a raw big-endian block is turned back into a
 * value. write_typed_array and read_typed_array are templates over those traits, compiled here for
 * the three types only. Reading checks the tag and the count before it touches the destination,
 * then decodes fixed-size blocks straight into it.
 */
#include "common/painter/files/typed_array.h"

#include <QDataStream>
#include <QIODevice>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

// Each tag is four bytes in the stream with no terminator; read_typed_array compares the four
// bytes it reads against these. A value outside the three enumerators falls through to the throw.
QByteArray typed_array_tag(TypedArrayType::Enum type)
{
    switch (type) {
    case TypedArrayType::FLOAT:
        return QByteArrayLiteral("FLOA");
    case TypedArrayType::UCHAR:
        return QByteArrayLiteral("UCHA");
    case TypedArrayType::INT:
        return QByteArrayLiteral("INTE");
    }
    throw std::runtime_error("invalid type id enum");
}

namespace
{

template <typename T> struct Element;

template <> struct Element<float>
{
    static constexpr TypedArrayType::Enum kType = TypedArrayType::FLOAT;
    // Eight bytes per float in the stream, because Write widens each value to a double.
    static constexpr int kSize = 8;
    static void Write(QDataStream& s, float v) { s << static_cast<double>(v); }
    // Assembles the eight bytes most significant first, matching QDataStream's default big-endian
    // order, then reinterprets the bits as a double: bytes 3F F0 00 00 00 00 00 00 give 1.0.
    static float Decode(unsigned char const* p)
    {
        quint64 bits = 0;
        for (int i = 0; i < 8; ++i)
            bits = (bits << 8) | p[i];
        double d;
        std::memcpy(&d, &bits, sizeof d);
        // Not-a-number, the infinities and doubles beyond the float range are no float values.
        if (!(std::fabs(d) <= double(std::numeric_limits<float>::max())))
            throw std::runtime_error("Invalid number.");
        return static_cast<float>(d);
    }
};

template <> struct Element<unsigned char>
{
    static constexpr TypedArrayType::Enum kType = TypedArrayType::UCHAR;
    static constexpr int kSize = 1;
    // The cast to qint8 keeps the bit pattern, so 200 goes out as the byte C8 and Decode returns
    // 200 again.
    static void Write(QDataStream& s, unsigned char v) { s << static_cast<qint8>(v); }
    static unsigned char Decode(unsigned char const* p) { return p[0]; }
};

template <> struct Element<int>
{
    static constexpr TypedArrayType::Enum kType = TypedArrayType::INT;
    static constexpr int kSize = 4;
    static void Write(QDataStream& s, int v) { s << static_cast<qint32>(v); }
    static int Decode(unsigned char const* p)
    {
        // Big-endian: bytes 00 00 01 02 give 258, and FF FF FF FF give -1 through the cast.
        quint32 const bits = (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | p[3];
        return static_cast<int>(bits);
    }
};

[[noreturn]] void ThrowInvalidRead()
{
    throw std::runtime_error("Invalid read.");
}

} // namespace

template <typename T> void write_typed_array(QIODevice* device, T const* values, int count)
{
    // The stream keeps QDataStream's default big-endian order, which every Element::Decode
    // assumes.
    QDataStream s(device);
    QByteArray const tag = typed_array_tag(Element<T>::kType);
    s.writeRawData(tag.constData(), tag.size());
    s << static_cast<qint32>(count);
    for (int i = 0; i < count; ++i)
        Element<T>::Write(s, values[i]);
}

template <typename T> int read_typed_array(QIODevice* device, T* values, int capacity)
{
    QDataStream s(device);
    // Five bytes with a zero at the end, so the four bytes read form a terminated string for
    // strcmp and for the error message.
    char found[5] = {0, 0, 0, 0, 0};
    if (s.readRawData(found, 4) != 4)
        ThrowInvalidRead();
    QByteArray const expected = typed_array_tag(Element<T>::kType);
    // Compared as zero-terminated texts, as the tag was always read.
    if (std::strcmp(found, expected.constData()) != 0)
        throw std::runtime_error("Invalid data format:" + expected.toStdString() + " != " + found);
    qint32 count = 0;
    s >> count;
    if (s.status() != QDataStream::Ok)
        ThrowInvalidRead();
    // A zero or negative count reads no element bytes and stores nothing.
    if (count <= 0)
        return count;
    if (count > capacity)
        throw std::runtime_error("Invalid element count.");

    // The elements come in blocks, so a huge count from a damaged file cannot make us allocate
    // more than the destination already holds.
    constexpr int kBlock = 4096;
    // One block holds 4096 elements: 32768 bytes for floats, 16384 for ints and 4096 for unsigned
    // chars.
    std::vector<unsigned char> buffer(size_t(kBlock) * Element<T>::kSize);
    for (int done = 0; done < count;) {
        int const n = std::min(kBlock, count - done);
        int const bytes = n * Element<T>::kSize;
        if (s.readRawData(reinterpret_cast<char*>(buffer.data()), bytes) != bytes)
            ThrowInvalidRead();
        for (int i = 0; i < n; ++i)
            values[done + i] = Element<T>::Decode(buffer.data() + size_t(i) * Element<T>::kSize);
        done += n;
    }
    return count;
}

// These three types are the only compiled forms; the header declares them extern so other files
// link to these.
template void write_typed_array<float>(QIODevice*, float const*, int);
template void write_typed_array<unsigned char>(QIODevice*, unsigned char const*, int);
template void write_typed_array<int>(QIODevice*, int const*, int);
template int read_typed_array<float>(QIODevice*, float*, int);
template int read_typed_array<unsigned char>(QIODevice*, unsigned char*, int);
template int read_typed_array<int>(QIODevice*, int*, int);
