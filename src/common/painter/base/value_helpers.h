#pragma once

#include "common/painter/base/bounding_box.h"
#include "common/painter/base/coord2d.h"
#include "common/painter/image/color_a.h"
#include "common/painter/image/qcolor_conversions.h"

#include <QByteArray>
#include <QColor>
#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QString>
#include <QVariant>
#include <type_traits>

// Small conversions and parsers between the painter's value types and Qt's. The colour
// conversions live with the painter's colour values and come in through qcolor_conversions.h.

// Points and boxes. Integer boxes are inclusive at both ends, like QRect.
Coord2d<float> to_coord2f(QPointF const& point);
Coord2d<int> to_coord2i(int x, int y);
Coord2d<int> to_coord2i(QPoint const& point);
QPointF to_qpointf(float x, float y);
QPointF to_qpointf(Coord2d<float> const& point);
QPointF clamp_to_rect(QPointF const& point, BoundingBox<int> const& box);
Coord2d<int> clamp_to_rect(Coord2d<int> const& point, BoundingBox<int> const& box);
QRect to_qrect(BoundingBox<int> const& box);
QRectF to_qrectf(BoundingBox<float> const& box);
BoundingBox<int> to_bounding_box(QRect const& rect);
BoundingBox<float> to_bounding_box_f(QRectF const& rect);

// Tolerant parsers: the default comes back when the text or variant is not a value of the type.
// Not-a-number, the infinities and numbers beyond the float range are no float values here.
int variant_to_int(QVariant const& value, int defaultValue);
float variant_to_float(QVariant const& value, float defaultValue);
int string_to_int(QString const& text, int defaultValue);
float string_to_float(QString const& text, float defaultValue);
bool string_to_bool(QString const& text, bool defaultValue);
// Whether the text reads as a number that no finite float holds ("nan", "inf", "1e40"): readers of
// outside text refuse it, where string_to_float would quietly give the default.
bool is_unusable_float_text(QString const& text);
// "[x0, y0, x1, y1]" anywhere in the text; the empty box when there is none.
BoundingBox<int> string_to_bounding_box(QString const& text);
BoundingBox<float> string_to_bounding_box_f(QString const& text);

// Equality in the colour model the two colours carry (HSL, else HSV, else RGB); alpha is ignored.
// Whether a colour is held in the HSL or the HSV model (the model it was made or converted in).
bool held_in_hsl(QColor const& c);
bool held_in_hsv(QColor const& c);

bool colors_equal(QColor const& a, QColor const& b);
bool colors_equal_f(QColor const& a, QColor const& b);

// Escaping of texts in the single-quoted attributes of the artwork XML. The ampersand goes last,
// so entities written by the earlier steps are escaped once more; files keep that form.
QString xml_escape(QString const& text);
QString xml_unescape(QString const& text);

// "61 62 63 (3)": each byte in upper-case hex and a blank, then the byte count.
QByteArray hex_dump(QByteArray const& bytes);
QString hex_dump(QString const& latin1Text);

// "QEvent::MouseMove" and so on, for debug output; empty for an unknown type.
QByteArray qevent_type_name(int type);
