#include "common/qt/dialogs/dialog_new_artwork.h"

DialogNewArtwork::DialogNewArtwork(QWidget* parent)
    : QDialog(parent)
{
    setObjectName("DialogNewArtwork");
}
