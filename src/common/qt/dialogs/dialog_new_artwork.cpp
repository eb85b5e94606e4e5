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
        SelectUnits(settings.value("units").toInt());
        mWidth = settings.value("canvas_width").toFloat();
        mHeight = settings.value("canvas_height").toFloat();
    }
    DialogNewArtworkBase::LoadSettings();
}
