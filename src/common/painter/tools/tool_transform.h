#pragma once

#include "common/painter/tools/tool.h"

class Painter;

// The transform tool: selecting it starts moving the current layer on the canvas, which the
// canvas widget carries out.
class ToolTransform : public Tool
{
    Q_OBJECT
public:
    explicit ToolTransform(Painter* painter);

    // Asks the painter to start moving the current layer, unless a picture is being placed.
    void StartMovingLayer();

public slots:
    // Leaving the tool: a picture still being placed is placed.
    void Finish();

private:
    Painter* mpPainter;
};
