#pragma once

#include "common/painter/actions/action_change_parameter_handler.h"
#include "halvane/lightfield/kestra_field_editor_link.h"

#include <mutex>
#include <vector>

// The undo bookkeeping of the light-field panels: single parameter edits through the base handler,
// and edits of field parameters as one step that also gives back the field editor's selection and
// handles. It never changes a parameter itself.
//
// The records are shared by the GUI thread (panel edits) and the painter thread (notifications
// during undo and redo): the base guards its records with its lock, the saved editor state has its own.
class ActionChangeKestraFieldParametersHandler : public ActionChangeParameterHandler
{
public:
    explicit ActionChangeKestraFieldParametersHandler(PainterQtInterface* painter);

    // The field editor's state before an edit; a null editor counts as one with nothing selected.
    void SaveStateBefore(KestraFieldEditorLink* editor);
    // One field-parameter step for the listed parameters; true when the stack took it.
    bool CreateActions(std::vector<Parameter*> const& parameters, bool close);

    KestraFieldEditorState GetStateBefore();

private:
    PainterQtInterface* mpPainter;
    std::mutex mStateMutex;
    KestraFieldEditorState mStateBefore;
};
