// The field editor's overlay: guideline ticks, motion paths, fields with their rings, handle lines
// and markers, alignment lines, the group's handles and the band or crop rectangle.
#include "halvane/lightfield/editor/kestra_field_editor.h"

#include "common/painter/animation/animation.h"
#include "common/painter/base/affine_transform_mapper.h"
#include "common/painter/base/dpi_factor.h"
#include "common/painter/base/parameter_int.h"
#include "common/painter/core/painter_qt_interface.h"
#include "common/painter/tools/bounding_box_editor.h"
#include "common/painter/view/canvas.h"
#include "common/painter/view/viewport.h"
#include "halvane/lightfield/kestra_fields.h"

#include <QLineF>
#include <QPainter>
#include <QPixmap>
#include <QRect>
#include <algorithm>
#include <cmath>
#include <cstring>

using Ids = KestraFieldsParameterIds;

namespace
{

// Routes every fixed pixel size in the overlay through the DPI factor, so pens, marker sizes, tick
// lengths and the pick disc follow the screen's scaling.
int dpi_scaled(int n)
{
    return DpiFactor::Scale(n);
}

// The width is in unscaled pixels and defaults to 1; rings pass 2, so on a display scaled by two
// they get a 4-pixel pen.
void set_pen(QPainter* painter, QColor const& colour, int width = 1)
{
    painter->setPen(QPen(colour, dpi_scaled(width)));
}

// Folds a value into a running stamp (FNV-1a over its bytes).
template <typename T>
void mix(uint64_t& stamp, T const& value)
{
    // Hashes the value's raw bytes. A pointer therefore mixes in its address, and -0.0f and 0.0f
    // give different stamps even though they compare equal.
    unsigned char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    for (unsigned char b : bytes) {
        stamp ^= b;
        stamp *= 1099511628211ull;
    }
}

} // namespace

// Picks one of three looks: index 0 when the field is unselected or editing is disabled, 1 when it
// is selected, and 2 when this shape is the part being grabbed. For example, with mSnapType MASS,
// a selected field's MASS handle gets 2 and its CENTER gets 1. Under BOUNDING_BOX, every selected
// centre counts as grabbed. Either out pointer may be null.
void KestraFieldEditor::GetFieldMarkerStyle(int position, int shape, QColor* colour, QPixmap** marker) const
{
    bool const selected = mSelectedFields.count(position) > 0;
    int index = 0;
    if (mEditingEnabled && selected) {
        bool const grabbed =
            shape == mSnapType || (shape == SnapType::CENTER && mSnapType == SnapType::BOUNDING_BOX);
        index = grabbed ? 2 : 1;
    }
    // Grey, blue and amber, indexed by the look chosen above.
    static QColor const colours[3] = {QColor(170, 170, 170), QColor(100, 160, 240), QColor(255, 200, 60)};
    if (colour)
        *colour = colours[index];
    if (marker) {
        // Pixmaps are looked up by shape, then by look. A missing entry leaves *marker null, and
        // DrawMarker then draws nothing.
        auto const s = mSnapPixmaps.find(shape);
        *marker = nullptr;
        if (s != mSnapPixmaps.end()) {
            auto const c = s->second.find(index);
            if (c != s->second.end())
                *marker = c->second;
        }
    }
}

// Draws the pixmap at a quarter of its pixel size, DPI-scaled and centred on (x, y). A 64×64
// pixmap becomes 16×16 before scaling; the division is integer, so a 30-pixel side becomes 7.
void KestraFieldEditor::DrawMarker(QPainter* painter, QPixmap const* marker, float x, float y)
{
    if (!marker || marker->isNull())
        return;
    float const w = float(dpi_scaled(marker->width() / 4));
    float const h = float(dpi_scaled(marker->height() / 4));
    painter->drawPixmap(QRectF(double(x - w / 2.0f), double(y - h / 2.0f), double(w), double(h)), *marker,
                        QRectF(marker->rect()));
}

