/*
 * Answers the timeline's questions about the light fields by reaching, on each call, through the
 * painter to its field editor and that editor's current field set. No field pointer is kept
 * between calls, so once the painter or editor is gone each method returns an empty answer or does
 * nothing. Reading the field count takes the parameter table's lock, keyframe calls pass straight
 * to the editor, and both ends of the preview are queued to the painter thread. The selection
 * handler's registration lives in a shared pointer whose deleter removes it from the editor's
 * list, but only while that list still exists.
 */
#include "halvane/qt/timeline/timeline_fields_adapter.h"

#include "common/painter/core/painter_qt_interface.h"
#include "common/painter/layers/layer_manager.h"
#include "halvane/lightfield/editor/kestra_field_editor.h"
#include "halvane/lightfield/kestra_fields.h"
#include "halvane/lightfield/layer_kestra.h"

#include <QMutexLocker>
#include <QThread>

using Ids = KestraFieldsParameterIds;

TimelineFieldsAdapter::TimelineFieldsAdapter(PainterQtInterface* painter)
    : mpPainter(painter)
{}

TimelineFieldsAdapter::~TimelineFieldsAdapter() = default;

// mpPainter is a QPointer, so it reads null once the painter object is destroyed, and the editor
// is then null too.
KestraFieldEditor* TimelineFieldsAdapter::Editor() const
{
    return mpPainter ? mpPainter->GetKestraFieldEditor() : nullptr;
}

bool TimelineFieldsAdapter::HasFieldSet()
{
    KestraFieldEditor* editor = Editor();
    return editor && editor->GetKestraFields();
}

int TimelineFieldsAdapter::GetFieldCount()
{
    KestraFields* fields = HasFieldSet() ? Editor()->GetKestraFields() : nullptr;
    if (!fields || !fields->mpParameters)
        return 0;
    ParameterInt* count = fields->mpParameters->GetInt(Ids::COUNT);
    // Under the table's lock, which the painter thread's writers (an undo, a keyframe, Random)
    // take: the timeline paints while they may set the count again.
    QMutexLocker lock(count->GetTableMutex());
    // Clamped to kMaxFields so that callers looping over the fields never run past the fixed
    // array. A stored count above the maximum yields kMaxFields.
    return std::min(count->GetValue(), int(KestraFields::kMaxFields));
}

Parameter* TimelineFieldsAdapter::GetParameter(int field, Kind kind)
{
    KestraFields* fields = HasFieldSet() ? Editor()->GetKestraFields() : nullptr;
    // The bound is the array size, not the current count, so a field past the count but below
    // kMaxFields still resolves to a slot.
    if (!fields || field < 0 || field >= int(KestraFields::kMaxFields))
        return nullptr;
    // The timeline's index is a position in display order. mOrder maps it to the slot in mFields,
    // so field 0 is the first field in order, not necessarily slot 0.
    KestraField& f = fields->mFields[size_t(fields->mOrder[size_t(field)])];
    if (!f.mpParameters)
        return nullptr;
    // Kind is used directly as an index into this table, so its values must be 0 to 3 in this
    // order: position, mass, depth, length.
    static Ids::Enum const ids[] = {Ids::FIELD_POS, Ids::FIELD_MASS, Ids::FIELD_DIST_Z, Ids::FIELD_DIST_LENGTH};
    return f.mpParameters->Get(ids[kind]);
}

std::vector<int> TimelineFieldsAdapter::GetSelectedFields()
{
    KestraFieldEditor* editor = Editor();
    if (!editor)
        return {};
    auto const& selected = editor->GetSelectedFields();
    // Returns a copy, so the caller holds no reference into the editor's selection set.
    return std::vector<int>(selected.begin(), selected.end());
}

void TimelineFieldsAdapter::SetSelectionChangedHandler(std::function<void()> handler)
{
    // Resetting runs the old registration's deleter first, which removes the previous handler; an
    // adapter therefore has at most one handler registered.
    mSelectionRegistration.reset();
    KestraFieldEditor* editor = Editor();
    if (!editor || !handler)
        return;
    auto& list = editor->mSelectionCallbacks;
    // Registered for the calling thread. The selection set passed by the editor is dropped, since
    // the timeline's handler takes no arguments.
    auto weak = list.Add(QThread::currentThread(), [handler](std::unordered_set<int> const&) { handler(); });
    std::weak_ptr<void const> lifetime = list.GetLifetime();
    auto* listPtr = &list;
    // A null pointer with a custom deleter. The deleter still runs when the last owner goes, and
    // it removes the callback only if the list's lifetime token has not expired, so an adapter
    // that outlives the editor leaves the freed list alone.
    mSelectionRegistration = std::shared_ptr<void>(nullptr, [weak, lifetime, listPtr](void*) {
        if (!lifetime.expired())
            listPtr->Remove(weak);
    });
    // Called once right away, so the timeline matches the current selection without waiting for
    // the first change.
    handler();
}

void TimelineFieldsAdapter::StartKeyframesAction(std::shared_ptr<std::set<int>> const& frames)
{
    if (KestraFieldEditor* editor = Editor())
        editor->StartKeyframesAction(frames);
}

void TimelineFieldsAdapter::FinishKeyframesAction(std::shared_ptr<std::set<int>> const& frames)
{
    if (KestraFieldEditor* editor = Editor())
        editor->FinishKeyframesAction(frames);
}

void TimelineFieldsAdapter::SetKeyframes()
{
    if (KestraFieldEditor* editor = Editor())
        editor->SetKeyframes();
}

bool TimelineFieldsAdapter::RemoveKeyframes(int frame, bool dropCachedFrames)
{
    KestraFieldEditor* editor = Editor();
    return editor && editor->RemoveKeyframes(frame, dropCachedFrames);
}

// The preview's switches are the brush's and the float image's, which the painter thread reads
// while it renders: both ends of the preview run there, as they do after the editor's own drags.
void TimelineFieldsAdapter::BeginPreview()
{
    if (KestraFieldEditor* editor = Editor())
        mpPainter->ExecKeepState([editor] { editor->StartInteractiveRender(); }, "StartInteractiveRender");
}

void TimelineFieldsAdapter::EndPreview()
{
    if (KestraFieldEditor* editor = Editor())
        mpPainter->ExecKeepState([editor] { editor->FinishInteractiveRender(); }, "FinishInteractiveRender");
}

bool TimelineFieldsAdapter::HasLightFieldLayer()
{
    LayerManager* layers = mpPainter ? mpPainter->GetLayerManager() : nullptr;
    return layers && layers->GetLayerByType(LayerType::KESTRA);
}

void TimelineFieldsAdapter::ShowCachedFrame()
{
    LayerManager* layers = mpPainter ? mpPainter->GetLayerManager() : nullptr;
    // Clears the flag that the panels' restartLightField hook sets. The dynamic_cast yields null
    // if the KESTRA layer isn't a LayerKestra, and then nothing happens.
    if (auto* layer = layers ? dynamic_cast<LayerKestra*>(layers->GetLayerByType(LayerType::KESTRA)) : nullptr)
        layer->mRestart = false;
}

void TimelineFieldsAdapter::SetEditingEnabled(bool enabled)
{
    // Only sets the editor's flag; with no editor the call does nothing.
    if (KestraFieldEditor* editor = Editor())
        editor->mEditingEnabled = enabled;
}
