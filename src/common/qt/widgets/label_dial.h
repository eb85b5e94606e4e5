#pragma once

#include <QDial>
#include <QString>

class LabelDialStyle;

// A small light-grey knob with a text in its middle that reports left-button presses and releases.
class LabelDial : public QDial
{
    Q_OBJECT
public:
    explicit LabelDial(QWidget* parent = nullptr);
    ~LabelDial() override;

    // Painted over the knob; the owner writes it.
    QString mText;

signals:
    void MousePressed();
    void MouseReleased();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    LabelDialStyle* mpStyle;
};
