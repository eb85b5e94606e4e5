#pragma once

#include <atomic>

// Holds the tools and the current tool. The painter core, the canvas widget and the pause guard
// set the two public flags directly, from the GUI thread while the painter thread reads them.
class ToolManager
{
public:
    // While false, no stroke starts, steps or finishes and no cursor is drawn.
    std::atomic<bool> mToolsEnabled{true};
    std::atomic<bool> mCursorVisible{true};
};
