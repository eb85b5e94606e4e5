#pragma once

#include "halvane/lightfield/editor/kestra_field_editor.h"
#include "halvane/lightfield/kestra_field_editor_link.h"

#include <memory>

// The field editor as the panels and the field-parameter undo steps see it. Made in the GUI thread
// beside the editor, it installs itself as the program's link and forwards the editor's selection
// and edit-mode changes to the link's callback lists; it must go before the editor does, and then
// uninstalls itself.
class KestraFieldEditorLinkAdapter : public KestraFieldEditorLink
{
public:
    explicit KestraFieldEditorLinkAdapter(KestraFieldEditor* editor);
    ~KestraFieldEditorLinkAdapter() override;
    KestraFieldEditorLinkAdapter(KestraFieldEditorLinkAdapter const&) = delete;
    KestraFieldEditorLinkAdapter& operator=(KestraFieldEditorLinkAdapter const&) = delete;

    KestraFieldEditorState SaveState() override;
    void RestoreState(KestraFieldEditorState const& state) override;
    void PositionsChangedByPanel(bool recomputeFrame) override;
    bool KeyframeFieldsIfAuto() override;
    bool TakeFieldsMoved() override;
    bool GetEditMode() override;
    void SetEditMode(bool on) override;
    void AddField() override;
    void DeleteFields() override;
    bool RandomizeFields(int width, int height) override;

private:
    KestraFieldEditor* mpEditor;
    // Cleared on destruction, so a forwarded change still on its way finds no adapter.
    std::shared_ptr<KestraFieldEditorLinkAdapter*> mpAlive;
    decltype(KestraFieldEditor::mSelectionCallbacks)::CallbackWeak mSelectionForward;
    decltype(KestraFieldEditor::mEditModeCallbacks)::CallbackWeak mEditModeForward;
};
