/*
 * Implements the selector widget that holds one normalized colour and delegates picking to a point
 * part and a value part, which the subclass creates during Init. A press chooses the active part
 * by hit test, and HandlePointer sends each pointer position to it. The part pushes its colour
 * back through SetColor with update off, and HandlePointer then emits signals, marks the parts
 * dirty and repaints. SetColor with update on works the other way, letting each part re-derive its
 * point or value. Subclasses fix the parts and their layout, and the factories build one subclass
 * per channel behind a shared pointer.
 */
#include "common/qt/colors/color_selector_interface.h"

#include "common/painter/base/value_helpers.h"
#include "common/qt/app/dpi_manager.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <algorithm>
#include <cmath>

namespace
{
int round_half_up(double v)
{
    // Rounds .5 upward on both signs: -0.5 gives 0 and 2.5 gives 3.
    return int(std::floor(v + 0.5));
}
} // namespace

ColorSelectorInterface::ColorSelectorInterface(QWidget* parent)
    : QFrame(parent)
{
    if (minimumWidth() == 0)
        setMinimumWidth(1);
    if (minimumHeight() == 0)
        setMinimumHeight(1);
}

ColorSelectorInterface::~ColorSelectorInterface()
{
    mpActiveComponent = nullptr;
    mpValueComponent.reset();
    mpPointComponent.reset();
}

// Runs after construction because the Create calls are virtual and reach the subclass only once it
// is fully built. The colour is normalized into the subclass's model. Layout happens later, on
// resize or SetDpi.
void ColorSelectorInterface::Init(QColor const& color, int dpi)
{
    mpActiveComponent = nullptr;
    mpPointComponent = CreatePointComponent();
    mpValueComponent = CreateValueComponent();
    mColor = NormalizeColor(color);
    mDpi = dpi;
}

void ColorSelectorInterface::SetDpi(int dpi)
{
    mDpi = dpi;
    UpdateLayout();
}

int ColorSelectorInterface::MarkerSize()
{
    return DpiManager::Instance().Scale(11);
}

int ColorSelectorInterface::Margin()
{
    // Half the marker size, rounded away from zero at .5: if Scale(11) returns 11, the margin is
    // 6.
    return int(std::lround(float(MarkerSize()) * 0.5f));
}

QPointF ColorSelectorInterface::GetComponentPoint() const
{
    return mpPointComponent ? mpPointComponent->mPoint : QPointF();
}

void ColorSelectorInterface::SetComponentPoint(QPointF const& point)
{
    if (mpPointComponent)
        mpPointComponent->mPoint = point;
}

int ColorSelectorInterface::GetComponentValue() const
{
    return mpValueComponent ? mpValueComponent->mValue : 0;
}

void ColorSelectorInterface::SetComponentValue(int value)
{
    if (mpValueComponent)
        mpValueComponent->mValue = value;
}

QColor ColorSelectorInterface::NormalizeColor(QColor const& c) const
{
    // Drops alpha and clamps each channel. In the HSV branch, a grey's -1 hue becomes 0.
    if (IsRgb())
        return QColor::fromRgb(qBound(0, c.red(), 255), qBound(0, c.green(), 255), qBound(0, c.blue(), 255),
                               255);
    return QColor::fromHsv(qBound(0, c.hsvHue(), 359), qBound(0, c.hsvSaturation(), 255),
                           qBound(0, c.value(), 255), 255);
}

// An invalid colour changes nothing. With update false, or when the normalized colour equals the
// old one, only mColor is stored. Otherwise both parts re-derive their state under the signal
// block before the repaint. No colour signals are emitted here.
void ColorSelectorInterface::SetColor(QColor const& color, bool update)
{
    if (!color.isValid())
        return;
    QColor const old = mColor;
    mColor = NormalizeColor(color);
    if (!update || colors_equal(old, mColor))
        return;
    ++mSignalsBlocked;
    if (mpPointComponent)
        mpPointComponent->UpdateFromColor(mColor);
    if (mpValueComponent)
        mpValueComponent->UpdateFromColor(mColor);
    --mSignalsBlocked;
    QWidget::update();
}

float ColorSelectorInterface::XFromHue(int value) const
{
    // These read the point part without a null check, so they need Init to have run. The divisor
    // is the channel maximum, so 359 maps to the right edge.
    return float(mpPointComponent->mWidth - 1) * float(value) / 359.0f;
}

float ColorSelectorInterface::XFromChannel(int value) const
{
    return float(mpPointComponent->mWidth - 1) * float(value) / 255.0f;
}

float ColorSelectorInterface::YFromChannel(int value) const
{
    return float(mpPointComponent->mHeight - 1) * float(255 - value) / 255.0f;
}

float ColorSelectorInterface::XFromValue(int value, int max) const
{
    return float(mpPointComponent->mWidth - 1) * float(value) / float(max);
}

float ColorSelectorInterface::YFromValue(int value, int max) const
{
    return float(mpPointComponent->mHeight - 1) * float(max - value) / float(max);
}

