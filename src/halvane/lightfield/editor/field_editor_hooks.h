#pragma once

#include <QString>
#include <memory>

class KestraFieldEditor;
class KestraFieldEditorLinkAdapter;
class Mouse;
class Painter;

// What the canvas widget and the main window need of the field editor, for the program's start-up
// to hand to them: the editor made for a set-up painter core, following the current light-field
// layer, and the Edit commands that reach it.
class FieldEditorHook
{
public:
    // In the GUI thread, once the painter core is initialised: makes the editor, hands it to the
    // painter and lets it follow the current light-field layer.
    explicit FieldEditorHook(Painter* painter);
    // Takes the editor back from the painter.
    ~FieldEditorHook();
    FieldEditorHook(FieldEditorHook const&) = delete;
    FieldEditorHook& operator=(FieldEditorHook const&) = delete;

    KestraFieldEditor* GetEditor() const { return mpEditor.get(); }

    // The Edit menu's field commands by command id ("menuEdit_duplicate_fields",
    // "menuEdit_copy_field_properties", "menuEdit_paste_field_properties", "menuEdit_select_all_fields",
    // "menuEdit_remove_fields", "menuEdit_lock_on_guides"), with the painter's pointer state.
    // False for an unknown id or a command that did nothing.
    bool RunCommand(QString const& id, Mouse const& mouse);

    // The current layer's set, or the first light-field layer's when the current one has none
    // (GUI thread; after the layers were replaced).
    void FollowCurrentLayer();

private:
    void FollowCurrentLayer(int layerId);

    Painter* mpPainter = nullptr;
    std::unique_ptr<KestraFieldEditor> mpEditor;
    // Cleared on destruction, so a notification still on its way finds no editor.
    std::shared_ptr<FieldEditorHook*> mpAlive;
    // The panels' way to the editor; installed while the editor lives, gone before it.
    std::unique_ptr<KestraFieldEditorLinkAdapter> mpLink;
};
