#pragma once

#include "common/qt/dialogs/dialog_new_artwork_base.h"

// The set-up of a new artwork: it starts from what was accepted last in either dialog.
class DialogNewArtwork : public DialogNewArtworkBase
{
    Q_OBJECT
public:
    explicit DialogNewArtwork(QWidget* parent = nullptr);

    void LoadSettings() override;
};