int ColorSelectorInterface::ValueFromX(double x, int max) const
{
    int const w = mpPointComponent ? mpPointComponent->mWidth : 0;
    // Below 2 pixels there is no span, so every x maps to 0.
    if (w < 2)
        return 0;
    return int(std::lround(float(max) * float(x) / float(w - 1)));
}

int ColorSelectorInterface::ValueFromY(double y) const
{
    int const h = mpPointComponent ? mpPointComponent->mHeight : 0;
    if (h < 2)
        return 0;
    // y always carries a 0..255 channel, with the top row giving 255.
    return int(std::lround(255.0f - float(y) * 255.0f / float(h - 1)));
}

// HandlePointer sets mPreviousColor before the move, so only the channels that changed are
// signalled; ColorChanged always fires.
void ColorSelectorInterface::EmitColorSignals()
{
    if (mPreviousColor.hsvHue() != mColor.hsvHue())
        emit ColorHueChanged(mColor.hsvHue());
    if (mPreviousColor.hsvSaturation() != mColor.hsvSaturation())
        emit ColorSatChanged(mColor.hsvSaturation());
    if (mPreviousColor.value() != mColor.value())
        emit ColorValChanged(mColor.value());
    if (mPreviousColor.red() != mColor.red())
        emit ColorRedChanged(mColor.red());
    if (mPreviousColor.green() != mColor.green())
        emit ColorGreenChanged(mColor.green());
    if (mPreviousColor.blue() != mColor.blue())
        emit ColorBlueChanged(mColor.blue());
    emit ColorChanged(mColor);
}

void ColorSelectorInterface::EmitColorSignalsIfNotBlocked()
{
    if (mSignalsBlocked == 0)
        EmitColorSignals();
}

void ColorSelectorInterface::EmitColorClicked()
{
    emit ColorClicked(mColor);
}

void ColorSelectorInterface::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    int const x = round_half_up(event->localPos().x());
    int const y = round_half_up(event->localPos().y());
    // The point part is tested first, so it wins where both parts hit. A press on neither leaves
    // no active part, and HandlePointer then does nothing.
    if (mpPointComponent && mpPointComponent->HitTest(x, y))
        mpActiveComponent = mpPointComponent.get();
    else if (mpValueComponent && mpValueComponent->HitTest(x, y))
        mpActiveComponent = mpValueComponent.get();
    // In click mode, the press position becomes the reference for the move threshold.
    if (mClickMode) {
        mLastPointerX = x;
        mLastPointerY = y;
    }
    if (mpActiveComponent) {
        emit MovingStarted();
        emit MousePressed();
    }
    HandlePointer(event);
    event->accept();
}

void ColorSelectorInterface::mouseMoveEvent(QMouseEvent* event)
{
    if (!(event->buttons() & Qt::LeftButton)) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    if (mClickMode) {
        int const x = round_half_up(event->localPos().x());
        int const y = round_half_up(event->localPos().y());
        float const dx = float(x - mLastPointerX);
        float const dy = float(y - mLastPointerY);
        // In click mode, a move counts only past a scaled 3-pixel distance from the last handled
        // position, so small jitter emits no clicks.
        if (std::sqrt(dx * dx + dy * dy) > float(DpiManager::Instance().Scale(3))) {
            mLastPointerX = x;
            mLastPointerY = y;
            HandlePointer(event);
        }
    } else {
        HandlePointer(event);
    }
    event->accept();
}

void ColorSelectorInterface::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && mpActiveComponent) {
        emit MouseReleased();
        emit MovingFinished();
    }
    // Cleared on any release, so the grab ends even when the released button is not the left one.
    mpActiveComponent = nullptr;
    QWidget::mouseReleaseEvent(event);
}

void ColorSelectorInterface::HandlePointer(QMouseEvent* event)
{
    if (!mpActiveComponent)
        return;
    mPreviousColor = mColor;
    int const x = round_half_up(event->localPos().x());
    int const y = round_half_up(event->localPos().y());
    // An unchanged selection emits no signals and triggers no repaint.
    if (!mpActiveComponent->MovePointer(x, y))
        return;
    // Click mode emits only ColorClicked. Otherwise the change signals go out unless blocked.
    if (mClickMode)
        EmitColorClicked();
    else if (mSignalsBlocked == 0)
        EmitColorSignals();
    // Both backgrounds are rebuilt, except an independent value part's.
    if (mpPointComponent)
        mpPointComponent->mDirty = true;
    if (mpValueComponent && !mpValueComponent->mIndependent)
        mpValueComponent->mDirty = true;
    QWidget::update();
}

void ColorSelectorInterface::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Source mode writes the transparent fill outright instead of blending it, after which drawing
    // returns to normal blending. The value part is drawn first, so the point part lies on top.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(rect(), QColor(0, 0, 0, 0));
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setRenderHint(QPainter::Antialiasing, true);
    if (mpValueComponent)
        mpValueComponent->Draw(&painter);
    if (mpPointComponent)
        mpPointComponent->Draw(&painter);
}

void ColorSelectorInterface::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    UpdateLayout();
}

