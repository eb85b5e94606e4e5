#pragma once

#include <QObject>

// Tool ids. The numbers are fixed: keyboard actions, brush constructors and callbacks pass them as
// plain integers.
struct ToolId
{
    enum Enum : int
    {
        NONE = 0, // as a selection: the last paint brush
        ERASER = 1,
        STRAND_BRUSH = 2,
        FILL = 3,
        FIELD_BRUSH = 4,
        SIMPLE_BRUSH = 5,
        PICK_COLOR = 6,
        // 7..13: the wet-media paint brushes, remembered as the last brush
        WATERCOLOR = 7,
        ACRYLIC = 8,
        INK_PEN = 9,
        PENCIL = 10,
        PASTEL = 11,
        MARKER = 12,
        AIRBRUSH = 13,
        SMUDGE = 14,
        WET_ERASER = 15,
        BLEND = 16,
        BLOW = 17,
        WET = 18,
        DRY = 19,
        TILT = 20,
        TRANSFORM = 21,
    };
};

// Anything that acts on the canvas. It only carries the id it was made with.
class Tool : public QObject
{
    Q_OBJECT
public:
    explicit Tool(ToolId::Enum id);
    ~Tool() override;

    ToolId::Enum GetToolId() const { return mToolId; }

private:
    ToolId::Enum const mToolId;
};
