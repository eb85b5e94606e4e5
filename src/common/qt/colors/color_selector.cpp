/*
 * Shows two colour channels across the contents rectangle, with the third channel, chosen by the
 * mode, held as mValue. Modes 0 to 2 are HSV hue, saturation and value; modes 3 to 5 are red,
 * green and blue. kModes names the other two channels for each mode. The selected point is stored
 * in contents coordinates, and each colour is composed from mValue plus the channel values under
 * that point. GetColor, the cached gradient pixmap and the slider's style sheet all derive from
 * those numbers. Pointer events move the point, while SetValue, SetColor and SetMode change the
 * rest and rebuild the pixmap.
 */
#include "common/qt/colors/color_selector.h"

#include "common/painter/base/value_helpers.h"

#include <QAbstractSlider>
#include <QIcon>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionFrame>
#include <algorithm>
#include <cmath>

namespace
{
// The channels of a mode: x channel, y channel (as ColorChannel indices); model HSV for modes 0..2.
struct ModeChannels
{
    int x, y;
};
// Indexed by mode, in the channel order of channel(): 0 hue, 1 saturation, 2 value, 3 red, 4
// green, 5 blue. For example, mode 0 puts saturation on x and value on y, and mode 3 puts green on
// x and blue on y.
ModeChannels const kModes[6] = {{1, 2}, {0, 2}, {0, 1}, {4, 5}, {3, 5}, {3, 4}};

// Reads one channel clamped to its range. hsvHue is -1 for achromatic colours, so the clamp turns
// a grey's hue into 0.
int channel(QColor const& c, int index)
{
    switch (index) {
    case 0:
        return qBound(0, c.hsvHue(), 359);
    case 1:
        return qBound(0, c.hsvSaturation(), 255);
    case 2:
        return qBound(0, c.value(), 255);
    case 3:
        return qBound(0, c.red(), 255);
    case 4:
        return qBound(0, c.green(), 255);
    default:
        return qBound(0, c.blue(), 255);
    }
}
bool valid_mode(int mode)
{
    return mode >= 0 && mode <= 5;
}
} // namespace

ColorSelector::ColorSelector(QWidget* parent, int mode)
    : QFrame(parent)
    , mMode(mode)
{
    // Starts at the top of the mode's range, for example 359 in hue mode.
    mValue = GetMaxValue();
    if (minimumWidth() == 0)
        setMinimumWidth(1);
    if (minimumHeight() == 0)
        setMinimumHeight(1);
    UpdatePixmap();
}

ColorSelector::~ColorSelector() = default;

int ColorSelector::GetMaxValue() const
{
    return mMode == 0 ? 359 : 255;
}

int ColorSelector::XMax() const
{
    // Only hue runs to 359. In modes 1 and 2 hue is the x channel, so x spans 0..359 there, while
    // y is always a 0..255 channel.
    return valid_mode(mMode) && kModes[mMode].x == 0 ? 359 : 255;
}

int ColorSelector::ValueFromX(double x, int max) const
{
    int const w = contentsRect().width();
    // A width of 0 or 1 leaves no span to divide by, so every x maps to 0.
    if (w - 1 < 1)
        return 0;
    // Maps 0..w-1 linearly onto 0..max, rounding to nearest. With w = 101 and max = 359, x = 50
    // gives 179.5, which rounds to 180.
    return int(std::lround(float(max) * float(x) / float(w - 1)));
}

int ColorSelector::ValueFromY(double y, int max) const
{
    int const h = contentsRect().height();
    if (h - 1 < 1)
        return 0;
    // Inverted: the top row gives max and the bottom row (h-1) gives 0.
    return int(std::lround(float(max) - float(y) * float(max) / float(h - 1)));
}

float ColorSelector::XFromValue(int value, int max) const
{
    // Inverse of ValueFromX without rounding, so a point taken from a colour can fall between
    // pixels.
    return float(contentsRect().width() - 1) * float(value) / float(max);
}

