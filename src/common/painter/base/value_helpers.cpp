/*
 * Converts points and boxes between the painter's types and Qt's. It parses ints, floats, booleans
 * and bracketed boxes from text, with a fallback value when parsing fails. It compares QColors in
 * the model they carry, escapes and unescapes XML attribute text through one five-entry table, and
 * renders bytes as hex and event types as names. The only shared state is that constant table and
 * a name map built on the first call of qevent_type_name. Integer boxes use QRect's corner form
 * (left, top, right, bottom), while float boxes use position plus width and height.
 */
#include "common/painter/base/value_helpers.h"

#include <QEvent>
#include <QRegExp>
#include <cmath>
#include <limits>
#include <unordered_map>
#include <utility>

Coord2d<float> to_coord2f(QPointF const& point)
{
    // Narrowing from double: coordinates round to the nearest float.
    return Coord2d<float>(float(point.x()), float(point.y()));
}

Coord2d<int> to_coord2i(int x, int y)
{
    return Coord2d<int>(x, y);
}

Coord2d<int> to_coord2i(QPoint const& point)
{
    return Coord2d<int>(point.x(), point.y());
}

QPointF to_qpointf(float x, float y)
{
    return QPointF(double(x), double(y));
}

QPointF to_qpointf(Coord2d<float> const& point)
{
    return to_qpointf(point.x, point.y);
}

namespace
{

template <typename T> T ClampCoordinate(T v, int low, int high)
{
    // The bounds are compared in the point's own type, so a float 2.5 within [0, 3] stays 2.5 and
    // 3.7 becomes 3.0.
    if (v < T(low))
        return T(low);
    if (v > T(high))
        return T(high);
    return v;
}

} // namespace

QPointF clamp_to_rect(QPointF const& point, BoundingBox<int> const& box)
{
    return QPointF(ClampCoordinate(point.x(), box.x0, box.x1), ClampCoordinate(point.y(), box.y0, box.y1));
}

Coord2d<int> clamp_to_rect(Coord2d<int> const& point, BoundingBox<int> const& box)
{
    return Coord2d<int>(ClampCoordinate(point.x, box.x0, box.x1), ClampCoordinate(point.y, box.y0, box.y1));
}

QRect to_qrect(BoundingBox<int> const& box)
{
    // An inverted box gives the default QRect, which is null.
    if (box.x1 < box.x0 || box.y1 < box.y0)
        return QRect();
    // The corner form keeps both ends inclusive: a box from 0,0 to 9,4 gives a QRect 10 wide and 5
    // high.
    return QRect(QPoint(box.x0, box.y0), QPoint(box.x1, box.y1));
}

QRectF to_qrectf(BoundingBox<float> const& box)
{
    // An inverted float box maps to a zero rectangle at the origin.
    if (box.x0 > box.x1 || box.y0 > box.y1)
        return QRectF(0.0, 0.0, 0.0, 0.0);
    // Float corners are treated as extents, so 1.5 to 4.0 gives a width of 2.5, with no one added.
    return QRectF(box.x0, box.y0, box.x1 - box.x0, box.y1 - box.y0);
}

BoundingBox<int> to_bounding_box(QRect const& rect)
{
    // right() and bottom() are inclusive, so a QRect 10 wide at x 0 gives x1 = 9.
    return BoundingBox<int>(rect.left(), rect.top(), rect.right(), rect.bottom());
}

BoundingBox<float> to_bounding_box_f(QRectF const& rect)
{
    return BoundingBox<float>(float(rect.x()), float(rect.y()), float(rect.x() + rect.width()),
                              float(rect.y() + rect.height()));
}

int variant_to_int(QVariant const& value, int defaultValue)
{
    bool ok = false;
    int const v = value.toInt(&ok);
    // ok stays false when the variant does not convert, for example when it holds text that is not
    // a number.
    return ok ? v : defaultValue;
}

float variant_to_float(QVariant const& value, float defaultValue)
{
    bool ok = false;
    float const v = value.toFloat(&ok);
    // NaN and the infinities give the default even when the conversion reports success.
    return ok && std::isfinite(v) ? v : defaultValue;
}

int string_to_int(QString const& text, int defaultValue)
{
    bool ok = false;
    // Base 10 is given explicitly, so "010" reads as 10 and "0x1F" fails and gives the default.
    int const v = text.toInt(&ok, 10);
    return ok ? v : defaultValue;
}

