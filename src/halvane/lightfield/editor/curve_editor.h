#pragma once

#include <QPixmap>

class PainterQtInterface;
class QPainter;
class Viewport;

// Draws the motion path of the selected field's position over the canvas: a marker at every key
// and the cubic curve through them. It takes no input and changes nothing.
class CurveEditor
{
public:
    explicit CurveEditor(PainterQtInterface* painter);
    virtual ~CurveEditor();

    void Draw(QPainter* painter);

private:
    PainterQtInterface* mpPainter = nullptr;
    Viewport* mpViewport = nullptr;
    QPixmap mNoKeyMarker;
};