float ColorSelector::YFromValue(int value, int max) const
{
    return float(contentsRect().height() - 1) * float(max - value) / float(max);
}

QColor ColorSelector::Compose(int value, int x, int y) const
{
    if (!valid_mode(mMode))
        return QColor();
    // Unused slots stay 0. Only the three slots of the mode's model are read, and a mode and its
    // two kModes channels always fill exactly those three.
    int c[6] = {0, 0, 0, 0, 0, 0};
    c[mMode] = value;
    c[kModes[mMode].x] = x;
    c[kModes[mMode].y] = y;
    return mMode < 3 ? QColor::fromHsv(c[0], c[1], c[2], 255) : QColor::fromRgb(c[3], c[4], c[5], 255);
}

QColor ColorSelector::ColorAt(double x, double y) const
{
    return Compose(mValue, ValueFromX(x, XMax()), ValueFromY(y, 255));
}

QColor ColorSelector::GetColor() const
{
    return ColorAt(float(mPointX), float(mPointY));
}

QColor ColorSelector::ColorAtPercent(int percent) const
{
    // The colour the current point would have with the mode channel at a percentage of its range.
    // In hue mode, 50 gives 50*359/100 = 179 by integer division.
    return Compose(percent * GetMaxValue() / 100, ValueFromX(float(mPointX), XMax()),
                   ValueFromY(float(mPointY), 255));
}

int ColorSelector::ChannelOfColor(QColor const& color) const
{
    return valid_mode(mMode) ? channel(color, mMode) : -1;
}

QPointF ColorSelector::PointFromColor(QColor const& color) const
{
    if (!valid_mode(mMode))
        return QPointF();
    return QPointF(XFromValue(channel(color, kModes[mMode].x), XMax()),
                   YFromValue(channel(color, kModes[mMode].y), 255));
}

bool ColorSelector::SetPoint(QPointF point)
{
    QRect const r = contentsRect();
    // Clamps into the contents rectangle. A change under 1e-12 on both axes counts as no move and
    // returns false, so callers emit nothing.
    double const x = std::max(0.0, std::min(point.x(), double(r.width() - 1)));
    double const y = std::max(0.0, std::min(point.y(), double(r.height() - 1)));
    if (std::abs(x - mPointX) <= 1e-12 && std::abs(y - mPointY) <= 1e-12)
        return false;
    // The first placement records the size the point refers to, which resizeEvent later rescales
    // from. Once a size is recorded, it is not overwritten here.
    if (mLastWidth <= 0 || mLastHeight <= 0) {
        mLastWidth = r.width();
        mLastHeight = r.height();
    }
    mPointX = x;
    mPointY = y;
    return true;
}

void ColorSelector::UpdatePixmap()
{
    QRect const r = contentsRect();
    // Each pixel is the full colour under it at the current mValue. A null image (empty contents)
    // keeps the old pixmap but still schedules a repaint.
    QImage image(r.width(), r.height(), QImage::Format_RGB32);
    if (!image.isNull()) {
        for (int y = 0; y < image.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x)
                line[x] = ColorAt(x, y).rgb();
        }
        mPixmap = QPixmap::fromImage(image);
    }
    update();
}

void ColorSelector::SetValue(int value)
{
    // Clamped before the equality test, so 400 in hue mode becomes 359.
    value = qBound(0, value, GetMaxValue());
    if (value == mValue)
        return;
    // Taken before the change so EmitColorChanged signals only the channels that differ.
    mPreviousColor = GetColor();
    mValue = value;
    UpdatePixmap();
    EmitColorChanged();
    // Setting the slider re-enters SetValue through the valueChanged connection, which returns at
    // once because the value already matches.
    if (mpValueSlider)
        mpValueSlider->setValue(value);
}

