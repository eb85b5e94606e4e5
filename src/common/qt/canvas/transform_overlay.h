#pragma once

#include <QWidget>

// The on-canvas transform handles. Created hidden over the canvas; nothing shows it yet.
class TransformOverlay : public QWidget
{
    Q_OBJECT
public:
    explicit TransformOverlay(QWidget* canvas);

signals:
    void Confirmed();
    void Canceled();
};
