#pragma once

#include <QColor>
#include <QPixmap>
#include <QVariant>
#include <functional>

class QDrag;
class QDropEvent;
class QMimeData;
class QObject;

// Runs a colour drag and returns when the drop is over. Colour buttons and palette views start
// their drags through it; tests replace it, since QDrag::exec blocks where no window system drives
// the drag. The default runs QDrag::exec(Qt::CopyAction).
using ColorDragExec = std::function<Qt::DropAction(QDrag* drag)>;
ColorDragExec& color_drag_exec();

// Starts a copy drag of the colour from source, with color_drag_picture.
void start_color_drag(QObject* source, QColor const& color);
// The picture a colour drag shows: the frame of the resources' drag image around the colour.
QPixmap color_drag_picture(QColor const& color);

// The source of a drag event: Qt's, else the source of the colour drag in progress (a drag run
// without the window system's drag manager).
QObject* color_drag_source(QDropEvent const* event);

// The colour of dropped MIME data: a QColor directly, another variant converted, else invalid.
QColor dropped_color(QMimeData const* data);
