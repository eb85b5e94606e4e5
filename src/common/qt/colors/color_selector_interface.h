#pragma once

#include "common/qt/colors/color_selector_components.h"

#include <QColor>
#include <QFrame>
#include <QPointF>
#include <QSizePolicy>
#include <QString>
#include <memory>

namespace ColorChannel
{
enum Enum
{
    HUE = 0,
    SATURATION = 1,
    VALUE = 2,
    RED = 3,
    GREEN = 4,
    BLUE = 5
};
}

// A widget that shows one colour as a point in a plane of two channels plus a value of the third,
// changed by dragging with the left button. Subclasses choose the components and their places;
// leaves choose the channels. SetColor never emits: change signals come from pointer steps only.
class ColorSelectorInterface : public QFrame
{
    Q_OBJECT
public:
    explicit ColorSelectorInterface(QWidget* parent = nullptr);
    ~ColorSelectorInterface() override;

    virtual bool IsRgb() const = 0;
    virtual bool IsHsv() const = 0;
    virtual int GetMaxValue() const = 0;
    // The colour with the value channel at value and the other two from the point component.
    virtual QColor ColorFromValue(int value) const = 0;
    // The colour of a point component position with the value component's value.
    virtual QColor ColorFromPoint(int x, int y) const = 0;
    // The colour with the value channel at value and the other two at their maxima.
    virtual QColor FullColorFromValue(int value) const = 0;
    virtual int ValueFromColor(QColor const& color) const = 0;
    virtual QPointF PointFromColor(QColor const& color) const = 0;
    virtual std::shared_ptr<ColorSelectorPointComponent> CreatePointComponent() = 0;
    virtual std::shared_ptr<ColorSelectorValueComponent> CreateValueComponent() = 0;
    virtual void UpdateLayout() = 0;

    void Init(QColor const& color, int dpi);
    QColor GetColor() const { return mColor; }
    int GetDpi() const { return mDpi; }
    void SetDpi(int dpi);
    void SetClickMode(bool clickMode) { mClickMode = clickMode; }

    static int MarkerSize();
    static int Margin();

    QPointF GetComponentPoint() const;
    void SetComponentPoint(QPointF const& point);
    int GetComponentValue() const;
    void SetComponentValue(int value);

    ColorSelectorPointComponent* PointComponent() const { return mpPointComponent.get(); }
    ColorSelectorValueComponent* ValueComponent() const { return mpValueComponent.get(); }

    void EmitColorSignals();
    void EmitColorSignalsIfNotBlocked();
    void EmitColorClicked();

public slots:
    // Sets the colour from outside; with update false only the colour is stored (the components
    // push their own colour this way while the user drags).
    void SetColor(QColor const& color, bool update = true);

signals:
    void ColorChanged(QColor color);
    void ColorHueChanged(int hue);
    void ColorSatChanged(int saturation);
    void ColorValChanged(int value);
    void ColorRedChanged(int red);
    void ColorGreenChanged(int green);
    void ColorBlueChanged(int blue);
    void ColorClicked(QColor color);
    void MousePressed();
    void MouseReleased();
    void MovingStarted();
    void MovingFinished();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

    QColor NormalizeColor(QColor const& color) const;
    // Channel values and point component positions, from its current size.
    float XFromHue(int value) const;
    float XFromChannel(int value) const;
    float YFromChannel(int value) const;
    float XFromValue(int value, int max) const;
    float YFromValue(int value, int max) const;
    int ValueFromX(double x, int max) const;
    int ValueFromY(double y) const;

    std::shared_ptr<ColorSelectorPointComponent> mpPointComponent;
    std::shared_ptr<ColorSelectorValueComponent> mpValueComponent;
    QColor mColor = QColor(0, 0, 0, 0);
    int mDpi = 96;
    ColorSelectorComponentInterface* mpActiveComponent = nullptr;
    int mSignalsBlocked = 0;
    QColor mPreviousColor;
    bool mClickMode = false;
    int mLastPointerX = 0;
    int mLastPointerY = 0;

private:
    void HandlePointer(QMouseEvent* event);
};

// A rectangle with a vertical value slider at its right.
class ColorSelectorClassic : public ColorSelectorInterface
{
    Q_OBJECT
public:
    using ColorSelectorInterface::ColorSelectorInterface;
    std::shared_ptr<ColorSelectorPointComponent> CreatePointComponent() override;
    std::shared_ptr<ColorSelectorValueComponent> CreateValueComponent() override;
    void UpdateLayout() override;
};

// A square inside a hue ring.
class ColorSelectorSquare : public ColorSelectorInterface
{
    Q_OBJECT
public:
    using ColorSelectorInterface::ColorSelectorInterface;
    std::shared_ptr<ColorSelectorPointComponent> CreatePointComponent() override;
    std::shared_ptr<ColorSelectorValueComponent> CreateValueComponent() override;
    void UpdateLayout() override;
};

