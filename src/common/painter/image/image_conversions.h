#pragma once

#include <functional>

class QTextStream;

#include <QImage>
#include <QString>
#include <array>
#include <memory>

class Image;

typedef std::array<float, 6> AffineTransform6;

// Conversions between Image and QImage, resampling of planes and pixel buffers, block copies and
// debug dumps. A plane is width x height elements of one channel, row after row; a four-channel
// buffer holds 4 bytes a pixel in Image order (blue, green, red, alpha).

// Copies the inclusive box (x0, y0)-(x1, y1) of the source into the destination with the box's
// corner at the destination's origin, turning premultiplied into straight alpha. An empty box
// means the destination's whole area. A transparent pixel becomes white with alpha 0. Areas of
// the box outside the source or the destination are left out. A null destination throws
// std::bad_alloc. Instances: Format_RGB32, Format_ARGB32.
template <QImage::Format F>
QImage* image_to_qimage(Image const* src, QImage* dst, int x0, int y0, int x1, int y1);

// Copies the box of the source (the whole source when it is empty) into the destination with its
// first pixel at (dstX, dstY), premultiplying (or, for Format_ARGB32_Premultiplied, copying the
// bytes). Pixels that fall outside the destination are dropped; the whole destination is then
// marked dirty. Instances: Format_RGB32, Format_ARGB32, Format_ARGB32_Premultiplied.
template <QImage::Format F>
void qimage_to_image(QImage const* src, Image* dst, int x0, int y0, int x1, int y1, int dstX, int dstY);

// Scales the srcWidth x srcHeight source to dstWidth x dstHeight, bilinearly, and writes it with
// its corner at (offsetX, offsetY) of a bufferWidth x bufferHeight destination (dstWidth x
// dstHeight when both are 0), clipped to it. Flipping mirrors the written span onto itself.
// Samples sit at x * srcWidth / dstWidth, not at pixel centres; integer results are truncated.
template <typename T>
void resample_bilinear(T const* src, T* dst, int srcWidth, int srcHeight, int dstWidth, int dstHeight,
                       int offsetX, int offsetY, int bufferWidth, int bufferHeight, bool flipX, bool flipY);
// resample_bilinear<unsigned char> works on four-channel buffers; this one on 8-bit planes.
template <typename T>
void resample_bilinear_plane(T const* src, T* dst, int srcWidth, int srcHeight, int dstWidth, int dstHeight,
                             int offsetX, int offsetY, int bufferWidth, int bufferHeight, bool flipX,
                             bool flipY);

// Resamples a plane through an affine transform into a new array with the source's layout: height rows
// of strideBytes bytes (for float and int the stride counts whole 4-byte elements). Positions that
// fall outside the source give 0. Meant for rotations and uniform scales. Throws
// std::invalid_argument for negative sizes or a stride shorter than a row. The transform is
// m11, m12, m21, m22, dx, dy in Qt's convention: (x, y) maps to (m11 x + m21 y + dx, m12 x + m22 y + dy).
template <typename T>
std::unique_ptr<T[]> resample_affine(T const* src, int width, int height, int strideBytes,
                                     AffineTransform6 const& transform);
// The same for a four-channel buffer.
std::unique_ptr<unsigned char[]> resample_affine_bgra(unsigned char const* src, int width, int height,
                                                      int strideBytes, AffineTransform6 const& transform);

// Copies a block between planes, row by row; strides count elements. The block copied is the
// smaller of the two sizes in each direction.
template <typename T>
void copy_block(T* dst, int dstX, int dstY, int dstWidth, int dstHeight, int dstStride, T const* src,
                int srcX, int srcY, int srcWidth, int srcHeight, int srcStride);

// Debug dumps. The file name's "__CHANNEL__" is replaced by the channel number (0 for a plane).
// Images are grey, stretched from the plane's minimum (black) to its maximum (white), in the
// format of the file suffix; text files hold a line of values per row. A file is written whole or
// not at all; failures are ignored.
// Writes a text file whole or not at all (a temporary file renamed into place): write fills the
// stream. False when the file could not be written.
bool save_text_file(QString const& fileName, std::function<void(QTextStream&)> const& write);
// Writes an image whole or not at all, in the format of the file suffix (default quality). False
// when it could not be written.
bool save_image_file(QImage const& image, QString const& fileName);

template <typename T> void save_debug_image(T const* values, int width, int height, QString const& fileName);
template <typename T>
void save_debug_channels(T const* values, int width, int height, QString const& fileName);
template <typename T> void save_debug_text(T const* values, int width, int height, QString const& fileName);
template <typename T>
void save_debug_text_channels(T const* values, int width, int height, QString const& fileName);

extern template QImage* image_to_qimage<QImage::Format_RGB32>(Image const*, QImage*, int, int, int, int);
extern template QImage* image_to_qimage<QImage::Format_ARGB32>(Image const*, QImage*, int, int, int, int);
extern template void qimage_to_image<QImage::Format_RGB32>(QImage const*, Image*, int, int, int, int, int,
                                                           int);
extern template void qimage_to_image<QImage::Format_ARGB32>(QImage const*, Image*, int, int, int, int, int,
                                                            int);
extern template void qimage_to_image<QImage::Format_ARGB32_Premultiplied>(QImage const*, Image*, int, int,
                                                                          int, int, int, int);
extern template void resample_bilinear<float>(float const*, float*, int, int, int, int, int, int, int, int,
                                              bool, bool);
extern template void resample_bilinear<unsigned char>(unsigned char const*, unsigned char*, int, int, int,
                                                      int, int, int, int, int, bool, bool);
extern template void resample_bilinear<int>(int const*, int*, int, int, int, int, int, int, int, int, bool,
                                            bool);
extern template void resample_bilinear_plane<unsigned char>(unsigned char const*, unsigned char*, int, int,
                                                            int, int, int, int, int, int, bool, bool);
extern template std::unique_ptr<float[]> resample_affine<float>(float const*, int, int, int,
                                                                AffineTransform6 const&);
extern template std::unique_ptr<unsigned char[]>
resample_affine<unsigned char>(unsigned char const*, int, int, int, AffineTransform6 const&);
extern template std::unique_ptr<int[]> resample_affine<int>(int const*, int, int, int,
                                                            AffineTransform6 const&);
extern template void copy_block<float>(float*, int, int, int, int, int, float const*, int, int, int, int,
                                       int);
extern template void save_debug_image<float>(float const*, int, int, QString const&);
extern template void save_debug_image<unsigned char>(unsigned char const*, int, int, QString const&);
extern template void save_debug_image<int>(int const*, int, int, QString const&);
extern template void save_debug_image<unsigned int>(unsigned int const*, int, int, QString const&);
extern template void save_debug_channels<unsigned char>(unsigned char const*, int, int, QString const&);
extern template void save_debug_text<float>(float const*, int, int, QString const&);
extern template void save_debug_text<unsigned char>(unsigned char const*, int, int, QString const&);
extern template void save_debug_text<int>(int const*, int, int, QString const&);
extern template void save_debug_text<unsigned int>(unsigned int const*, int, int, QString const&);
extern template void save_debug_text_channels<unsigned char>(unsigned char const*, int, int, QString const&);
