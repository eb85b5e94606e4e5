#include "common/qt/dialogs/dialog_resize_artwork.h"

DialogResizeArtwork::DialogResizeArtwork(QWidget* parent)
    : QDialog(parent)
{
    setObjectName("DialogResizeArtwork");
}
