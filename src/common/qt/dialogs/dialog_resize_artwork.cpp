/*
 * Reuses the new-artwork form as the open artwork's scene settings: keep-aspect starts checked,
 * three frames are hidden, and each toggle of the scale-magnets check box is copied into an atomic
 * flag.
 */
#include "common/qt/dialogs/dialog_resize_artwork.h"

#include "common/qt/dialogs/dialog_new_artwork_base_form.h"

DialogResizeArtwork::DialogResizeArtwork(QWidget* parent)
    : DialogNewArtworkBase(parent)
{
    setObjectName("DialogResizeArtwork");
    mpUi->checkboxKeepAspectRatio->setChecked(true);
    setWindowTitle("Scene Settings");
    mpUi->frameSafeBoundary->hide();
    mpUi->labelUndoInfo->hide();
    mpUi->frameBgColor->hide();
    mScaleMagnets = mpUi->checkboxScaleMagnets->isChecked();
    connect(mpUi->checkboxScaleMagnets, &QCheckBox::toggled, this, [this](bool on) { mScaleMagnets = on; });
}