uint64_t KestraFieldEditor::GetOverlayStamp() const
{
    // What Draw reads besides the fields' parameters (counted by every parameter change) and the
    // view (the viewport's revision): the editor's own state and the selected field's keys.
    uint64_t stamp = 14695981039346656037ull;
    // Mixing in the set's address makes switching to another set change the stamp even when all
    // other state matches.
    mix(stamp, mpKestraFields);
    mix(stamp, mEditMode.load());
    mix(stamp, int(mMode));
    mix(stamp, mLockOnGuides.load());
    mix(stamp, mEditingEnabled);
    mix(stamp, int(mSnapType));
    mix(stamp, mpBoundingBoxEditor);
    // The handles' positions are part of the stamp, so moving or turning the group repaints even
    // when the selection is unchanged.
    if (mpBoundingBoxEditor)
        for (Coord2d<float> const& h : mpBoundingBoxEditor->mHandles) {
            mix(stamp, h.x);
            mix(stamp, h.y);
        }
    // A presence flag goes in first, so having no rectangle and having an empty one at the origin
    // give different stamps.
    mix(stamp, mpSelectionRect != nullptr);
    if (mpSelectionRect)
        for (int v : {mpSelectionRect->left(), mpSelectionRect->top(), mpSelectionRect->width(),
                      mpSelectionRect->height()})
            mix(stamp, v);
    for (std::vector<Guideline> const* list : {&mGuidelinesX, &mGuidelinesY}) {
        // Each list's length goes in before its entries, so the same positions split differently
        // between the X and Y lists still give different stamps.
        mix(stamp, list->size());
        for (Guideline const& g : *list) {
            mix(stamp, g.mPosition);
            mix(stamp, g.mActive);
        }
    }
    // The selection in a fixed order: the set's own order depends on its history.
    std::vector<int> selected(mSelectedFields.begin(), mSelectedFields.end());
    std::sort(selected.begin(), selected.end());
    mix(stamp, selected.size());
    for (int p : selected)
        mix(stamp, p);
    // The motion path of the first selected field.
    if (!mSelectedFields.empty())
        if (KestraField* field = FieldAt(*mSelectedFields.begin())) {
            // Only the keys of FIELD_POS on the set's first-iterated selected field are covered;
            // keys of other selected fields do not change the stamp.
            Animation const* animation = Animation::Instance();
            auto const track = animation->mKeyframes.find(field->mpParameters->Get(Ids::FIELD_POS));
            if (track != animation->mKeyframes.end()) {
                mix(stamp, track->second.size());
                for (auto const& key : track->second) {
                    mix(stamp, key.first);
                    if (key.second)
                        for (float v : key.second->mValue)
                            mix(stamp, v);
                }
            }
        }
    return stamp;
}

void KestraFieldEditor::Draw(QPainter* painter)
{
    if (!mpKestraFields)
        return;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, false);
    // Guideline ticks show whenever guides are locked, even outside edit mode. Outside edit mode,
    // only the crop rectangle is drawn besides them.
    if (mLockOnGuides)
        DrawGuidelineTicks(painter);
    if (!mEditMode) {
        if (mMode == Mode::CROP)
            DrawSelectionRect(painter);
        painter->restore();
        return;
    }
    mCurveEditor.Draw(painter);
    int const count = mpKestraFields->mpParameters->GetInt(Ids::COUNT)->GetValue();
    // Unselected fields are painted first, then selected ones, so the selected fields lie on top.
    // The p < count test skips selections that point past the current count.
    for (int p = 0; p < count; ++p)
        if (!mSelectedFields.count(p))
            DrawField(painter, p);
    for (int p : mSelectedFields)
        if (p < count)
            DrawField(painter, p);
    if (mLockOnGuides) {
        AffineTransformMapper const m = Forward();
        QSize const view = mpViewport ? mpViewport->GetViewportSize() : QSize();
        QColor line("#bbbbbb");
        line.setAlpha(128);
        set_pen(painter, line);
        for (Guideline const& g : mGuidelinesX) {
            if (g.mActive) {
                // Maps only by scale and offset (m11, dx; m22, dy), which holds while the view has
                // no rotation or shear.
                float const x = g.mPosition * m.m11 + m.dx;
                painter->drawLine(QLineF(double(x), 0.0, double(x), view.height()));
                // Only the first active guideline of each axis is drawn across the whole viewport.
                break;
            }
        }
        for (Guideline const& g : mGuidelinesY) {
            if (g.mActive) {
                float const y = g.mPosition * m.m22 + m.dy;
                painter->drawLine(QLineF(0.0, double(y), view.width(), double(y)));
                break;
            }
        }
    }
    if (mEditingEnabled && mpBoundingBoxEditor) {
        QPen pen(QBrush(QColor("#c8c8c8")), dpi_scaled(1), Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin);
        painter->setPen(pen);
        mpBoundingBoxEditor->Draw(painter);
    }
    DrawSelectionRect(painter);
    painter->restore();
}

