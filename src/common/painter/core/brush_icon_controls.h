#pragma once

class Canvas;
class ImageOneFrame;

// What the painter needs of the controls a new brush preset's icon is drawn with (the front end
// owns them): while they are active the brushes draw into their own small canvas, presses may clear
// it, and pointer positions are shifted by where the icon lies on the canvas widget.
class BrushIconControls
{
public:
    virtual ~BrushIconControls() = default;
    virtual bool IsActive() const = 0;
    // Painter thread.
    virtual void SetActive(bool on) = 0;
    // Refills the icon with the colour it was last cleared to; painter thread.
    virtual void ClearImage() = 0;
    // True when the point (widget pixels) lay in one of the clearing areas; painter thread.
    virtual bool HandleClick(int x, int y) = 0;
    virtual Canvas* GetIconCanvas() const = 0;
    virtual ImageOneFrame* GetIconImageOneFrame() const = 0;
    // Where the icon's top-left corner lies in the canvas widget, in widget pixels.
    virtual float GetOffsetX() const = 0;
    virtual float GetOffsetY() const = 0;
};
