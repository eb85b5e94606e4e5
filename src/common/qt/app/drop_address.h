#pragma once

#include <QUrl>

class QMimeData;

// The address of the picture a drop names: the first img element's src in the drop's HTML (made
// absolute against the source page the browser names), else the first URL; empty when neither.
QUrl drop_picture_address(QMimeData const& data);