std::shared_ptr<ColorSelectorPointComponent> ColorSelectorClassic::CreatePointComponent()
{
    return std::make_shared<ColorSelectorComponentRectangle>(this);
}

std::shared_ptr<ColorSelectorValueComponent> ColorSelectorClassic::CreateValueComponent()
{
    return std::make_shared<ColorSelectorComponentVSlider>(this);
}

void ColorSelectorClassic::UpdateLayout()
{
    if (!mpPointComponent || !mpValueComponent)
        return;
    int const w = width();
    int const h = height();
    int const m = Margin();
    int const s = DpiManager::Instance().Scale(13);
    // The rectangle sits on the left and a slider of scaled width 13 on the right, with margin m
    // around them. The rectangle narrows by one more pixel per 96 dpi. With w = 300, m = 6, s = 13
    // and 96 dpi, the rectangle is 268 wide and the slider starts at x = 281.
    mpPointComponent->SetGeometry(m, m, w - 3 * m - s - mDpi / 96, h - 2 * m);
    mpValueComponent->SetGeometry(w - s - m, m, s, h - 2 * m);
    // Both parts re-derive from the colour after the resize, because the point depends on the
    // rectangle's size.
    mpPointComponent->UpdateFromColor(mColor);
    mpValueComponent->UpdateFromColor(mColor);
}

std::shared_ptr<ColorSelectorPointComponent> ColorSelectorSquare::CreatePointComponent()
{
    return std::make_shared<ColorSelectorComponentRectangle>(this);
}

std::shared_ptr<ColorSelectorValueComponent> ColorSelectorSquare::CreateValueComponent()
{
    auto ring = std::make_shared<ColorSelectorComponentRing>(this);
    // Marked independent, so point changes never mark the ring dirty.
    ring->mIndependent = true;
    return ring;
}

void ColorSelectorSquare::UpdateLayout()
{
    if (!mpPointComponent || !mpValueComponent)
        return;
    int const w = width();
    int const h = height();
    // The rectangle is 53% of the shorter side and centred, while the ring part covers the whole
    // widget. At 200×150 the rectangle is 79 pixels square at (60, 35).
    int const c = int(float(std::min(w, h)) * 0.53f);
    mpPointComponent->SetGeometry(int(float(w - c) * 0.5f), int(float(h - c) * 0.5f), c, c);
    mpValueComponent->SetGeometry(0, 0, w, h);
    mpPointComponent->UpdateFromColor(mColor);
    mpValueComponent->UpdateFromColor(mColor);
}

namespace
{
// The selector belongs to its parent widget as well: whichever goes first, it is deleted once.
std::shared_ptr<ColorSelectorInterface> own(ColorSelectorInterface* selector, QColor const& color, int dpi)
{
    selector->setMinimumSize(80, 50);
    selector->Init(color, dpi);
    QPointer<ColorSelectorInterface> guard(selector);
    // The deleter reads the QPointer, so if the parent has already deleted the selector the
    // pointer is null and delete does nothing.
    return std::shared_ptr<ColorSelectorInterface>(selector,
                                                   [guard](ColorSelectorInterface*) { delete guard.data(); });
}
} // namespace

std::shared_ptr<ColorSelectorInterface> ClassicColorSelectorFactory::Create(QColor const& color, int index,
                                                                            int dpi, QWidget* parent) const
{
    ColorSelectorInterface* selector = nullptr;
    // Each channel has its own classic subclass. An unknown index yields null before anything is
    // created.
    switch (index) {
    case ColorChannel::HUE:
        selector = new ColorSelectorClassicH(parent);
        break;
    case ColorChannel::SATURATION:
        selector = new ColorSelectorClassicS(parent);
        break;
    case ColorChannel::VALUE:
        selector = new ColorSelectorClassicV(parent);
        break;
    case ColorChannel::RED:
        selector = new ColorSelectorClassicR(parent);
        break;
    case ColorChannel::GREEN:
        selector = new ColorSelectorClassicG(parent);
        break;
    case ColorChannel::BLUE:
        selector = new ColorSelectorClassicB(parent);
        break;
    default:
        return nullptr;
    }
    return own(selector, color, dpi);
}

std::shared_ptr<ColorSelectorInterface> SquareColorSelectorFactory::Create(QColor const& color, int index,
                                                                           int dpi, QWidget* parent) const
{
    // Only hue has a square selector. Any other index yields null.
    if (index != ColorChannel::HUE)
        return nullptr;
    return own(new ColorSelectorSquareH(parent), color, dpi);
}

std::shared_ptr<ColorSelectorInterface> CreateColorSelector(ColorSelectorFactoryInterface const& factory,
                                                            int index, QColor const& color, int dpi,
                                                            bool clickMode, QString const& objectName,
                                                            QSizePolicy const& sizePolicy, QWidget* parent)
{
    std::shared_ptr<ColorSelectorInterface> selector = factory.Create(color, index, dpi, parent);
    // A factory that declines the index returns null, which is passed through unchanged.
    if (!selector)
        return selector;
    selector->SetClickMode(clickMode);
    selector->setObjectName(objectName);
    selector->setSizePolicy(sizePolicy);
    return selector;
}
