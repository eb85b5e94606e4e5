#pragma once

#include <QSlider>

// A slider whose handle jumps to a click on the groove and can be dragged on in the same press; it
// announces presses, releases, double clicks and the start and end of a drag.
class QSliderClickNGo : public QSlider
{
    Q_OBJECT
public:
    explicit QSliderClickNGo(QWidget* parent = nullptr);
    QSliderClickNGo(Qt::Orientation orientation, QWidget* parent = nullptr);

    // The handle rectangle the current style gives.
    QRect GetHandleRect() const;
    // A pixel coordinate along the slider as a slider value.
    int PixelPosToRangeValue(int pos) const;

signals:
    void MousePressed();
    void MouseReleased();
    void MouseDoubleClicked();
    void MovingStarted();
    void MovingFinished();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    // The pointer's coordinate along the axis, less the offset that centres the handle under it.
    int CentredCoordinate(QPoint const& pos, QRect const& handle) const;

    bool mMoving = false;
    bool mPressedOnHandle = false;
};