void ColorSelector::SetColor(QColor color)
{
    // Invalid colours, and colours equal to the current one by colors_equal, are ignored.
    if (!color.isValid() || colors_equal(GetColor(), color))
        return;
    if (valid_mode(mMode)) {
        // The counter keeps the EmitColorChanged inside SetValue silent, and SetPoint emits
        // nothing. SetColor therefore sends no colour signals, although SetValue still moves the
        // slider.
        ++mSignalsBlocked;
        SetValue(channel(color, mMode));
        --mSignalsBlocked;
        SetPoint(PointFromColor(color));
    }
    UpdateSliderStyle();
    update();
}

void ColorSelector::SetMode(int mode)
{
    if (mode == mMode)
        return;
    // Read before the mode changes, then re-expressed in the new mode's channels: mValue and the
    // point are both taken from it.
    QColor const color = GetColor();
    mMode = mode;
    mValue = ChannelOfColor(color);
    UpdatePixmap();
    SetPoint(PointFromColor(color));
    if (mpValueSlider) {
        // Blocked so the range and value updates below do not reach SetValue through valueChanged.
        QSignalBlocker const blocker(mpValueSlider);
        mpValueSlider->setMinimum(0);
        // If the slider's value lies above the new maximum, the value is lowered before the
        // maximum drops. Otherwise the maximum is set first, so a new value up to 359 is accepted.
        if (mpValueSlider->value() > GetMaxValue()) {
            mpValueSlider->setValue(mValue);
            mpValueSlider->setMaximum(GetMaxValue());
        } else {
            mpValueSlider->setMaximum(GetMaxValue());
            mpValueSlider->setValue(mValue);
        }
        UpdateSliderStyle();
    }
}

void ColorSelector::SetValueSlider(QAbstractSlider* slider)
{
    mpValueSlider = slider;
    slider->setMinimum(0);
    slider->setMaximum(GetMaxValue());
    // Connected before the value is set, so setting it to mValue calls SetValue with an equal
    // value, which returns at once.
    connect(slider, &QAbstractSlider::valueChanged, this, &ColorSelector::SetValue);
    slider->setValue(mValue);
    UpdateSliderStyle();
}

void ColorSelector::UpdateSliderStyle()
{
    if (!mpValueSlider)
        return;
    // The eleven stops run from the mode channel at 100% at the top down to 0% at the bottom, each
    // the colour of the current point at that level. The loop fills %1 to %11 in that order.
    QString style =
        "#sliderColorValueC::groove:vertical{ background: QLinearGradient( x1: 0, y1: 0, x2: 0, y2: 1, "
        "stop: 0.0 %1, stop: 0.1 %2, stop: 0.2 %3, stop: 0.3 %4, stop: 0.4 %5, stop: 0.5 %6, stop: 0.6 "
        "%7, stop: 0.7 %8, stop: 0.8 %9, stop: 0.9 %10, stop: 1.0 %11); }";
    for (int percent = 100; percent >= 0; percent -= 10)
        style = style.arg(ColorAtPercent(percent).name());
    mpValueSlider->setStyleSheet(style);
}

void ColorSelector::EmitColorChanged()
{
    // SetColor raises this counter so its nested SetValue emits nothing.
    if (mSignalsBlocked > 0)
        return;
    int const x = ValueFromX(mPointX, XMax());
    int const y = ValueFromY(mPointY, 255);
    // A point that maps outside the channel ranges emits nothing.
    if (x < 0 || x > XMax() || y < 0 || y > 255)
        return;
    QColor const color = GetColor();
    QColor const& before = mPreviousColor;
    // A per-channel signal fires only for channels that differ from mPreviousColor, which callers
    // set before changing anything. ColorChanged fires whenever this point is reached.
    if (before.hsvHue() != color.hsvHue())
        emit ColorHueChanged(color.hsvHue());
    if (before.hsvSaturation() != color.hsvSaturation())
        emit ColorSatChanged(color.hsvSaturation());
    if (before.value() != color.value())
        emit ColorValChanged(color.value());
    if (before.red() != color.red())
        emit ColorRedChanged(color.red());
    if (before.green() != color.green())
        emit ColorGreenChanged(color.green());
    if (before.blue() != color.blue())
        emit ColorBlueChanged(color.blue());
    emit ColorChanged(color);
    UpdateSliderStyle();
}

