/*
 * Selecting the tool has the painter pick up the current layer; leaving it has the painter place
 * any picture it is still placing.
 */
#include "common/painter/tools/tool_transform.h"

#include "common/painter/core/painter.h"

ToolTransform::ToolTransform(Painter* painter)
    : Tool(ToolId::TRANSFORM)
    , mpPainter(painter)
{}

void ToolTransform::Begin()
{
    if (!mpPainter->IsScalableImageActive())
        mpPainter->StartMovingLayer();
}

void ToolTransform::Finish()
{
    if (mpPainter->IsScalableImageActive())
        mpPainter->PlaceScalableImage();
}
