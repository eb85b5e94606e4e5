#pragma once

#include "common/painter/core/mouse.h"
#include "common/painter/view/transform2d.h"

#include <QString>
#include <iosfwd>
#include <vector>

// The pointer state of every main-loop pass, recorded and written to a text file, or read back and
// replayed one state a pass. The painter thread alone uses it.
//
// File: the first line holds the canvas width and height and the view transform; every further
// line one state: x, y, previous x, previous y, press x, press y, moved (0 or 1) and button.
class MouseRecorder
{
public:
    enum State
    {
        IDLE = 0,
        RECORDING = 1,
        REPLAYING = 2,
    };

    MouseRecorder();

    // Writes the file whole or not at all; false (file untouched) when it cannot be written.
    bool Save(QString const& path) const;
    // Reads the file. False when it cannot be opened or its first line cannot be read, or the size
    // it holds is no canvas; the recorder is then left as it was. A damaged record ends the states.
    bool Load(QString const& path);

    void Write(std::ostream& out) const;
    bool Read(std::istream& in);

    bool IsRecording() const { return mState == RECORDING; }
    bool IsReplaying() const { return mState == REPLAYING; }

    std::vector<Mouse> mEvents;
    int mReplayPosition = 0;
    int mWidth = 0;
    int mHeight = 0;
    // The view the pointer positions were taken in.
    Transform2D mViewTransform;
    State mState = IDLE;
};
