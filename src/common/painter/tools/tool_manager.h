#pragma once

// Holds the tools and the current tool. The painter core, the canvas widget and the pause guard
// set the two public flags directly.
class ToolManager
{
public:
    // While false, no stroke starts, steps or finishes and no cursor is drawn.
    bool mToolsEnabled = true;
    bool mCursorVisible = true;
};
