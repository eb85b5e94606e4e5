#include "halvane/qt/colors/gradient_drawing.h"

#include <QImage>

QPixmap draw_gradient_pixmap(Gradient const& gradient, QSize size)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    // Stops that are not opaque blend onto what the image holds, so start from a known background.
    image.fill(Qt::transparent);
    draw_gradient(gradient, &image, true);
    return QPixmap::fromImage(image);
}
