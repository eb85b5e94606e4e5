#pragma once

#include <cstdint>
#include <tuple>

class QPixmap;

// What the canvas shows, by the revision counters and flags of the things it draws. Two equal
// states draw the same picture for the same pointer position, so a periodic update repaints only
// when the state it reads differs from the one the last repaint was asked for.
struct CanvasShownState
{
    bool valid = false;
    // The picture: the viewport's image and view, or a cached animation frame.
    uint64_t view = 0;
    uint64_t frameCache = 0;
    QPixmap const* frame = nullptr;
    int currentFrame = 0;
    bool fader = false;
    bool iconMode = false;
    // Values of the parameters (brush sizes, the fields) that the overlays show.
    uint64_t parameters = 0;
    // The placed picture.
    bool placing = false;
    uint64_t placed = 0;
    // The field editor's overlay and whether it is drawn.
    bool fieldsShown = false;
    uint64_t fields = 0;
    // The editor of editable layers.
    int editorMode = -1;
    // The brush outline.
    int tool = 0;
    bool toolsEnabled = false;
    bool outline = false;
    bool timerActive = false;

    auto Tie() const
    {
        return std::tie(valid, view, frameCache, frame, currentFrame, fader, iconMode, parameters, placing, placed,
                        fieldsShown, fields, editorMode, tool, toolsEnabled, outline, timerActive);
    }
    bool operator==(CanvasShownState const& other) const { return Tie() == other.Tie(); }
    bool operator!=(CanvasShownState const& other) const { return !(*this == other); }
};
