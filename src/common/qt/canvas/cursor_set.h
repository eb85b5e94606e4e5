#pragma once

#include <QCursor>
#include <QHash>

class QWidget;

// The process-wide table of the canvas cursors, by id. Each image is loaded once; users share the
// ids below.
class CursorSet
{
public:
    struct Id
    {
        enum Enum
        {
            TRANSPARENT = 0,
            WAIT = 1,
            BRUSH = 2,
            BASIC = 3,
            BASIC_DISABLED = 4,
            BASIC_EDIT = 5,
            BASIC_EDIT_SOFT = 6,
            BASIC_ADD_REMOVE = 7,
            BASIC_TRANS_CURVE = 8,
            BASIC_TRANS_STRING = 9,
            BASIC_EDIT1 = 10,
            BASIC_EDIT2 = 11,
            MOVE = 12,
            ROTATE = 13,
            SCALE_VERT = 14,
            SCALE_HORIZ = 15,
            SCALE_CROSS1 = 16,
            SCALE_CROSS2 = 17,
            ROTATE_HANDLE = 18,
            BASIC_PLUS = 19,
            BASIC_MINUS = 20,
            LAYER_HIDDEN = 21,
            LAYER_HIDDEN_OTHER = 22,
            LAYER_LOCKED = 23,
            LAYER_LOCKED_OTHER = 24,
            BUCKET = 25,
            DROPPER = 26,
            COLOR_PICKER = 27,
            COLOR_PICKER_MIX = 28,
            CROSS = 29,
            ARROW = 30,
            COUNT = 31,
        };
    };

    // Created on first call, in the GUI thread.
    static CursorSet& Instance();

    CursorSet(CursorSet const&) = delete;
    CursorSet& operator=(CursorSet const&) = delete;

    // Puts the id's cursor on the widget, or on the default widget when none is given. Does nothing
    // for an unknown id or without a widget.
    void SetCursor(unsigned id, QWidget* widget = nullptr);

    void SetDefaultWidget(QWidget* widget) { mpDefaultWidget = widget; }
    QWidget* GetDefaultWidget() const { return mpDefaultWidget; }

    bool Contains(unsigned id) const { return mCursors.contains(int(id)); }
    // The arrow for an unknown id.
    QCursor GetCursor(unsigned id) const { return mCursors.value(int(id)); }

private:
    CursorSet();

    QWidget* mpDefaultWidget = nullptr;
    QHash<int, QCursor> mCursors;
};
