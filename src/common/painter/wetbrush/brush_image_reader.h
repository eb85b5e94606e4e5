#pragma once

#include <QImage>
#include <QString>

// Reads a brush picture (a texture or a mask) with limits on the file's and the picture's size, so
// a damaged or hostile file neither blocks the painter thread nor exhausts memory. Only regular
// files and resources are read. False with a reason when nothing usable was read.
bool read_brush_image(QString const& path, QImage& out, QString& error);
