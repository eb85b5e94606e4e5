#pragma once

// The image-difference coder: what an edit changed in a rectangle of a 4-byte-per-pixel image,
// kept small enough to hold on the undo stack for every stroke.
//
// For every byte of every pixel the record keeps the magnitude |before - after| and one sign bit
// (1 when before >= after). Magnitudes go into a plain plane (4 bytes a pixel in visiting order,
// row by row) or into a difference stream:
//
//   run unit U (4 bytes), then blocks until the end:
//     flag (1 byte: 0 run, anything else literal), N (4 bytes, big-endian, >= 1),
//     literal blocks only: N units of 4 bytes.
//
// A run block stands for N units equal to U; the encoder makes every block as long as it can, so
// run and literal blocks alternate. The sign plane holds the bit of magnitude byte i at bit
// 7 - (i mod 8) of sign byte i / 8. Undo adds the signed difference to the "after" pixels, redo
// subtracts it from the "before" pixels, both in 8-bit arithmetic that wraps.
//
// The rectangle is inclusive and must lie inside the images, whose rows are exactly width * 4
// bytes; pixel (x, y) starts at byte (y * width + x) * 4. Large rectangles are coded by the whole
// OpenMP team; the bytes produced never depend on the number of threads.
//
// Streams and planes handed back to the readers are checked: a damaged one is refused, never
// read past its end.

#include "common/painter/base/bounding_box.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

// Four bytes of one pixel, in memory order.
typedef std::array<unsigned char, 4> DiffUnit;

// The sign plane of the rectangle, sized exactly.
void compute_sign_plane(unsigned char const* before, unsigned char const* after, int width,
                        BoundingBox<int> const& rect, std::vector<unsigned char>& signs);

// The magnitude plane and the sign plane in one pass, both sized exactly.
void compute_difference_planes(unsigned char const* before, unsigned char const* after, int width,
                               BoundingBox<int> const& rect, std::vector<unsigned char>& magnitudes,
                               std::vector<unsigned char>& signs);

// The same two planes, into vectors reserved for 4 * area and area / 2 + 1 bytes.
void append_difference_planes(unsigned char const* before, unsigned char const* after, int width,
                              BoundingBox<int> const& rect, std::vector<unsigned char>& magnitudes,
                              std::vector<unsigned char>& signs);

// The difference stream of the first byteCount / 4 pixels of the rectangle, computed straight from
// the two images. byteCount is normally 4 * area; a larger one is refused (std::invalid_argument),
// and so is a rectangle of more pixels than a block count can hold (std::length_error).
void encode_image_difference(DiffUnit const& runUnit, int64_t byteCount, std::vector<unsigned char>& stream,
                             unsigned char const* before, unsigned char const* after, int width,
                             BoundingBox<int> const& rect);

// The record a finished stroke keeps of the rectangle: the sign plane, and the difference stream
// when it is not larger than the plain magnitude plane of 4 * area bytes, else that plane; the
// other vector is emptied and its memory released. The stream's size is counted in the pass that
// builds the sign plane, and the stream is coded in that pass only while it stays within the plain
// plane's size, so a dense change is not coded only to be thrown away. The choice is the one the
// whole stream's size gives. True when the plain plane is kept.
bool record_image_difference(DiffUnit const& runUnit, unsigned char const* before, unsigned char const* after,
                             int width, BoundingBox<int> const& rect, std::vector<unsigned char>& signs,
                             std::vector<unsigned char>& stream, std::vector<unsigned char>& magnitudes);

// The difference stream of a magnitude plane; its length must be a multiple of 4
// (std::invalid_argument otherwise).
void encode_unit_buffer(DiffUnit const& runUnit, std::vector<unsigned char> const& plane,
                        std::vector<unsigned char>& stream);

// As encode_unit_buffer; 1 to 3 bytes after the last whole unit are left out.
void encode_unit_buffer_trimmed(DiffUnit const& runUnit, std::vector<unsigned char> const& plane,
                                std::vector<unsigned char>& stream);

// The run unit and every unit of the stream, in order. Stops where fewer bytes than a block head
// remain. Refuses (false, outputs cleared) a stream without its run unit, an empty block, a block
// reaching past the end, or more than maxUnits units in all.
[[nodiscard]] bool decode_unit_buffer(unsigned char const* begin, unsigned char const* end, size_t maxUnits,
                                      DiffUnit& runUnit, std::vector<unsigned char>& plane);

// As decode_unit_buffer, but the stream must end exactly after its last block.
[[nodiscard]] bool decode_unit_buffer_exact(unsigned char const* begin, unsigned char const* end,
                                            size_t maxUnits, DiffUnit& runUnit,
                                            std::vector<unsigned char>& plane);

// Applies a recorded difference to the pixels of the rectangle in place: undo (redo false) turns
// the "after" pixels into the "before" pixels, redo the other way. The stream must hold exactly
// the rectangle's units and end after its last block, and the sign plane must cover the rectangle;
// otherwise nothing is touched and the result is false.
[[nodiscard]] bool apply_image_difference(std::vector<unsigned char> const& stream,
                                          std::vector<unsigned char> const& signs, unsigned char* pixels,
                                          int width, BoundingBox<int> const& rect, bool redo);

// The same from a plain magnitude plane, which must hold 4 bytes for every pixel of the rectangle.
[[nodiscard]] bool apply_raw_difference(std::vector<unsigned char> const& magnitudes,
                                        std::vector<unsigned char> const& signs, unsigned char* pixels,
                                        int width, BoundingBox<int> const& rect, bool redo);

// Walks a difference stream one unit at a time, without decoding it first.
class DiffStreamReader
{
public:
    // The next unit in visiting order into mUnit. False when the stream has no further unit or is
    // damaged where the unit should be; the reader then stays where it was.
    [[nodiscard]] bool Next(std::vector<unsigned char> const& stream)
    {
        return Next(stream.data(), stream.size());
    }
    [[nodiscard]] bool Next(unsigned char const* stream, size_t size);

    DiffUnit mUnit = {0, 0, 0, 0}; // the unit last produced
    size_t mPosition = 4;          // read position: the first block follows the run unit
    uint32_t mIndex = 0;           // units already taken from the open block
    uint32_t mLength = 0;          // N of the open block
    int mFlag = -1;                // flag of the open block; -1 while none is open
};