void ColorSelector::EmitColorClicked()
{
    emit ColorClicked(GetColor());
}

void ColorSelector::PointerStep(QMouseEvent* event, bool press)
{
    // The previous colour is taken before the move. The pointer is rounded half up and made
    // relative to the contents rectangle.
    mPreviousColor = GetColor();
    QPoint const pos(int(std::floor(event->localPos().x() + 0.5)),
                     int(std::floor(event->localPos().y() + 0.5)));
    if (SetPoint(pos - contentsRect().topLeft())) {
        // MovingStarted fires only on a press that actually moved the point. In click mode,
        // ColorClicked replaces the change signals.
        if (press)
            emit MovingStarted();
        if (mClickMode)
            EmitColorClicked();
        else
            EmitColorChanged();
    }
    update();
}

void ColorSelector::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    PointerStep(event, true);
    emit MousePressed();
}

void ColorSelector::mouseMoveEvent(QMouseEvent* event)
{
    if (!(event->buttons() & Qt::LeftButton)) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    PointerStep(event, false);
}

void ColorSelector::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    // Both signals fire on any left release, even when the press did not move the point.
    emit MouseReleased();
    emit MovingFinished();
}

void ColorSelector::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    QRect const r = contentsRect();
    // The point scales with the contents size so it keeps its relative place: x = 100 at 200
    // pixels wide becomes 150 at 300 wide. Before any size is recorded, both factors are 1.
    float const sx = mLastWidth < 1 ? 1.0f : float(r.width()) / float(mLastWidth);
    float const sy = mLastHeight < 1 ? 1.0f : float(r.height()) / float(mLastHeight);
    mPointX *= sx;
    mPointY *= sy;
    mLastWidth = r.width();
    mLastHeight = r.height();
    UpdatePixmap();
}

QColor ColorSelector::CrossColor() const
{
    QColor const c = GetColor();
    // A channel sum above 383, about half of 765, counts as light.
    return c.red() + c.green() + c.blue() > 383 ? QColor(Qt::black) : QColor(Qt::white);
}

void ColorSelector::PaintCross(QPainter* painter, QPointF const& p)
{
    // Four arms from 1 to 3 pixels out around the rounded point leave the centre pixel bare, so
    // the selected colour stays visible.
    int const cx = int(std::floor(p.x() + 0.5));
    int const cy = int(std::floor(p.y() + 0.5));
    QPainterPath path;
    path.moveTo(cx, cy + 3);
    path.lineTo(cx, cy + 1);
    path.moveTo(cx, cy - 1);
    path.lineTo(cx, cy - 3);
    path.moveTo(cx + 3, cy);
    path.lineTo(cx + 1, cy);
    path.moveTo(cx - 1, cy);
    path.lineTo(cx - 3, cy);
    painter->save();
    painter->setPen(CrossColor());
    painter->drawPath(path);
    painter->restore();
}

void ColorSelector::paintEvent(QPaintEvent* event)
{
    QFrame::paintEvent(event);
    QPainter painter(this);
    QStyleOptionFrame option;
    option.initFrom(this);
    QRect const r = contentsRect();
    // A disabled frame shows the pixmap through QIcon's disabled rendering, with no cross.
    if (option.state & QStyle::State_Enabled) {
        painter.drawPixmap(r.topLeft(), mPixmap);
        PaintCross(&painter, QPointF(r.left() + mPointX, r.top() + mPointY));
    } else {
        QIcon(mPixmap).paint(&painter, r, Qt::Alignment(), QIcon::Disabled, QIcon::Off);
    }
}
