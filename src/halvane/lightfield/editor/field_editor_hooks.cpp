/*
 * Builds the light-field editor for a painter core, hands it to the painter and keeps it pointed
 * at the light-field layer the layer manager reports as current. The constructor subscribes to
 * current-layer changes through a weak pointer to a shared cell that holds this hook. The
 * destructor first empties that cell, so a late notification does nothing, and then takes the
 * editor back from the painter. RunCommand maps Edit-menu ids onto editor calls and reports
 * whether each did anything.
 */
#include "halvane/lightfield/editor/field_editor_hooks.h"

#include "common/painter/core/painter.h"
#include "common/painter/layers/layer_manager.h"
#include "halvane/lightfield/editor/kestra_field_editor.h"
#include "halvane/lightfield/editor/kestra_field_editor_link_adapter.h"
#include "halvane/lightfield/layer_kestra.h"

#include <QThread>

// Members are initialised in declaration order, so mpLink receives an editor that is already
// built; they are destroyed in reverse, so the link goes before the editor.
FieldEditorHook::FieldEditorHook(Painter* painter)
    : mpPainter(painter)
    , mpEditor(std::make_unique<KestraFieldEditor>(painter))
    , mpAlive(std::make_shared<FieldEditorHook*>(this))
    , mpLink(std::make_unique<KestraFieldEditorLinkAdapter>(mpEditor.get()))
{
    painter->SetKestraFieldEditor(mpEditor.get());
    // The callback captures only this weak pointer, so it never keeps the hook alive and never
    // reaches it once the cell is gone.
    std::weak_ptr<FieldEditorHook*> alive = mpAlive;
    if (LayerManager* layers = painter->GetLayerManager())
        layers->AddCurrentLayerChangedCallback(
            QThread::currentThread(),
            [alive](int layerId) {
                // There are two guards: lock fails once mpAlive is destroyed, and *hook is null
                // once the destructor has cleared the cell.
                if (auto hook = alive.lock())
                    if (*hook)
                        (*hook)->FollowCurrentLayer(layerId);
            },
            true);
    mpEditor->UpdateGuidelines();
}

FieldEditorHook::~FieldEditorHook()
{
    *mpAlive = nullptr;
    // The painter is reset only while it still holds this editor, so another editor installed in
    // the meantime is left in place.
    if (mpPainter->GetKestraFieldEditor() == mpEditor.get())
        mpPainter->SetKestraFieldEditor(nullptr);
}

void FieldEditorHook::FollowCurrentLayer(int layerId)
{
    LayerManager* layers = mpPainter->GetLayerManager();
    // dynamic_cast gives null for a layer that is not a light-field layer, and that case is
    // treated like a missing layer.
    auto* layer = layers ? dynamic_cast<LayerKestra*>(layers->GetLayerById(layerId)) : nullptr;
    // Another kind of layer leaves the editor on the set it had.
    if (!layer || layer->GetKestraFields() == mpEditor->GetKestraFields())
        return;
    mpEditor->SetKestraFields(layer->GetKestraFields());
    mpEditor->ClearSelection();
}

void FieldEditorHook::FollowCurrentLayer()
{
    LayerManager* layers = mpPainter->GetLayerManager();
    if (!layers)
        return;
    Layer* layer = layers->GetLayerById(layers->GetCurrentLayerId());
    if (!dynamic_cast<LayerKestra*>(layer))
        layer = layers->GetLayerByType(LayerType::KESTRA);
    if (layer)
        FollowCurrentLayer(layer->GetId());
}

bool FieldEditorHook::RunCommand(QString const& id, Mouse const& mouse)
{
    KestraFieldEditor* editor = mpEditor.get();
    // PasteFields returns 1 on success and 0 otherwise, so only a real duplicate counts as done.
    if (id == QLatin1String("menuEdit_duplicate_fields"))
        return editor->DuplicateFields(mouse) == 1;
    if (id == QLatin1String("menuEdit_copy_field_properties"))
        return editor->Copy();
    if (id == QLatin1String("menuEdit_paste_field_properties"))
        return editor->CopyFieldParameters();
    if (id == QLatin1String("menuEdit_select_all_fields"))
        return editor->SelectAllFields(&mouse);
    if (id == QLatin1String("menuEdit_remove_fields")) {
        // With a set present this reports true even when DeleteFields finds nothing to remove.
        if (!editor->GetKestraFields())
            return false;
        editor->DeleteFields();
        return true;
    }
    if (id == QLatin1String("menuEdit_lock_on_guides")) {
        // This toggle always counts as handled.
        editor->mLockOnGuides = !editor->mLockOnGuides.load();
        return true;
    }
    return false;
}
