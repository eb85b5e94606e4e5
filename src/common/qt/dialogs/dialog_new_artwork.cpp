/*
 * Fills the new-artwork dialog from the new settings group: first the units and the canvas size in
 * pixels, then the base fills the spin boxes from them.
 */
#include "common/qt/dialogs/dialog_new_artwork.h"

#include "common/painter/app/settings.h"
#include "common/qt/dialogs/dialog_new_artwork_base_form.h"

DialogNewArtwork::DialogNewArtwork(QWidget* parent)
    : DialogNewArtworkBase(parent)
{
    mpUi->frameResize->hide();
    setObjectName("DialogNewArtwork");
}

void DialogNewArtwork::LoadSettings()
{
    {
        Settings settings;
        settings.beginGroup("new");
        SelectUnits(settings.ReadInt("units", 0, 2, 0));
        // This must precede the base call, which converts mWidth and mHeight into the chosen
        // units.
        mWidth = float(settings.ReadReal("canvas_width", 1.0, mMaxWidth, 1.0));
        mHeight = float(settings.ReadReal("canvas_height", 1.0, mMaxHeight, 1.0));
    }
    DialogNewArtworkBase::LoadSettings();
}