float string_to_float(QString const& text, float defaultValue)
{
    bool ok = false;
    float const v = text.toFloat(&ok);
    // Qt reads "nan" and "inf" as numbers; nothing that takes a float from a text wants them.
    return ok && std::isfinite(v) ? v : defaultValue;
}

bool is_unusable_float_text(QString const& text)
{
    bool ok = false;
    double const v = text.toDouble(&ok);
    // The negated test also counts NaN, whose comparisons are all false. "1e40" fits a double but
    // exceeds the float maximum, so it counts too. Text that does not parse as a number returns
    // false.
    return ok && !(std::fabs(v) <= double(std::numeric_limits<float>::max()));
}

bool string_to_bool(QString const& text, bool defaultValue)
{
    // "1" and "0" must match exactly; the letter forms ignore case, so "TRUE" and "F" count.
    // Anything else, empty text included, gives the default.
    if (text == QLatin1String("1") || text.compare(QLatin1String("t"), Qt::CaseInsensitive) == 0 ||
        text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
        return true;
    if (text == QLatin1String("0") || text.compare(QLatin1String("f"), Qt::CaseInsensitive) == 0 ||
        text.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
        return false;
    return defaultValue;
}

namespace
{

QString BoxPattern(QString const& number)
{
    // Blanks are allowed around each comma, but not after the opening bracket or before the
    // closing one: "[ 1,2,3,4]" does not match.
    QString const sep = QStringLiteral("\\s*,\\s*");
    return QStringLiteral("\\[") + number + sep + number + sep + number + sep + number +
           QStringLiteral("\\]");
}

} // namespace

BoundingBox<int> string_to_bounding_box(QString const& text)
{
    BoundingBox<int> box;
    // Digits only: there is no minus sign, so "[-1, 0, 5, 5]" finds no box.
    QRegExp rx(BoxPattern(QStringLiteral("(\\d+)")), Qt::CaseSensitive, QRegExp::RegExp);
    if (rx.indexIn(text) < 0)
        return box;
    bool ok = false;
    // The capture holds only digits, so toInt fails only on overflow. The near corner then falls
    // back to 0 and the far corner to -1.
    box.x0 = rx.cap(1).toInt(&ok, 10);
    if (!ok)
        box.x0 = 0;
    box.y0 = rx.cap(2).toInt(&ok, 10);
    if (!ok)
        box.y0 = 0;
    box.x1 = rx.cap(3).toInt(&ok, 10);
    if (!ok)
        box.x1 = -1;
    box.y1 = rx.cap(4).toInt(&ok, 10);
    if (!ok)
        box.y1 = -1;
    return box;
}

BoundingBox<float> string_to_bounding_box_f(QString const& text)
{
    BoundingBox<float> box;
    // Each number brings a second capture for its fraction: the values are captures 1, 3, 5, 7.
    QRegExp rx(BoxPattern(QStringLiteral("(\\d+(\\.\\d+)?)")), Qt::CaseSensitive, QRegExp::RegExp);
    if (rx.indexIn(text) < 0)
        return box;
    bool ok = false;
    // A fraction needs digits on both sides of the point: neither "[1., 2, 3, 4]" nor "[.5, 2, 3,
    // 4]" matches.
    box.x0 = rx.cap(1).toFloat(&ok);
    if (!ok)
        box.x0 = 0.0f;
    box.y0 = rx.cap(3).toFloat(&ok);
    if (!ok)
        box.y0 = 0.0f;
    box.x1 = rx.cap(5).toFloat(&ok);
    if (!ok)
        box.x1 = -1.0f;
    box.y1 = rx.cap(7).toFloat(&ok);
    if (!ok)
        box.y1 = -1.0f;
    return box;
}

// A colour keeps the model it was made in; Qt's equality compares that model too, so a colour is
// held in HSL exactly when it equals its own HSL form (an invalid colour is held in none).
bool held_in_hsl(QColor const& c)
{
    return c.isValid() && c == c.toHsl();
}

bool held_in_hsv(QColor const& c)
{
    // A colour held in HSL fails this test, because equality also compares the model.
    return c.isValid() && c == c.toHsv();
}

bool colors_equal(QColor const& a, QColor const& b)
{
    // HSL wins when either colour is held in it. An RGB colour compared with an HSL one is then
    // compared by the hue, saturation and lightness that Qt derives from its RGB values.
    if (held_in_hsl(a) || held_in_hsl(b))
        return a.hslHue() == b.hslHue() && a.hslSaturation() == b.hslSaturation() &&
               a.lightness() == b.lightness();
    if (held_in_hsv(a) || held_in_hsv(b))
        return a.hsvHue() == b.hsvHue() && a.hsvSaturation() == b.hsvSaturation() && a.value() == b.value();
    // Integer channels run from 0 to 255, so colours that differ by less than one step compare
    // equal here but may differ in colors_equal_f.
    return a.red() == b.red() && a.green() == b.green() && a.blue() == b.blue();
}

bool colors_equal_f(QColor const& a, QColor const& b)
{
    if (held_in_hsl(a) || held_in_hsl(b))
        return a.hslHueF() == b.hslHueF() && a.hslSaturationF() == b.hslSaturationF() &&
               a.lightnessF() == b.lightnessF();
    if (held_in_hsv(a) || held_in_hsv(b))
        return a.hsvHueF() == b.hsvHueF() && a.hsvSaturationF() == b.hsvSaturationF() &&
               a.valueF() == b.valueF();
    return a.redF() == b.redF() && a.greenF() == b.greenF() && a.blueF() == b.blueF();
}

namespace
{

struct XmlEntity
{
    QChar character;
    const char* entity;
};

// The order matters for escaping: the ampersand goes last.
const XmlEntity kXmlEntities[] = {
    {QLatin1Char('"'), "&quot;"}, {QLatin1Char('\''), "&apos;"}, {QLatin1Char('<'), "&lt;"},
    {QLatin1Char('>'), "&gt;"},   {QLatin1Char('&'), "&amp;"},
};

// The entity of the table that text holds at position i, or null.
XmlEntity const* EntityAt(QString const& text, int i)
{
    // The first match is returned; no entity is a prefix of another, so the table order does not
    // change the result.
    for (XmlEntity const& e : kXmlEntities)
        if (text.midRef(i).startsWith(QLatin1String(e.entity)))
            return &e;
    return nullptr;
}

} // namespace

QString xml_escape(QString const& text)
{
    // An ampersand that already starts an entity is escaped first, so the unescaping gives it back
    // as written: without this "&lt;" and "<" would be stored alike.
    QString out;
    out.reserve(text.size());
    for (int i = 0; i < text.size(); ++i) {
        out.append(text[i]);
        // For example, text "&lt;" leaves this loop as "&amp;lt;", while a lone ampersand, as in
        // "a&b", is copied unchanged.
        if (text[i] == QLatin1Char('&') && EntityAt(text, i))
            out.append(QLatin1String("amp;"));
    }
    // Each replace works on the output of the ones before it. With the ampersand last, "<" ends as
    // "&amp;lt;" and text "&lt;" as "&amp;amp;lt;", while "a&b" becomes "a&amp;b".
    for (XmlEntity const& e : kXmlEntities)
        out.replace(e.character, QLatin1String(e.entity));
    return out;
}

QString xml_unescape(QString const& text)
{
    // One pass from left to right: what one entity gives is never read as part of another.
    QString out;
    out.reserve(text.size());
    for (int i = 0; i < text.size();) {
        // Only the five entities of the table are recognized; "&#39;" or a lone "&" is copied
        // unchanged.
        XmlEntity const* e = text[i] == QLatin1Char('&') ? EntityAt(text, i) : nullptr;
        if (e) {
            out.append(e->character);
            // For example, "&amp;lt;" gives "&" here, and the "lt;" that follows is then copied as
            // plain text, giving "&lt;".
            i += int(qstrlen(e->entity));
        } else {
            out.append(text[i]);
            ++i;
        }
    }
    return out;
}

QByteArray hex_dump(QByteArray const& bytes)
{
    static const char kDigits[] = "0123456789ABCDEF";
    QByteArray out;
    // Three characters per byte, plus room for the count in parentheses.
    out.reserve(bytes.size() * 3 + 16);
    for (char ch : bytes) {
        // The cast keeps bytes of 0x80 and above from indexing the digits with a negative value.
        unsigned char const b = static_cast<unsigned char>(ch);
        out.append(kDigits[b >> 4]);
        out.append(kDigits[b & 0x0F]);
        out.append(' ');
    }
    // The count is in bytes; an empty array gives just "(0)".
    out.append('(').append(QByteArray::number(bytes.size())).append(')');
    return out;
}

QString hex_dump(QString const& latin1Text)
{
    // toLatin1 turns characters outside Latin-1 into '?', so the dump shows 3F for them.
    return QString::fromLatin1(hex_dump(latin1Text.toLatin1()));
}

namespace
{

using EventNames = std::unordered_map<int, QByteArray>;

EventNames BuildEventNames()
{
    EventNames names;
    // Each name gets the "QEvent::" prefix. emplace keeps the first name if two entries share a
    // number.
    auto add = [&names](int type, const char* name) { names.emplace(type, QByteArray("QEvent::") + name); };
// The macro makes the enumerator both the key and its own spelling, so a name cannot drift from
// its number.
#define HALVANE_EVENT(name) add(QEvent::name, #name)
    // Types that Qt 5 no longer declares keep their former numbers.
    add(0, "None");
    add(130, "AccessibilityDescription");
    add(119, "AccessibilityHelp");
    add(86, "AccessibilityPrepare");
    HALVANE_EVENT(ActionAdded);
    HALVANE_EVENT(ActionChanged);
    HALVANE_EVENT(ActionRemoved);
    HALVANE_EVENT(ActivationChange);
    HALVANE_EVENT(ApplicationActivate);
    HALVANE_EVENT(ApplicationDeactivate);
    HALVANE_EVENT(ApplicationFontChange);
    HALVANE_EVENT(ApplicationLayoutDirectionChange);
    HALVANE_EVENT(ApplicationPaletteChange);
    HALVANE_EVENT(ApplicationWindowIconChange);
    HALVANE_EVENT(ChildAdded);
    add(70, "ChildInserted");
    HALVANE_EVENT(ChildPolished);
    HALVANE_EVENT(ChildRemoved);
    HALVANE_EVENT(Clipboard);
    HALVANE_EVENT(Close);
    HALVANE_EVENT(CloseSoftwareInputPanel);
    HALVANE_EVENT(ContentsRectChange);
    HALVANE_EVENT(ContextMenu);
    HALVANE_EVENT(CursorChange);
    HALVANE_EVENT(DeferredDelete);
    HALVANE_EVENT(DragEnter);
    HALVANE_EVENT(DragLeave);
    HALVANE_EVENT(DragMove);
    HALVANE_EVENT(Drop);
    HALVANE_EVENT(EnabledChange);
    HALVANE_EVENT(Enter);
    add(150, "EnterEditFocus");
    HALVANE_EVENT(EnterWhatsThisMode);
    HALVANE_EVENT(FileOpen);
    HALVANE_EVENT(FocusIn);
    HALVANE_EVENT(FocusOut);
    HALVANE_EVENT(FontChange);
    HALVANE_EVENT(GrabKeyboard);
    HALVANE_EVENT(GrabMouse);
    HALVANE_EVENT(GraphicsSceneContextMenu);
    HALVANE_EVENT(GraphicsSceneDragEnter);
    HALVANE_EVENT(GraphicsSceneDragLeave);
    HALVANE_EVENT(GraphicsSceneDragMove);
    HALVANE_EVENT(GraphicsSceneDrop);
    HALVANE_EVENT(GraphicsSceneHelp);
    HALVANE_EVENT(GraphicsSceneHoverEnter);
    HALVANE_EVENT(GraphicsSceneHoverLeave);
    HALVANE_EVENT(GraphicsSceneHoverMove);
    HALVANE_EVENT(GraphicsSceneMouseDoubleClick);
    HALVANE_EVENT(GraphicsSceneMouseMove);
    HALVANE_EVENT(GraphicsSceneMousePress);
    HALVANE_EVENT(GraphicsSceneMouseRelease);
    HALVANE_EVENT(GraphicsSceneMove);
    HALVANE_EVENT(GraphicsSceneResize);
    HALVANE_EVENT(GraphicsSceneWheel);
    HALVANE_EVENT(Hide);
    HALVANE_EVENT(HideToParent);
    HALVANE_EVENT(HoverEnter);
    HALVANE_EVENT(HoverLeave);
    HALVANE_EVENT(HoverMove);
    HALVANE_EVENT(IconDrag);
    HALVANE_EVENT(IconTextChange);
    HALVANE_EVENT(InputMethod);
    HALVANE_EVENT(KeyPress);
    HALVANE_EVENT(KeyRelease);
    HALVANE_EVENT(LanguageChange);
    HALVANE_EVENT(LayoutDirectionChange);
    HALVANE_EVENT(LayoutRequest);
    HALVANE_EVENT(Leave);
    add(151, "LeaveEditFocus");
    HALVANE_EVENT(LeaveWhatsThisMode);
    HALVANE_EVENT(LocaleChange);
    HALVANE_EVENT(NonClientAreaMouseButtonDblClick);
    HALVANE_EVENT(NonClientAreaMouseButtonPress);
    HALVANE_EVENT(NonClientAreaMouseButtonRelease);
    HALVANE_EVENT(NonClientAreaMouseMove);
    add(177, "MacSizeChange");
    add(153, "MenubarUpdated");
    HALVANE_EVENT(MetaCall);
    HALVANE_EVENT(ModifiedChange);
    HALVANE_EVENT(MouseButtonDblClick);
    HALVANE_EVENT(MouseButtonPress);
    HALVANE_EVENT(MouseButtonRelease);
    HALVANE_EVENT(MouseMove);
    HALVANE_EVENT(MouseTrackingChange);
    HALVANE_EVENT(Move);
    HALVANE_EVENT(Paint);
    HALVANE_EVENT(PaletteChange);
    HALVANE_EVENT(ParentAboutToChange);
    HALVANE_EVENT(ParentChange);
    HALVANE_EVENT(Polish);
    HALVANE_EVENT(PolishRequest);
    HALVANE_EVENT(QueryWhatsThis);
    HALVANE_EVENT(RequestSoftwareInputPanel);
    HALVANE_EVENT(Resize);
    HALVANE_EVENT(Shortcut);
    HALVANE_EVENT(ShortcutOverride);
    HALVANE_EVENT(Show);
    HALVANE_EVENT(ShowToParent);
    HALVANE_EVENT(SockAct);
    HALVANE_EVENT(StateMachineSignal);
    HALVANE_EVENT(StateMachineWrapped);
    HALVANE_EVENT(StatusTip);
    HALVANE_EVENT(StyleChange);
    HALVANE_EVENT(TabletMove);
    HALVANE_EVENT(TabletPress);
    HALVANE_EVENT(TabletRelease);
    add(94, "OkRequest");
    HALVANE_EVENT(TabletEnterProximity);
    HALVANE_EVENT(TabletLeaveProximity);
    HALVANE_EVENT(Timer);
    HALVANE_EVENT(ToolBarChange);
    HALVANE_EVENT(ToolTip);
    HALVANE_EVENT(ToolTipChange);
    HALVANE_EVENT(UngrabKeyboard);
    HALVANE_EVENT(UngrabMouse);
    HALVANE_EVENT(UpdateLater);
    HALVANE_EVENT(UpdateRequest);
    HALVANE_EVENT(WhatsThis);
    HALVANE_EVENT(WhatsThisClicked);
    HALVANE_EVENT(Wheel);
    HALVANE_EVENT(WinEventAct);
    HALVANE_EVENT(WindowActivate);
    HALVANE_EVENT(WindowBlocked);
    HALVANE_EVENT(WindowDeactivate);
    HALVANE_EVENT(WindowIconChange);
    HALVANE_EVENT(WindowStateChange);
    HALVANE_EVENT(WindowTitleChange);
    HALVANE_EVENT(WindowUnblocked);
    HALVANE_EVENT(ZOrderChange);
    HALVANE_EVENT(KeyboardLayoutChange);
    HALVANE_EVENT(DynamicPropertyChange);
    HALVANE_EVENT(TouchBegin);
    HALVANE_EVENT(TouchUpdate);
    HALVANE_EVENT(TouchEnd);
    HALVANE_EVENT(WinIdChange);
    HALVANE_EVENT(Gesture);
    HALVANE_EVENT(GestureOverride);
#undef HALVANE_EVENT
    return names;
}

} // namespace

QByteArray qevent_type_name(int type)
{
    // Built once, before any caller can see it.
    static const EventNames names = BuildEventNames();
    // An unknown type, negative numbers included, finds nothing and gives an empty array.
    auto const it = names.find(type);
    return it == names.end() ? QByteArray() : it->second;
}
