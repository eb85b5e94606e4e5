/*
 * Keeps one colour or a transparent flag and shows it as a pixmap drawn over the push button's
 * contents area. SetColor and SetTransparent change the state, rebuild the pixmap and announce the
 * change; EmitChannels sends only the channels that differ. Resize, enable changes and both
 * setters rebuild the pixmap, and paintEvent only draws it. A left-button drag past the start
 * distance sends mColor out, and drops from other sources come back in through SetColor.
 */
#include "common/qt/colors/color_button.h"

#include "common/painter/base/value_helpers.h"
#include "common/qt/colors/color_drag.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionButton>

ColorButton::ColorButton(QWidget* parent)
    : QPushButton(parent)
{
    // mColor is still invalid here, so no channel signals are sent for this first colour.
    SetColor(QColor(255, 255, 255));
    setAcceptDrops(true);
}

QSize ColorButton::sizeHint() const
{
    return QPushButton::sizeHint();
}

void ColorButton::SetColor(QColor const& color)
{
    if (!color.isValid())
        return;
    if (color.alpha() == 0 && mAllowTransparent) {
        SetTransparent();
        return;
    }
    // While transparent, even an equal colour takes the full path, so leaving transparency is
    // announced.
    if (mColor.isValid() && colors_equal(color, mColor) && !mTransparent) {
        mColor = color; // an alpha-only change is stored quietly
        UpdatePixmap();
        return;
    }
    QColor const before = mColor;
    mTransparent = false;
    mColor = color;
    UpdatePixmap();
    if (before.isValid())
        EmitChannels(before, color);
    emit ColorChanged(color);
}

void ColorButton::SetTransparent()
{
    if (mTransparent) {
        UpdatePixmap();
        return;
    }
    mTransparent = true;
    UpdatePixmap();
    QColor const clear(0, 0, 0, 0);
    EmitChannels(mColor, clear);
    emit ColorChanged(clear);
}

void ColorButton::EmitChannels(QColor const& before, QColor const& after)
{
    // Example: white to (255, 0, 0) sends hue 0 (white's hue is -1), saturation 255, green 0 and
    // blue 0; value and red stay 255 and are not sent.
    if (before.hsvHue() != after.hsvHue())
        emit ColorHueChanged(after.hsvHue());
    if (before.hsvSaturation() != after.hsvSaturation())
        emit ColorSatChanged(after.hsvSaturation());
    if (before.value() != after.value())
        emit ColorValChanged(after.value());
    if (before.red() != after.red())
        emit ColorRedChanged(after.red());
    if (before.green() != after.green())
        emit ColorGreenChanged(after.green());
    if (before.blue() != after.blue())
        emit ColorBlueChanged(after.blue());
}

QRect ColorButton::SwatchRect() const
{
    QStyleOptionButton option;
    option.initFrom(this);
    return style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
}

void ColorButton::UpdatePixmap()
{
    QRect const swatch = SwatchRect();
    QImage image(swatch.width(), swatch.height(), QImage::Format_RGB32);
    if (image.isNull()) {
        // A button too small for a swatch shows none, not the last one overflowing it.
        mPixmap = QPixmap();
        update();
        return;
    }
    if (mTransparent) {
        // Six-pixel cells counted from (1, 1): the first row and column of cells are five wide.
        for (int y = 0; y < image.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x)
                line[x] =
                    ((x + 1) / 6 + (y + 1) / 6) % 2 == 0 ? qRgb(0x66, 0x66, 0x66) : qRgb(0x99, 0x99, 0x99);
        }
    } else {
        QColor shown = mColor;
        if (!isEnabled()) {
            // Halves the plain average: white gives 765 / 6 = 127, so a disabled swatch is always
            // dim.
            int const grey = (mColor.red() + mColor.green() + mColor.blue()) / 6;
            shown = QColor(grey, grey, grey);
        }
        image.fill(qRgb(shown.red(), shown.green(), shown.blue()));
    }
    mPixmap = QPixmap::fromImage(image);
    update();
}

void ColorButton::paintEvent(QPaintEvent* event)
{
    QPushButton::paintEvent(event);
    QPainter painter(this);
    // Drawn after the base paint, so the swatch lies on top of the button face.
    painter.drawPixmap(SwatchRect().topLeft(), mPixmap);
}

void ColorButton::resizeEvent(QResizeEvent*)
{
    // The swatch size follows the contents rectangle, so each resize needs a new pixmap.
    UpdatePixmap();
}

void ColorButton::changeEvent(QEvent* event)
{
    QPushButton::changeEvent(event);
    // The disabled swatch is grey, so switching enabled state needs a new pixmap.
    if (event->type() == QEvent::EnabledChange)
        UpdatePixmap();
}

void ColorButton::mousePressEvent(QMouseEvent* event)
{
    QAbstractButton::mousePressEvent(event);
    // Saved to measure drag distance in mouseMoveEvent.
    if (event->button() == Qt::LeftButton)
        mPressPos = event->localPos().toPoint();
}

void ColorButton::mouseDoubleClickEvent(QMouseEvent*)
{
    emit MouseDoubleClicked();
}

void ColorButton::mouseMoveEvent(QMouseEvent* event)
{
    QAbstractButton::mouseMoveEvent(event);
    if (!(event->buttons() & Qt::LeftButton))
        return;
    // Manhattan length: a move of (3, 4) counts as 7 pixels against the start distance.
    if ((event->pos() - mPressPos).manhattanLength() >= QApplication::startDragDistance())
        StartDrag();
}

void ColorButton::StartDrag()
{
    // Sends mColor, the last real colour, even while the button shows transparent.
    start_color_drag(this, mColor);
    emit DragStarted();
}

void ColorButton::dragEnterEvent(QDragEnterEvent* event)
{
    // A drag that started on this button is refused, so dropping a colour onto its own source does
    // nothing.
    if (event->mimeData()->hasColor() && color_drag_source(event) != this)
        event->acceptProposedAction();
    else
        event->ignore();
}

void ColorButton::dropEvent(QDropEvent* event)
{
    if (!event->mimeData()->hasColor() || color_drag_source(event) == this) {
        event->ignore();
        return;
    }
    QColor const dropped = dropped_color(event->mimeData());
    // Taken before SetColor overwrites mColor; the signal is sent even if SetColor ignored the
    // colour or turned the button transparent.
    QColor const previous = mColor;
    SetColor(dropped);
    emit ColorDropped(previous, dropped, color_drag_source(event));
    event->acceptProposedAction();
}
