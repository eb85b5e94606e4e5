#pragma once

#include <QColor>
#include <QPixmap>
#include <QPoint>
#include <QPushButton>

// A push button whose face shows one colour, or a checkerboard while it is transparent. Every
// effective change is announced channel by channel (hue, saturation, value, red, green, blue, each
// only when it changed), then as a whole. Colours come and go by drag and drop, always as copies.
class ColorButton : public QPushButton
{
    Q_OBJECT
public:
    explicit ColorButton(QWidget* parent = nullptr);

    QSize sizeHint() const override;
    // The last real colour, also while the button shows transparent.
    QColor GetColor() const { return mColor; }
    bool IsTransparent() const { return mTransparent; }
    void SetAllowTransparent(bool allow) { mAllowTransparent = allow; }
    // The button's contents rectangle, where the swatch is drawn.
    QRect SwatchRect() const;
    QPixmap const& Pixmap() const { return mPixmap; }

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
    void MouseDoubleClicked();
    // A drag started from this button is over.
    void DragStarted();
    // The colour before the drop, the dropped colour, the drag's source (null from outside).
    void ColorDropped(QColor previous, QColor dropped, QObject* source);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void EmitChannels(QColor const& before, QColor const& after);
    void UpdatePixmap();
    void StartDrag();

    QColor mColor;
    bool mTransparent = false;
    bool mAllowTransparent = true;
    QPixmap mPixmap;
    QPoint mPressPos;
};
