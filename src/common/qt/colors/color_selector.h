#pragma once

#include <QColor>
#include <QFrame>
#include <QPixmap>
#include <QPointF>

class QAbstractSlider;

// A frame that shows two colour channels as a rectangle with a cross at the selected point and
// keeps the third channel (its mode, as ColorChannel) as a value, which an external slider drives;
// the slider's groove shows that channel through a style sheet.
class ColorSelector : public QFrame
{
    Q_OBJECT
public:
    ColorSelector(QWidget* parent, int mode);
    ~ColorSelector() override;

    int GetMode() const { return mMode; }
    void SetMode(int mode);
    // The slider must be named "sliderColorValueC" for its style sheet to reach it.
    void SetValueSlider(QAbstractSlider* slider);
    int GetMaxValue() const;
    int GetValue() const { return mValue; }
    QPointF GetPoint() const { return QPointF(mPointX, mPointY); }

    QColor GetColor() const;
    QColor ColorAt(double x, double y) const;
    QColor ColorAtPercent(int percent) const;
    int ChannelOfColor(QColor const& color) const;
    QPointF PointFromColor(QColor const& color) const;
    bool SetPoint(QPointF point);
    void SetClickMode(bool clickMode) { mClickMode = clickMode; }
    // The cross colour for the current colour: black on light colours, white on dark ones.
    QColor CrossColor() const;

public slots:
    void SetValue(int value);
    void SetColor(QColor color);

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

private:
    void UpdatePixmap();
    void UpdateSliderStyle();
    void EmitColorChanged();
    void EmitColorClicked();
    void PaintCross(QPainter* painter, QPointF const& p);
    void PointerStep(QMouseEvent* event, bool press);
    int XMax() const;
    int ValueFromX(double x, int max) const;
    int ValueFromY(double y, int max) const;
    float XFromValue(int value, int max) const;
    float YFromValue(int value, int max) const;
    QColor Compose(int value, int x, int y) const;

    double mPointX = 0.0;
    double mPointY = 0.0;
    QPixmap mPixmap;
    int mValue = 0;
    QAbstractSlider* mpValueSlider = nullptr;
    int mSignalsBlocked = 0;
    int mLastWidth = -1;
    int mLastHeight = -1;
    int mMode;
    QColor mPreviousColor;
    bool mClickMode = false;
};
