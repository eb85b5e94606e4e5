/*
 * Shows the detail level the polygon renderer will use and how many polygons the current layer's
 * editor path will be filled with at that level. The count is recomputed when the dialog opens and
 * on each detail change. It needs a painter set with SetPainter. Without one, or without an
 * editable current layer or a brush, the label keeps its last text.
 */
#include "common/qt/dialogs/dialog_polygon_filler.h"

#include "common/painter/core/painter_qt_interface.h"
#include "common/painter/layers/layer_editable.h"
#include "common/painter/layers/layer_manager.h"
#include "common/painter/strand/brush_velk.h"
#include "common/painter/strand/editor_path.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMutexLocker>
#include <QSpacerItem>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>

DialogPolygonFiller::DialogPolygonFiller(QWidget* parent)
    : QDialog(parent)
{
    setObjectName("DialogPolygonFiller");
    resize(242, 163);
    setWindowTitle(tr("HiRes Renderer"));
    auto* layout = new QVBoxLayout(this);
    layout->setObjectName("verticalLayout");
    auto* row = new QHBoxLayout;
    row->setObjectName("horizontalLayout");
    row->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    auto* label = new QLabel(tr("Detail:"), this);
    label->setObjectName("label");
    row->addWidget(label);
    mpSpinboxDetail = new QSpinBox(this);
    mpSpinboxDetail->setObjectName("spinboxDetail");
    row->addWidget(mpSpinboxDetail);
    row->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    layout->addLayout(row);
    mpLabelPolygonsCount = new QLabel(tr("Total polygons:"), this);
    mpLabelPolygonsCount->setObjectName("labelPolygonsCount");
    mpLabelPolygonsCount->setAlignment(Qt::AlignCenter);
    layout->addWidget(mpLabelPolygonsCount);
    auto* note = new QLabel(tr("HiRes renderer is a polygonal renderer. The result may look differently than Normal or "
                               "SuperSmooth Antialiasing."),
                            this);
    note->setObjectName("label_2");
    note->setAlignment(Qt::AlignCenter);
    note->setWordWrap(true);
    layout->addWidget(note);
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Horizontal, this);
    box->setObjectName("buttonBox");
    layout->addWidget(box);
    connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Hooks on_spinboxDetail_valueChanged to the spin box through its object name "spinboxDetail",
    // so that name must stay.
    QMetaObject::connectSlotsByName(this);
    // Raising the minimum from 0 to 1 emits a value change; with no painter set yet, the count
    // update returns at once.
    mpSpinboxDetail->setMinimum(1);
    mpSpinboxDetail->setMaximum(5);
}

int DialogPolygonFiller::GetDetail() const
{
    return mpSpinboxDetail->value();
}

int DialogPolygonFiller::exec()
{
    // Refreshes the count before showing, since the painter or its path may have changed since the
    // last run.
    UpdatePolygonsCount();
    return QDialog::exec();
}

void DialogPolygonFiller::on_spinboxDetail_valueChanged(int)
{
    UpdatePolygonsCount();
}

void DialogPolygonFiller::UpdatePolygonsCount()
{
    LayerManager* layers = mpPainter ? mpPainter->GetLayerManager() : nullptr;
    if (!layers)
        return;
    int segments = 0;
    {
        // The painter thread edits the layers and the path: read them under the manager's lock.
        QMutexLocker lock(layers->GetMutex().GetMutex());
        auto* layer = dynamic_cast<LayerEditable*>(layers->GetCurrentLayer());
        if (!layer)
            return;
        EditorPath const* path = layer->GetEditorPath();
        int const points = path ? int(path->mPoints.size()) : 0;
        // A path of fewer than two points has no segment to fill.
        segments = std::max(0, points - 2);
    }
    // The brush is read after the lock is released; only the segment count comes from the locked
    // section.
    BrushVelk* brush = mpPainter->GetBrushVelk();
    if (!brush)
        return;
    // For example, a 6-point path gives 4 segments; if the brush reports 10 polygons per segment
    // at this detail, the label shows 40.
    int const count = segments * brush->CountFillPolygons(mpSpinboxDetail->value(), false);
    mpLabelPolygonsCount->setText(tr("Number of polygons to render: %1").arg(count));
}
