#pragma once

#include "common/qt/dialogs/dialog_new_artwork_base.h"

#include <atomic>

// The scene settings of the open artwork: it shows the size given to SetValues and keeps the
// sides in proportion while keep-aspect is checked.
class DialogResizeArtwork : public DialogNewArtworkBase
{
    Q_OBJECT
public:
    explicit DialogResizeArtwork(QWidget* parent = nullptr);

    // Whether the fields of light-field layers are scaled with the canvas. The resize step that
    // reads it may run in the painter thread.
    bool ScaleMagnets() const { return mScaleMagnets; }

private:
    // The check box's state, kept for readers outside the GUI thread.
    std::atomic<bool> mScaleMagnets{true};
};
