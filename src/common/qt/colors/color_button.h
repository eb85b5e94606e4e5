#pragma once

#include <QColor>
#include <QPushButton>

// A push button whose face shows one colour, or a checkerboard while it is transparent. Every
// effective change is announced channel by channel (hue, saturation, value, red, green, blue, each
// only when it changed), then as a whole.
class ColorButton : public QPushButton
{
    Q_OBJECT
public:
    explicit ColorButton(QWidget* parent = nullptr);

    QColor GetColor() const { return mColor; }
    bool IsTransparent() const { return mTransparent; }
    void SetAllowTransparent(bool allow) { mAllowTransparent = allow; }

public slots:
    // An invalid colour is ignored; alpha 0 turns the button transparent when that is allowed.
    void SetColor(QColor const& color);
    void SetTransparent();

signals:
    void ColorChanged(QColor color);
    void ColorHueChanged(int hue);
    void ColorSatChanged(int saturation);
    void ColorValChanged(int value);
    void ColorRedChanged(int red);
    void ColorGreenChanged(int green);
    void ColorBlueChanged(int blue);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void EmitChannels(QColor const& before, QColor const& after);

    QColor mColor;
    bool mTransparent = false;
    bool mAllowTransparent = true;
};
