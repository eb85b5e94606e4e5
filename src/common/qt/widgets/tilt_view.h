#pragma once

#include <QWidget>
#include <memory>
#include <vector>

class CallbackConnectionInterface;
class PainterQtInterface;

// A dial for the paper tilt of the wet-media simulation: a line from the centre shows the tilt's
// direction and a thicker one its amount. A left drag sets the tilt from the pointer's offset;
// press to release is one undo step. It repaints on every change of the tilt, whoever makes it.
class TiltView : public QWidget
{
public:
    explicit TiltView(QWidget* parent);
    ~TiltView() override;

    void SetPainter(PainterQtInterface* painter);
    void ResetTilt();
    float Radius() const;
    QPoint Centre() const;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    PainterQtInterface* mpPainter = nullptr;
    float mTiltAtPressX = 0.0f;
    float mTiltAtPressY = 0.0f;
    // The repaint registrations on the two tilt parameters, removed with the dial: the parameters
    // outlive it.
    std::vector<std::unique_ptr<CallbackConnectionInterface>> mConnections;
};
