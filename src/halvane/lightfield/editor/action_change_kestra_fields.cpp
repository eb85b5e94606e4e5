/*
 * Records and restores field-editor edits of a light-field layer. SaveStateBefore fills the before
 * side and clears the after side's fields. SaveStateAfter fills the after side but keeps the layer
 * id found first. Undo and Redo copy a side's fields into the layer with the recorded id, in the
 * calling thread, and then post a GUI-thread call. That call writes the count and, when the editor
 * still edits that layer's set, restores its selection, snap type and handles. Any absorbed
 * keyframe action is undone or redone after that.
 */
#include "halvane/lightfield/editor/action_change_kestra_fields.h"

#include "common/painter/actions/action_add_keyframes.h"
#include "common/painter/base/functor_call.h"
#include "common/painter/base/parameter_int.h"
#include "common/painter/base/parameter_table_write.h"
#include "common/painter/core/painter_qt_interface.h"
#include "common/painter/layers/layer_manager.h"
#include "common/painter/tools/bounding_box_editor.h"
#include "halvane/lightfield/kestra_fields.h"
#include "halvane/lightfield/layer_kestra.h"

#include <QPointer>

// The search is a linear scan that matches by pointer identity. It returns null when the painter
// or fields is null, or when no light-field layer holds that set.
LayerKestra* find_kestra_layer(PainterQtInterface* painter, KestraFields const* fields)
{
    LayerManager* layers = painter && fields ? painter->GetLayerManager() : nullptr;
    if (!layers)
        return nullptr;
    int const count = layers->GetLayerCount();
    for (int p = 0; p < count; ++p) {
        auto* layer = dynamic_cast<LayerKestra*>(layers->GetLayerAt(p));
        if (layer && layer->GetKestraFields() == fields)
            return layer;
    }
    return nullptr;
}

namespace
{

LayerKestra* kestra_layer_by_id(PainterQtInterface* painter, int id)
{
    // A negative id, such as the -1 left when no layer was found, yields null.
    LayerManager* layers = painter && id >= 0 ? painter->GetLayerManager() : nullptr;
    return layers ? dynamic_cast<LayerKestra*>(layers->GetLayerById(id)) : nullptr;
}

} // namespace

ActionChangeKestraFields::ActionChangeKestraFields(PainterQtInterface* painter)
    : Action(ActionType::ACTION_CHANGE_KESTRA_FIELDS)
    , mpPainter(painter)
{}

ActionChangeKestraFields::~ActionChangeKestraFields() = default;

void ActionChangeKestraFields::SaveState(Side& side)
{
    KestraFieldEditor* editor = mpPainter ? mpPainter->GetKestraFieldEditor() : nullptr;
    KestraFields* fields = editor ? editor->GetKestraFields() : nullptr;
    // Without an editor or a field set, the side keeps whatever it held before.
    if (!fields)
        return;
    // mLayerId changes only when the layer is found; otherwise the earlier id stays.
    if (LayerKestra* layer = find_kestra_layer(mpPainter, fields))
        mLayerId = layer->GetId();
    side.fields = std::make_unique<KestraFields>(*fields);
    side.count = fields->mpParameters->GetInt(KestraFieldsParameterIds::COUNT)->GetValue();
    side.selection.assign(editor->GetSelectedFields().begin(), editor->GetSelectedFields().end());
    side.snapType = editor->GetSnapType();
    BoundingBoxEditor* box = editor->GetBoundingBoxEditor();
    // The copy is shared rather than unique so that the posted refresh can keep it alive after
    // this action is gone.
    side.box = box ? std::make_shared<BoundingBoxEditor const>(*box) : nullptr;
}

void ActionChangeKestraFields::SaveStateBefore()
{
    SaveState(mBefore);
    // With no after fields, HasEffect stays false until SaveStateAfter records a set.
    mAfter.fields.reset();
    mAfter.selection.clear();
    mAfter.snapType = KestraFieldEditor_SnapType::NONE;
    mAfter.box.reset();
}

void ActionChangeKestraFields::SaveStateAfter()
{
    int const layerId = mLayerId;
    SaveState(mAfter);
    // Both sides belong to the layer the edit began on.
    if (layerId >= 0)
        mLayerId = layerId;
}

void ActionChangeKestraFields::ResetKestraFields(Side const& side)
{
    // The recorded layer, not whichever set the editor holds now: another light-field layer may
    // have become current since.
    LayerKestra* layer = kestra_layer_by_id(mpPainter, mLayerId);
    if (!layer || !side.fields)
        return;
    // The fields are written at once; only the editor's state waits for the GUI thread.
    layer->GetKestraFields()->CopyFieldsFrom(*side.fields);

    // The refresh may run after the stack has deleted this action: it carries its own copies. It
    // may also run after the window and its painter went: the painter is held weakly.
    QPointer<PainterQtInterface> painter(mpPainter);
    int const layerId = mLayerId;
    std::optional<int> const count = side.count;
    std::vector<int> const selection = side.selection;
    KestraFieldEditor_SnapType::Enum const snapType = side.snapType;
    std::shared_ptr<BoundingBoxEditor const> const box = side.box;
    exec_in_gui_thread(
        [painter, layerId, count, selection, snapType, box] {
            if (!painter)
                return;
            KestraFieldEditor* editor = painter->GetKestraFieldEditor();
            LayerKestra* target = kestra_layer_by_id(painter, layerId);
            if (!editor || !target)
                return;
            KestraFields* fields = target->GetKestraFields();
            editor->SetEditMode(true);
            if (count) {
                ParameterInt* const countParameter =
                    fields->mpParameters->GetInt(KestraFieldsParameterIds::COUNT);
                write_under_table_lock(countParameter,
                                       [countParameter, &count] { countParameter->SetValue(*count); });
            }
            // The editor's selection and handles belong to the set it edits.
            if (editor->GetKestraFields() != fields)
                return;
            editor->SetSelectedFields(std::unordered_set<int>(selection.begin(), selection.end()));
            editor->SetSnapType(snapType);
            editor->SetBoundingBoxEditorCopy(box.get());
            editor->UpdateEditorMode();
        },
        "");
}

void ActionChangeKestraFields::Undo()
{
    ResetKestraFields(mBefore);
    if (mpKeyframesAction)
        mpKeyframesAction->Undo();
}

void ActionChangeKestraFields::Redo()
{
    ResetKestraFields(mAfter);
    if (mpKeyframesAction)
        mpKeyframesAction->Redo();
}

bool ActionChangeKestraFields::HasEffect() const
{
    // An edit where either side recorded nothing counts as no change.
    if (!mBefore.fields || !mAfter.fields || !mBefore.count || !mAfter.count)
        return false;
    if (!mBefore.fields->FieldsEqual(*mAfter.fields))
        return true;
    if (*mBefore.count != *mAfter.count)
        return true;
    // Selections are compared element by element in the recorded order. The handle editor copies
    // are not compared.
    if (mBefore.selection != mAfter.selection)
        return true;
    return mBefore.snapType != mAfter.snapType;
}

bool ActionChangeKestraFields::CanMerge(Action const* other)
{
    // Only one keyframe action is absorbed, and no other kind of action merges.
    if (mpKeyframesAction || !other)
        return false;
    auto const* keys = dynamic_cast<ActionAddKeyframes const*>(other);
    return keys && keys->HasEffect();
}

void ActionChangeKestraFields::Merge(Action* other)
{
    if (auto const* keys = dynamic_cast<ActionAddKeyframes const*>(other))
        mpKeyframesAction = std::make_unique<ActionAddKeyframes>(*keys);
}
