#pragma once

#include <QByteArray>

class QIODevice;

// Element types of a typed-array stream.
struct TypedArrayType
{
    enum Enum
    {
        FLOAT = 0,
        UCHAR = 1,
        INT = 2,
    };
};

// "FLOA", "UCHA" or "INTE"; any other value throws std::runtime_error "invalid type id enum".
QByteArray typed_array_tag(TypedArrayType::Enum type);

// A typed array on a device: the four-letter tag of the element type, a big-endian signed 32-bit
// count, then the elements big-endian (floats widened to 8-byte doubles).
//
// Writes count elements; a device that stops accepting data is not reported here (callers check
// the device, e.g. the zip entry's error, afterwards).
template <typename T> void write_typed_array(QIODevice* device, T const* values, int count);

// Reads an array of the element type into values, which holds capacity elements, and returns the
// stored count (a negative count stores nothing and comes back as it is). The count is checked
// against the capacity before anything is stored. Throws std::runtime_error: "Invalid read." when
// the stream ends early, "Invalid data format:" + expected tag + " != " + found tag on another
// type, "Invalid element count." when the count exceeds the capacity, "Invalid number." for a
// float element that no finite float holds (elements before it are stored).
template <typename T> int read_typed_array(QIODevice* device, T* values, int capacity);

extern template void write_typed_array<float>(QIODevice*, float const*, int);
extern template void write_typed_array<unsigned char>(QIODevice*, unsigned char const*, int);
extern template void write_typed_array<int>(QIODevice*, int const*, int);
extern template int read_typed_array<float>(QIODevice*, float*, int);
extern template int read_typed_array<unsigned char>(QIODevice*, unsigned char*, int);
extern template int read_typed_array<int>(QIODevice*, int*, int);
