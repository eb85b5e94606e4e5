#pragma once

#include "common/painter/base/bounding_box.h"

#include <QImage>
#include <QString>
#include <QtGlobal>

class Image;

// Views, copies and loading between the painter's Image (premultiplied BGRA rows without padding)
// and QImage. Boxes are inclusive at both ends. A view shares the Image's buffer: the Image must
// outlive it and keep its size meanwhile.

QImage qimage_view(Image& image);
QImage qimage_view_with_format(QImage::Format format, Image& image);
QImage qimage_const_view(Image const& image);
QImage qimage_const_view_with_format(QImage::Format format, Image const& image);
// Region views: an invalid box, or one that does not lie wholly inside the image, gives a null
// image, so a view never reaches outside the buffer.
QImage qimage_region_view(Image& image, BoundingBox<int> const& box);
QImage qimage_region_view(Image& image, int x, int y, int width, int height);
QImage qimage_region_view(Image& image, QImage::Format format, BoundingBox<int> const& box);
QImage qimage_region_view(Image& image, QImage::Format format, int x, int y, int width, int height);
QImage qimage_region_const_view(Image const& image, BoundingBox<int> const& box);
QImage qimage_region_const_view(Image const& image, int x, int y, int width, int height);
QImage qimage_region_const_view(Image const& image, QImage::Format format, BoundingBox<int> const& box);
QImage qimage_region_const_view(Image const& image, QImage::Format format, int x, int y, int width, int height);

// Copies the source box (the destination's area from (0, 0) when invalid) into the destination
// from its (0, 0); the box is clipped to the source. Premultiplied, ARGB32 and RGB32 destinations;
// another format throws std::runtime_error "Invalid image format (%1).", a null one std::bad_alloc.
QImage& copy_image_to_qimage(Image const& src, QImage& dst, int x0, int y0, int x1, int y1);
// A new premultiplied picture of the box (the whole source when invalid), clipped to the source;
// null when it is empty or cannot be allocated.
QImage image_to_qimage(Image const& src, int x0, int y0, int x1, int y1);
// Copies a box of the picture (all of it when invalid) into the Image at (dstX, dstY); pixels
// outside either are left out. A null source throws std::bad_alloc.
void copy_qimage_to_image(QImage const& src, Image& dst, int x0, int y0, int x1, int y1, int dstX, int dstY);

// The most pixels load_image decodes: a declared size above it is refused before decoding.
constexpr qint64 kMaxLoadImagePixels = qint64(16384) * 16384;

// Reads an image file into dst, the format taken from the content; reuses dst's buffer when its
// size and format fit. Throws std::runtime_error "Unable to load the image '%1'.\n\nError: %2" for a
// missing, undecodable or too large picture and for a path that names no regular file (a pipe would
// block the reading for ever), std::bad_alloc when the picture cannot be allocated.
void load_image(QImage& dst, QString const& path, qint64 maxPixels = kMaxLoadImagePixels);
// The same for bytes already in memory (a drop or a download).
void load_image_from_data(QImage& dst, QByteArray const& data, qint64 maxPixels = kMaxLoadImagePixels);
