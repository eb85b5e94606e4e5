#include "common/painter/tools/tool_transform.h"

#include "common/painter/core/painter.h"

ToolTransform::ToolTransform(Painter* painter)
    : Tool(ToolId::TRANSFORM)
    , mpPainter(painter)
{}

void ToolTransform::StartMovingLayer()
{
    // Placed pictures come with the canvas editors; until then nothing is ever being placed.
    if (!mpPainter->GetScalableImage())
        mpPainter->StartMovingLayer();
}

void ToolTransform::Finish()
{
    if (mpPainter->GetScalableImage())
        mpPainter->PlaceScalableImage();
}
