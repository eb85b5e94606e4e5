/*
 * Stores the tool id given at construction; nothing else is kept.
 */
#include "common/painter/tools/tool.h"

Tool::Tool(ToolId::Enum id)
    : mToolId(id)
{}

Tool::~Tool() = default;