void KestraFieldEditor::DrawField(QPainter* painter, int position)
{
    KestraField* field = FieldAt(position);
    if (!field)
        return;
    Coord2d<float> const c = FieldOnScreen(position);
    // k converts field units to screen pixels. With mass 40, zoom 0.5 and sample factor 1, the
    // ring radius r is 20.
    float const k = Zoom() * SampleFactor();
    float const m = FieldValueIn(field, Ids::FIELD_MASS);
    float const dz = FieldValueIn(field, Ids::FIELD_DIST_Z);
    float const dl = FieldValueIn(field, Ids::FIELD_DIST_LENGTH);
    float const cx = c.x, cy = c.y;

    QColor colour;
    QPixmap* marker = nullptr;
    // Ring.
    GetFieldMarkerStyle(position, SnapType::CENTER, &colour, &marker);
    int const r = int(std::fabs(m * k));
    painter->setBrush(Qt::NoBrush);
    painter->setRenderHint(QPainter::Antialiasing, true);
    set_pen(painter, colour, 2);
    painter->drawEllipse(QRectF(double(cx - float(r)), double(cy - float(r)), 2.0 * r, 2.0 * r));
    painter->setRenderHint(QPainter::Antialiasing, false);
    DrawMarker(painter, marker, float(int(cx)), float(int(cy)));

    // The mass handle lies at the signed mass, where the hit test finds it.
    float const rm = r > 0 ? float(r) - 0.5f : 0.0f;
    // Shifts by r − 0.5 toward the sign of the mass. With m = −40 and k = 0.5, r is 20 and the
    // handle sits at cx − 19.5.
    float const mx = cx + (m < 0.0f ? -rm : rm);
    struct Handle
    {
        int shape;
        float x, y;
    } const parts[3] = {
        {SnapType::DIST_LENGTH, cx, cy + dl * k},
        {SnapType::DIST_Z, cx, cy - dz * k},
        {SnapType::MASS, mx, cy},
    };
    bool const single = mSnapType >= SnapType::DIST_LENGTH && mSnapType <= SnapType::MASS &&
                        mSelectedFields.count(position) > 0;
    auto line = [&](Handle const& part) {
        GetFieldMarkerStyle(position, part.shape, &colour, nullptr);
        set_pen(painter, colour);
        painter->drawLine(QLineF(double(cx), double(cy), double(part.x), double(part.y)));
    };
    for (Handle const& part : parts)
        line(part);
    // The grabbed handle's line, and later its marker, are drawn a second time after the rest, so
    // they are never covered by a neighbouring handle.
    Handle const* grabbed = nullptr;
    for (Handle const& part : parts)
        if (single && part.shape == mSnapType)
            grabbed = &part;
    if (grabbed)
        line(*grabbed);

    // Pick disc.
    GetFieldMarkerStyle(position, SnapType::CENTER, &colour, &marker);
    QColor disc = colour;
    disc.setAlpha(125);
    painter->setPen(Qt::NoPen);
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setBrush(disc);
    // The pick disc has a radius of 25 scaled pixels and is half transparent. It covers the centre
    // ends of the handle lines, which is why the centre marker is drawn again at 506.
    float const rc = float(dpi_scaled(25));
    painter->drawEllipse(QRectF(double(cx - rc), double(cy - rc), double(2.0f * rc), double(2.0f * rc)));
    painter->setBrush(Qt::NoBrush);
    painter->setRenderHint(QPainter::Antialiasing, false);

    // Marker positions are truncated to whole pixels so the pixmaps are not resampled across pixel
    // boundaries.
    DrawMarker(painter, marker, float(int(cx)), float(int(cy)));
    for (Handle const& part : parts) {
        GetFieldMarkerStyle(position, part.shape, nullptr, &marker);
        DrawMarker(painter, marker, float(int(part.x)), float(int(part.y)));
    }
    if (grabbed) {
        GetFieldMarkerStyle(position, grabbed->shape, nullptr, &marker);
        DrawMarker(painter, marker, float(int(grabbed->x)), float(int(grabbed->y)));
    }

    if (mLockOnGuides) {
        QSize const view = mpViewport ? mpViewport->GetViewportSize() : QSize();
        set_pen(painter, QColor("#aaaaaa"));
        // Edge flags 0 and 1 draw a vertical and a horizontal alignment line through the centre,
        // across the whole viewport.
        if (field->mEditorFlags[0])
            painter->drawLine(QLineF(double(cx), 0.0, double(cx), view.height()));
        if (field->mEditorFlags[1])
            painter->drawLine(QLineF(0.0, double(cy), view.width(), double(cy)));
    }
}

