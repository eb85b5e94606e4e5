/*
 * Builds a Leap::Frame from a decoded service message and maps tracked points to screen positions.
 * FromVariant reads the interaction box, then the hands, then the pointables. This order lets each
 * pointable be counted against a hand already indexed by id, and the foremost pointable is found
 * in the same pass. NormalizePoint turns a point into box coordinates, and CursorPosition turns
 * those into a clamped pixel inside a screen rectangle. Every number from the message passes
 * through to_float or read_id.
 */
#include "common/qt/input/leap_frame.h"

#include "common/painter/base/float_to_int.h"

#include <QHash>
#include <QVariantList>
#include <QVariantMap>
#include <cmath>
#include <limits>

namespace
{
// Numbers come from outside: a double beyond the float range becomes an infinity instead of an
// undefined conversion.
float to_float(double d)
{
    // NaN fails both comparisons and comes out as a float NaN.
    float const max = std::numeric_limits<float>::max();
    if (d > double(max))
        return std::numeric_limits<float>::infinity();
    if (d < -double(max))
        return -std::numeric_limits<float>::infinity();
    return float(d);
}

float read_float(QVariant const& value)
{
    return to_float(value.toDouble());
}

int read_id(QVariant const& value)
{
    return truncate_to_int(value.toDouble());
}
} // namespace

namespace Leap
{
void Frame::Clear()
{
    // A size of 1 on each axis keeps NormalizePoint finite on a cleared frame.
    interactionBox.center = Vector();
    interactionBox.size = Vector{1.0f, 1.0f, 1.0f};
    pointables.clear();
    minZPointable = -1;
    hands.clear();
    twoPointables = 0;
}

Frame Frame::FromVariant(QVariant const& message)
{
    Frame frame;
    // Clear sets the box size to (1, 1, 1), but the reads below replace it, so a message without a
    // box ends with size (0, 0, 0).
    frame.Clear();
    // A message that is not an object gives an empty map, and every read below then finds nothing.
    QVariantMap const map = message.toMap();

    QVariantMap const box = map.value(QStringLiteral("interactionBox")).toMap();
    frame.interactionBox.center = VectorFromVariant(box.value(QStringLiteral("center")));
    frame.interactionBox.size = VectorFromVariant(box.value(QStringLiteral("size")));

    // Hand id to index; a later hand with the same id takes the entry.
    QHash<int, int> handIndex;
    QVariantList const hands = map.value(QStringLiteral("hands")).toList();
    frame.hands.reserve(size_t(hands.size()));
    for (QVariant const& item : hands) {
        QVariantMap const h = item.toMap();
        Hand hand;
        hand.direction = VectorFromVariant(h.value(QStringLiteral("direction")));
        hand.palmNormal = VectorFromVariant(h.value(QStringLiteral("palmNormal")));
        hand.palmPosition = VectorFromVariant(h.value(QStringLiteral("palmPosition")));
        hand.stabilizedPalmPosition = VectorFromVariant(h.value(QStringLiteral("stabilizedPalmPosition")));
        hand.palmVelocity = VectorFromVariant(h.value(QStringLiteral("palmVelocity")));
        hand.sphereCenter = VectorFromVariant(h.value(QStringLiteral("sphereCenter")));
        hand.sphereRadius = read_float(h.value(QStringLiteral("sphereRadius")));
        hand.id = read_id(h.value(QStringLiteral("id")));
        // This is the index the hand will have once it is pushed below.
        handIndex.insert(hand.id, int(frame.hands.size()));
        frame.hands.push_back(hand);
    }

    QVariantList const pointables = map.value(QStringLiteral("pointables")).toList();
    frame.pointables.reserve(size_t(pointables.size()));
    // The loop is indexed because i is the position the pointable will have after push_back, and
    // minZPointable records it.
    for (int i = 0; i < pointables.size(); ++i) {
        QVariantMap const p = pointables.at(i).toMap();
        Pointable pointable;
        pointable.stabilizedTipPosition = VectorFromVariant(p.value(QStringLiteral("stabilizedTipPosition")));
        pointable.tipPosition = VectorFromVariant(p.value(QStringLiteral("tipPosition")));
        pointable.tipVelocity = VectorFromVariant(p.value(QStringLiteral("tipVelocity")));
        pointable.direction = VectorFromVariant(p.value(QStringLiteral("direction")));
        pointable.length = read_float(p.value(QStringLiteral("length")));
        pointable.id = read_id(p.value(QStringLiteral("id")));
        pointable.handId = read_id(p.value(QStringLiteral("handId")));
        // The strict greater-than keeps the earlier pointable when z values are equal. Example:
        // stabilized tip z values 30, -10, -10 give index 1.
        if (frame.minZPointable == -1
            || frame.pointables[size_t(frame.minZPointable)].stabilizedTipPosition.z
                   > pointable.stabilizedTipPosition.z)
            frame.minZPointable = i;
        frame.pointables.push_back(pointable);
        // A pointable of a hand the frame does not list counts for no hand.
        if (pointable.handId >= 0 && !frame.hands.empty()) {
            auto const it = handIndex.constFind(pointable.handId);
            if (it != handIndex.constEnd())
                ++frame.hands[size_t(it.value())].pointableCount;
        }
    }
    frame.twoPointables = frame.pointables.size() == 2 ? 1 : 0;
    return frame;
}

Vector VectorFromVariant(QVariant const& value)
{
    Vector v;
    // An invalid variant, which is what a missing key reads as, gives the zero vector.
    if (value.isNull())
        return v;
    QVariantList const list = value.toList();
    float* const fields[3] = {&v.x, &v.y, &v.z};
    // Elements beyond the third are ignored. A value that is not a list converts to an empty list
    // and leaves all zeros.
    for (int i = 0; i < 3 && i < list.size(); ++i)
        *fields[i] = read_float(list.at(i));
    return v;
}

Vector NormalizePoint(InteractionBox const& box, Vector const& point)
{
    Vector const& c = box.center;
    Vector const& s = box.size;
    Vector n;
    // Example: with center (0, 200, 0) and size (200, 200, 200), x = 50 gives (50 + 100) / 200 =
    // 0.75. Likewise y = 250 gives (300 - 250) / 200 = 0.25, because y is measured down from the
    // top face.
    n.x = (point.x - (c.x - s.x / 2.0f)) / s.x;
    n.y = (c.y + s.y / 2.0f - point.y) / s.y;
    // z grows like x, measured from the box's lowest-z face.
    n.z = (point.z - (c.z - s.z / 2.0f)) / s.z;
    return n;
}

bool CursorPosition(QRect const& screen, Vector const& normalized, QPoint* position)
{
    // An empty rectangle has no pixel to clamp to.
    if (screen.isEmpty())
        return false;
    float const width = float(screen.width());
    float const height = float(screen.height());
    float x = width * normalized.x;
    float y = height * normalized.y;
    // This check comes before clamping because NaN would slip through the clamping comparisons
    // unchanged.
    if (!std::isfinite(x) || !std::isfinite(y))
        return false;
    // Clamps to 0..size-1 in pixels. On a screen 1920 wide, 0.75 gives 1440, and 1.2 gives 2304,
    // which is clamped to 1919. int() then truncates the result.
    x = x < 0.0f ? 0.0f : (x > width - 1.0f ? width - 1.0f : x);
    y = y < 0.0f ? 0.0f : (y > height - 1.0f ? height - 1.0f : y);
    *position = QPoint(screen.left() + int(x), screen.top() + int(y));
    return true;
}
} // namespace Leap
