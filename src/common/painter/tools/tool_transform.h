#pragma once

#include "common/painter/tools/tool.h"

class Painter;

// The transform tool: selecting it starts moving the current layer on the canvas as a placed
// picture, and leaving it places what is being placed.
class ToolTransform : public Tool
{
    Q_OBJECT
public:
    explicit ToolTransform(Painter* painter);

    // Asks the canvas to pick the current layer up, unless a picture is being placed.
    void Begin();

public slots:
    // Leaving the tool: a picture still being placed is placed.
    void Finish();

private:
    Painter* mpPainter;
};
