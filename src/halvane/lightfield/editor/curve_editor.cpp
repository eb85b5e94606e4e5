/*
 * Draws, over the viewport, the motion path of one selected field's position keyframes. The path
 * is a chain of cubic segments from key to key, shaped by the earlier key's out tangent and the
 * later key's in tangent. A marker image sits at each key that moves the field. Canvas points are
 * the key values times the editor's sample factor, mapped through the viewport. The pen width and
 * marker size follow the effective DPI.
 */
#include "halvane/lightfield/editor/curve_editor.h"

#include "common/painter/animation/animation.h"
#include "common/painter/base/affine_transform_mapper.h"
#include "common/painter/base/dpi_factor.h"
#include "common/painter/core/painter_qt_interface.h"
#include "common/painter/view/canvas.h"
#include "common/painter/view/viewport.h"
#include "halvane/lightfield/editor/kestra_field_editor.h"
#include "halvane/lightfield/kestra_fields.h"

#include <QPainter>
#include <QPainterPath>
#include <cmath>

CurveEditor::CurveEditor(PainterQtInterface* painter)
    : mpPainter(painter)
    , mpViewport(painter ? painter->GetViewport() : nullptr)
    , mNoKeyMarker(":/cursors/hires/snap_nokey.png")
{}

CurveEditor::~CurveEditor() = default;

void CurveEditor::Draw(QPainter* painter)
{
    KestraFieldEditor* editor = mpPainter ? mpPainter->GetKestraFieldEditor() : nullptr;
    if (!editor || !editor->GetKestraFields())
        return;
    std::unordered_set<int> const selection = editor->GetSelectedFields();
    if (selection.empty())
        return;
    // The field shown is the first one in the unordered set's iteration order.
    KestraField* field = editor->FieldAt(*selection.begin());
    if (!field)
        return;
    Parameter* position = field->mpParameters->Get(KestraFieldsParameterIds::FIELD_POS);
    KeyframeTrack const& track = Animation::Instance()->Track(position);
    if (track.size() < 2)
        return;
    int const dpi = DpiFactor::GetEffectiveDpi();
    QPen pen = painter->pen();
    // The pen gets one pixel per 96 dpi, with a minimum of 1; 192 dpi gives 2.
    pen.setWidth(std::max(1, int(std::lround(double(dpi) / 96.0))));
    painter->setPen(pen);
    painter->setBrush(Qt::NoBrush);
    float const s = editor->SampleFactor();
    AffineTransformMapper const m = mpViewport ? mpViewport->GetCanvasToViewport() : AffineTransformMapper();
    auto screen = [&](std::vector<float> const& v) {
        // Missing value components read as 0.
        float const x = v.size() > 0 ? v[0] : 0.0f, y = v.size() > 1 ? v[1] : 0.0f;
        Coord2d<float> const p = m.Map(x * s, y * s);
        return QPointF(double(p.x), double(p.y));
    };
    float const q = float(dpi) / 96.0f;
    float const w4 = float(mNoKeyMarker.width() / 4), h4 = float(mNoKeyMarker.height() / 4);
    // The marker is drawn at a quarter of its image size, scaled by dpi / 96: a 64-pixel image at
    // 144 dpi gives 24.
    int W = int(std::lround(double(q * w4))), H = int(std::lround(double(q * h4)));
    // A non-zero quarter size never rounds down to an invisible marker.
    if (w4 != 0.0f)
        W = std::max(W, 1);
    if (h4 != 0.0f)
        H = std::max(H, 1);
    auto marker = [&](QPointF const& p) {
        if (!mNoKeyMarker.isNull())
            painter->drawPixmap(QRectF(p.x() - W / 2.0, p.y() - H / 2.0, W, H), mNoKeyMarker,
                                QRectF(mNoKeyMarker.rect()));
    };
    auto it = track.begin();
    QPointF const first = screen(it->second->mValue);
    marker(first);
    QPainterPath path(first);
    auto previous = it;
    for (++it; it != track.end(); ++it) {
        Keyframe const& kp = *previous->second;
        Keyframe const& k = *it->second;
        previous = it;
        // A key at the previous key's value adds no segment and no marker; the next segment then
        // starts from the later of the two keys.
        if (kp.mValue == k.mValue)
            continue;
        QPointF const p = screen(k.mValue);
        marker(p);
        path.cubicTo(screen(kp.mOut), screen(k.mIn), p);
    }
    painter->drawPath(path);
}