void KestraFieldEditor::DrawGuidelineTicks(QPainter* painter)
{
    painter->save();
    set_pen(painter, QColor("#aaaaaa"));
    float const z = Zoom();
    // The gap and length are DPI-scaled and then multiplied by zoom, so the ticks grow and shrink
    // with the view.
    float const gap = float(dpi_scaled(5)) * z;
    float const length = float(dpi_scaled(20)) * z;
    AffineTransformMapper const m = Forward();
    Canvas* canvas = mpPainter ? mpPainter->GetCanvas() : nullptr;
    float const s = SampleFactor();
    // The artwork's extent is the canvas size in sample units. Without a canvas it is 0, and the
    // bottom and right ticks fall on the top and left edges.
    float const W = canvas ? float(canvas->GetWidth()) * s : 0.0f;
    float const H = canvas ? float(canvas->GetHeight()) * s : 0.0f;
    // The first and last entries of each list get no tick, so a list of fewer than three draws
    // none. Ticks sit just outside the artwork: above and below for X, left and right for Y.
    for (size_t i = 1; i + 1 < mGuidelinesX.size(); ++i) {
        float const p = mGuidelinesX[i].mPosition;
        Coord2d<float> const top = m.Map(p, 0.0f);
        Coord2d<float> const bottom = m.Map(p, H);
        painter->drawLine(QLineF(double(top.x), double(top.y - gap), double(top.x), double(top.y - gap - length)));
        painter->drawLine(
            QLineF(double(bottom.x), double(bottom.y + gap), double(bottom.x), double(bottom.y + gap + length)));
    }
    for (size_t i = 1; i + 1 < mGuidelinesY.size(); ++i) {
        float const p = mGuidelinesY[i].mPosition;
        Coord2d<float> const left = m.Map(0.0f, p);
        Coord2d<float> const right = m.Map(W, p);
        painter->drawLine(QLineF(double(left.x - gap), double(left.y), double(left.x - gap - length), double(left.y)));
        painter->drawLine(
            QLineF(double(right.x + gap), double(right.y), double(right.x + gap + length), double(right.y)));
    }
    painter->restore();
}

void KestraFieldEditor::DrawSelectionRect(QPainter* painter)
{
    if (!mpSelectionRect)
        return;
    QColor colour("#c8c8c8");
    colour.setAlpha(125);
    QPen pen(colour, dpi_scaled(1));
    // A dashed line marks the crop rectangle and a solid line the selection band.
    pen.setStyle(mMode == Mode::CROP ? Qt::DashLine : Qt::SolidLine);
    painter->setPen(pen);
    painter->setBrush(Qt::NoBrush);
    // Normalising keeps a rectangle that was dragged up or left, and so has a negative width or
    // height, drawn the right way round.
    QRect const r = mpSelectionRect->normalized();
    painter->drawRects(&r, 1);
}