// The channel choice of a leaf: the value channel, then the point's x and y channels.
template <class Base, int Value, int X, int Y> class ColorSelectorLeaf : public Base
{
public:
    using Base::Base;
    static constexpr bool kRgb = Value >= ColorChannel::RED;

    bool IsRgb() const override { return kRgb; }
    bool IsHsv() const override { return !kRgb; }
    int GetMaxValue() const override { return Value == ColorChannel::HUE ? 359 : 255; }
    QColor ColorFromValue(int value) const override
    {
        QPointF const p = this->mpPointComponent ? this->mpPointComponent->mPoint : QPointF();
        return Make(value, this->ValueFromX(p.x(), XMax()), this->ValueFromY(p.y()));
    }
    QColor ColorFromPoint(int x, int y) const override
    {
        int const value = this->mpValueComponent ? this->mpValueComponent->mValue : 0;
        return Make(value, this->ValueFromX(x, XMax()), this->ValueFromY(y));
    }
    QColor FullColorFromValue(int value) const override { return Make(value, XMax(), 255); }
    int ValueFromColor(QColor const& color) const override { return Channel(color, Value); }
    QPointF PointFromColor(QColor const& color) const override
    {
        float const x = X == ColorChannel::HUE ? this->XFromHue(Channel(color, X))
                                               : this->XFromChannel(Channel(color, X));
        return QPointF(x, this->YFromChannel(Channel(color, Y)));
    }

private:
    static int XMax() { return X == ColorChannel::HUE ? 359 : 255; }
    static int Channel(QColor const& color, int channel)
    {
        switch (channel) {
        case ColorChannel::HUE:
            return qMax(0, color.hsvHue());
        case ColorChannel::SATURATION:
            return color.hsvSaturation();
        case ColorChannel::VALUE:
            return color.value();
        case ColorChannel::RED:
            return color.red();
        case ColorChannel::GREEN:
            return color.green();
        default:
            return color.blue();
        }
    }
    static QColor Make(int value, int x, int y)
    {
        int c[6] = {0, 0, 0, 0, 0, 0};
        c[Value] = value;
        c[X] = x;
        c[Y] = y;
        return kRgb ? QColor::fromRgb(c[3], c[4], c[5]) : QColor::fromHsv(c[0], c[1], c[2]);
    }
};

#define HALVANE_COLOR_SELECTOR_LEAF(Name, Base, V, X, Y)                                                     \
    class Name : public ColorSelectorLeaf<Base, ColorChannel::V, ColorChannel::X, ColorChannel::Y>           \
    {                                                                                                        \
    public:                                                                                                  \
        explicit Name(QWidget* parent = nullptr)                                                             \
            : ColorSelectorLeaf(parent)                                                                      \
        {}                                                                                                   \
    };
HALVANE_COLOR_SELECTOR_LEAF(ColorSelectorClassicH, ColorSelectorClassic, HUE, SATURATION, VALUE)
HALVANE_COLOR_SELECTOR_LEAF(ColorSelectorClassicS, ColorSelectorClassic, SATURATION, HUE, VALUE)
HALVANE_COLOR_SELECTOR_LEAF(ColorSelectorClassicV, ColorSelectorClassic, VALUE, HUE, SATURATION)
HALVANE_COLOR_SELECTOR_LEAF(ColorSelectorClassicR, ColorSelectorClassic, RED, GREEN, BLUE)
HALVANE_COLOR_SELECTOR_LEAF(ColorSelectorClassicG, ColorSelectorClassic, GREEN, RED, BLUE)
HALVANE_COLOR_SELECTOR_LEAF(ColorSelectorClassicB, ColorSelectorClassic, BLUE, RED, GREEN)
HALVANE_COLOR_SELECTOR_LEAF(ColorSelectorSquareH, ColorSelectorSquare, HUE, SATURATION, VALUE)
#undef HALVANE_COLOR_SELECTOR_LEAF

class ColorSelectorFactoryInterface
{
public:
    virtual ~ColorSelectorFactoryInterface() = default;
    // The selector for the index (ColorChannel), minimum size 80 x 50 and initialised; empty for
    // an index the factory does not make.
    virtual std::shared_ptr<ColorSelectorInterface> Create(QColor const& color, int index, int dpi,
                                                           QWidget* parent) const = 0;
};

class ClassicColorSelectorFactory : public ColorSelectorFactoryInterface
{
public:
    std::shared_ptr<ColorSelectorInterface> Create(QColor const& color, int index, int dpi,
                                                   QWidget* parent) const override;
};

class SquareColorSelectorFactory : public ColorSelectorFactoryInterface
{
public:
    std::shared_ptr<ColorSelectorInterface> Create(QColor const& color, int index, int dpi,
                                                   QWidget* parent) const override;
};

std::shared_ptr<ColorSelectorInterface> CreateColorSelector(ColorSelectorFactoryInterface const& factory,
                                                            int index, QColor const& color, int dpi,
                                                            bool clickMode, QString const& objectName,
                                                            QSizePolicy const& sizePolicy, QWidget* parent);
