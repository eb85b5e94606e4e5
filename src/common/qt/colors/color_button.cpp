#include "common/qt/colors/color_button.h"

#include <QPainter>
#include <QStyleOptionButton>

ColorButton::ColorButton(QWidget* parent)
    : QPushButton(parent)
{
    SetColor(QColor(255, 255, 255));
    setAcceptDrops(true);
}

void ColorButton::SetColor(QColor const& color)
{
    if (!color.isValid())
        return;
    if (color.alpha() == 0 && mAllowTransparent) {
        SetTransparent();
        return;
    }
    bool const same = mColor.isValid() && color.red() == mColor.red() && color.green() == mColor.green() &&
                      color.blue() == mColor.blue();
    if (same && !mTransparent) {
        mColor = color; // an alpha-only change is stored quietly
        update();
        return;
    }
    QColor const before = mTransparent ? QColor(0, 0, 0, 0) : mColor;
    bool const wasValid = mColor.isValid();
    mTransparent = false;
    mColor = color;
    update();
    if (wasValid)
        EmitChannels(before, color);
    emit ColorChanged(color);
}

void ColorButton::SetTransparent()
{
    if (mTransparent) {
        update();
        return;
    }
    mTransparent = true;
    update();
    QColor const clear(0, 0, 0, 0);
    EmitChannels(mColor, clear);
    emit ColorChanged(clear);
}

void ColorButton::EmitChannels(QColor const& before, QColor const& after)
{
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

void ColorButton::paintEvent(QPaintEvent* event)
{
    QPushButton::paintEvent(event);
    QStyleOptionButton option;
    option.initFrom(this);
    QRect const swatch = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
    QPainter painter(this);
    if (mTransparent) {
        int const half = qMax(1, swatch.height() / 2);
        for (int y = swatch.top(), row = 0; y <= swatch.bottom(); y += half, ++row)
            for (int x = swatch.left(), col = 0; x <= swatch.right(); x += half, ++col)
                painter.fillRect(QRect(x, y, half, half).intersected(swatch),
                                 (row + col) % 2 ? QColor(128, 128, 128) : QColor(200, 200, 200));
    } else {
        QColor opaque = mColor;
        opaque.setAlpha(255);
        painter.fillRect(swatch, opaque);
    }
}
