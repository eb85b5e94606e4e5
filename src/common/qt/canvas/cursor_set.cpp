/*
 * Builds one table, for the whole process, that maps each canvas cursor id to a QCursor. Most
 * entries come from resource images with their hot spots; the wait cursor and the arrow come from
 * Qt's shapes. Instance() creates the table on first use. SetCursor looks an id up and puts its
 * cursor on the given widget, or on the default widget the canvas registered, and skips the call
 * when the widget already shows that cursor.
 */
#include "common/qt/canvas/cursor_set.h"

#include <QPixmap>
#include <QWidget>
#include <QtGlobal>

namespace
{
struct ImageCursor
{
    int id;
    char const* path;
    int hotX; // -1: the centre of the image
    int hotY;
};

// Ids follow CursorSet::Id. WAIT and ARROW are absent here because the constructor adds them from
// Qt's shapes. Some images serve two ids: 13 and 18, 21 and 22, 23 and 24.
const ImageCursor kImageCursors[] = {
    {0, ":/cursors/transparent.png", 0, 0},
    {2, ":/cursors/brush.png", 5, 5},
    {3, ":/cursors/basic.png", 1, 1},
    {4, ":/cursors/basic_disabled.png", 1, 1},
    {5, ":/cursors/basic_edit.png", 1, 1},
    {6, ":/cursors/basic_edit_soft.png", 1, 1},
    {7, ":/cursors/basic_add_remove.png", 1, 1},
    {8, ":/cursors/basic_trans_curve.png", 1, 1},
    {9, ":/cursors/basic_trans_string.png", 1, 1},
    {10, ":/cursors/basic_edit1.png", 1, 1},
    {11, ":/cursors/basic_edit2.png", 1, 1},
    {12, ":/cursors/move1.png", -1, -1},
    {13, ":/cursors/rotate1.png", -1, -1},
    {14, ":/cursors/scale_vert.png", -1, -1},
    {15, ":/cursors/scale_horiz.png", -1, -1},
    {16, ":/cursors/scale_cross1.png", -1, -1},
    {17, ":/cursors/scale_cross2.png", -1, -1},
    {18, ":/cursors/rotate1.png", -1, -1},
    {19, ":/cursors/basic_plus.png", 1, 1},
    {20, ":/cursors/basic_minus.png", 1, 1},
    {21, ":/icons/final/hires/mrv-eye-invisible-shadow.png", -1, -1},
    {22, ":/icons/final/hires/mrv-eye-invisible-shadow.png", -1, -1},
    {23, ":/icons/final/hires/layer-locked-shadow.png", -1, -1},
    {24, ":/icons/final/hires/layer-locked-shadow.png", -1, -1},
    {25, ":/cursors/bucket.png", -1, -1},
    {26, ":/cursors/dropper.png", 1, 31},
    {27, ":/cursors/color_picker.png", 1, 31},
    {28, ":/cursors/color_picker_mix.png", 1, 31},
    {29, ":/cursors/cross.png", 15, 15},
};
} // namespace

CursorSet& CursorSet::Instance()
{
    // A function-local static, built on the first call; the pixmaps it loads need the GUI
    // application to exist by then.
    static CursorSet instance;
    return instance;
}

CursorSet::CursorSet()
{
    for (ImageCursor const& c : kImageCursors) {
        const QPixmap pixmap(QString::fromLatin1(c.path));
        // Compiled-in images: a missing one is a build fault, worth a line in the log.
        if (pixmap.isNull())
            qWarning("CursorSet: the cursor image %s could not be loaded", c.path);
        // The entry is inserted even when the image failed to load, so the id stays known to
        // Contains and SetCursor.
        mCursors.insert(c.id, QCursor(pixmap, c.hotX, c.hotY));
    }
    mCursors.insert(Id::WAIT, QCursor(Qt::WaitCursor));
    // A default-constructed QCursor is Qt's arrow shape.
    mCursors.insert(Id::ARROW, QCursor());
}

void CursorSet::SetCursor(unsigned id, QWidget* widget)
{
    // A null widget falls back to the default widget; with neither, nothing happens.
    if (!widget)
        widget = mpDefaultWidget;
    if (!widget)
        return;
    auto it = mCursors.constFind(int(id));
    // An id that is not in the table leaves the widget's cursor as it is.
    if (it == mCursors.constEnd())
        return;
    // The canvas asks at every tick: setting the cursor it already has would reach the window
    // system each time.
    if (widget->testAttribute(Qt::WA_SetCursor) && widget->cursor() == it.value())
        return;
    // The equality shortcut above needs WA_SetCursor: without it, cursor() reports a shape
    // inherited from the parent, and an equal-looking cursor would never be set on this widget
    // itself.
    widget->setCursor(it.value());
}
