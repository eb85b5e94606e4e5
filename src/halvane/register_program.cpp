/*
 * Registers the program's parts with the framework: the light-field layer type, the artwork file
 * format's load and save, the painter thread's default painter, the panel factory with its
 * program-specific hooks, and the timeline's field adapter. The panel hooks take a generic layer,
 * panel or painter and cast it to the program's types, so the framework reaches light-field code
 * only through them. make_field_editor wires both the canvas hooks and the main window's bundle to
 * a single FieldEditorHook, which the bundle owns. Every wired lambda locks a weak pointer first,
 * so once the owner is dropped they return defaults.
 */
#include "halvane/register_program.h"

#include "common/painter/core/painter.h"
#include "common/painter/core/painter_thread.h"
#include "common/painter/image/gradient.h"
#include "common/painter/layers/layer_manager.h"
#include "common/qt/app/main_window_panels.h"
#include "common/qt/canvas/glwidget.h"
#include "halvane/files/file_format_kestra.h"
#include "halvane/lightfield/brush_kestra.h"
#include "halvane/lightfield/editor/field_editor_hooks.h"
#include "halvane/lightfield/editor/kestra_field_editor.h"
#include "halvane/lightfield/kestra_field_editor_link.h"
#include "halvane/lightfield/kestra_fields.h"
#include "halvane/lightfield/layer_kestra.h"
#include "halvane/painter_halvane.h"
#include "halvane/qt/colors/panel_gradients.h"
#include "halvane/qt/panels/panel_contrast.h"
#include "halvane/qt/panels/panel_controls.h"
#include "halvane/qt/panels/panel_filters.h"
#include "halvane/qt/panels/panel_modifiers.h"
#include "common/qt/panels/panel_navigator.h"
#include "halvane/qt/panels/panel_parameters.h"
#include "halvane/qt/timeline/timeline_fields_adapter.h"
#include "common/qt/timeline/timeline_fields.h"

namespace
{
// The field editor for the canvas and the main window. Every function holds the editor weakly, so
// one the canvas calls after the window let go of it does nothing.
ProgramFieldEditor make_field_editor(PainterQtInterface* painterInterface, CanvasEditorHooks* hooks)
{
    // Only a Painter can host the hook. For any other PainterQtInterface an empty bundle comes
    // back and the canvas hooks stay as they were.
    auto* painter = dynamic_cast<Painter*>(painterInterface);
    if (!painter)
        return {};
    // The only strong reference is handed to out.owner below. The lambdas keep weak pointers, so
    // they never extend the hook's life.
    auto hook = std::make_shared<FieldEditorHook>(painter);
    std::weak_ptr<FieldEditorHook> weak = hook;
    // The editor while the hook lives; the shared pointer keeps it through the call.
    struct Editor
    {
        std::shared_ptr<FieldEditorHook> hook;
        KestraFieldEditor* operator->() const { return hook->GetEditor(); }
        // False when the hook is gone or currently has no editor. Each lambda tests this before
        // using operator->, which would otherwise call through a null editor.
        explicit operator bool() const { return hook && hook->GetEditor(); }
    };
    // Each call locks the weak pointer anew, so a lambda holds the hook only for the length of its
    // own call.
    auto editor = [weak] { return Editor{weak.lock()}; };

    hooks->fieldSetPresent = [editor] {
        Editor e = editor();
        return e && e->GetKestraFields() != nullptr;
    };
    hooks->fieldEditMode = [editor] {
        Editor e = editor();
        return e && e->IsEditMode();
    };
    hooks->fieldPress = [editor](Mouse const& mouse) {
        if (Editor e = editor())
            e->MousePress(mouse);
    };
    hooks->fieldMove = [editor](Mouse const& mouse) {
        if (Editor e = editor())
            e->MouseMove(mouse);
    };
    hooks->fieldRelease = [editor](Mouse const& mouse) {
        if (Editor e = editor())
            e->MouseRelease(mouse);
    };
    hooks->fieldShiftPressed = [editor](bool pressed) {
        if (Editor e = editor())
            e->SetShiftPressed(pressed);
    };
    hooks->fieldModifierMode = [editor](int mode) {
        if (Editor e = editor())
            e->SetModifierMode(mode);
    };
    hooks->fieldPaint = [editor](QPainter* qp) {
        if (Editor e = editor())
            e->Draw(qp);
    };
    hooks->fieldCropMode = [editor] {
        Editor e = editor();
        return e && e->IsCropMode();
    };
    hooks->fieldCursor = [editor](Mouse const& mouse) {
        Editor e = editor();
        // With no editor, falls back to cursor type 3.
        return e ? e->GetCursorType(mouse) : 3;
    };
    hooks->fieldOverlayStamp = [editor]() -> uint64_t {
        Editor e = editor();
        // 0 when there is no editor.
        return e ? e->GetOverlayStamp() : 0;
    };

    ProgramFieldEditor out;
    // Whoever keeps the bundle keeps the hook, and with it everything the lambdas reach.
    out.owner = hook;
    out.editMode = [editor] {
        Editor e = editor();
        return e && e->IsEditMode();
    };
    out.cropMode = [editor] {
        Editor e = editor();
        return e && e->IsCropMode();
    };
    out.setCropMode = [editor](bool on) {
        if (Editor e = editor())
            e->SetCropMode(on);
    };
    out.lockOnGuides = [editor] {
        Editor e = editor();
        return e && e->mLockOnGuides.load();
    };
    out.setLockOnGuides = [editor](bool on) {
        if (Editor e = editor())
            e->mLockOnGuides = on;
    };
    out.onEditMode = [editor](QObject* target, std::function<void(bool)> fn) {
        if (Editor e = editor())
            e->mEditModeCallbacks.AddAndExecute("", target->thread(), fn, true, e->IsEditMode());
    };
    out.onModeReset = [editor](QObject* target, std::function<void()> fn) {
        if (Editor e = editor())
            e->mPointerReleasedCallbacks.Add(target->thread(), fn);
    };
    // Uses the hook itself rather than its editor, so the only check is that the hook still lives;
    // false otherwise.
    out.runCommand = [weak](QString const& id, Mouse const& mouse) {
        auto h = weak.lock();
        return h && h->RunCommand(id, mouse);
    };
    out.releaseFields = [editor] {
        if (Editor e = editor()) {
            // The selection is cleared before the field set is detached, so it never names fields
            // of a set the editor no longer holds.
            e->ClearSelection();
            e->SetKestraFields(nullptr);
        }
    };
    out.relinkFields = [weak] {
        // The counterpart of releaseFields: the hook attaches to whatever layer is current now.
        if (auto h = weak.lock())
            h->FollowCurrentLayer();
    };
    out.updateGuidelines = [editor] {
        if (Editor e = editor())
            e->UpdateGuidelines();
    };
    out.artworkInitialized = [editor] {
        if (Editor e = editor())
            e->OnArtworkInitialized();
    };
    return out;
}
} // namespace

void register_program()
{
    // The factory ignores the painter argument; each new KESTRA layer is built from its width,
    // height and id alone.
    LayerManager::RegisterLayerType(
        LayerType::KESTRA, [](int width, int height, int id, PainterQtInterface*) {
            return std::unique_ptr<Layer>(std::make_unique<LayerKestra>(width, height, id));
        });
    FileFormat::RegisterArtworkFormat({FileFormatKestra::GetExtension(),
                                       [](QString const& path, PainterQtInterface* painter) {
                                           // Each load or save builds a short-lived
                                           // FileFormatKestra on the painter it is given.
                                           return FileFormatKestra(painter).Load(path);
                                       },
                                       [](QString const& path, PainterQtInterface* painter, QImage* scratch) {
                                           FileFormatKestra(painter).Save(path, scratch);
                                       }});
    PainterThread::SetDefaultPainterFactory([] { return std::make_unique<PainterHalvane>(nullptr); });
    ProgramPanels panels;
    // Each panel is given its dock as parent, and Qt's parent ownership then deletes it with the
    // dock. An id not listed here returns null.
    panels.create = [](MainWindowPanel::Enum id, QWidget* dock) -> QWidget* {
        switch (id) {
        case MainWindowPanel::CONTROLS:
            return new PanelControls(dock);
        case MainWindowPanel::PARAMETERS:
            return new PanelParameters(dock);
        case MainWindowPanel::NAVIGATOR:
            return new PanelNavigator(dock);
        case MainWindowPanel::GRADIENTS:
            return new PanelGradients(dock);
        case MainWindowPanel::MODIFIERS:
            return new PanelModifiers(dock);
        case MainWindowPanel::CONTRAST:
            return new PanelContrast(dock);
        case MainWindowPanel::FILTERS:
            return new PanelFilters(dock);
        }
        return nullptr;
    };
    // These gradient hooks use static_cast, so the framework must pass only the panel made for
    // GRADIENTS. painterReady, by contrast, checks with dynamic_cast and skips any other panel.
    panels.copyGradient = [](QWidget* panel) { return static_cast<PanelGradients*>(panel)->CopyGradient(); };
    panels.currentGradient = [](QWidget* panel) { return &static_cast<PanelGradients*>(panel)->GetGradient(); };
    panels.setGradient = [](QWidget* panel, Gradient const& gradient) {
        static_cast<PanelGradients*>(panel)->SetGradientFromPainter(gradient);
    };
    panels.setBasicColor = [](QWidget* panel, QColor const& color) {
        static_cast<PanelGradients*>(panel)->SetBasicColor(color);
    };
    panels.painterReady = [](QWidget* panel, PainterQtInterface* painter) {
        if (auto* gradients = dynamic_cast<PanelGradients*>(panel))
            gradients->SetPainter(painter);
    };
    // Returns null for a layer that isn't a LayerKestra, for one without fields or parameters, and
    // for any enum value not handled below.
    panels.lightFieldParameter = [](Layer* layer, LightFieldParameter::Enum which) -> Parameter* {
        auto* kestra = dynamic_cast<LayerKestra*>(layer);
        KestraFields* fields = kestra ? kestra->GetKestraFields() : nullptr;
        if (!fields || !fields->mpParameters)
            return nullptr;
        switch (which) {
        case LightFieldParameter::DO_TINT:
            return fields->mpParameters->Get(KestraFieldsParameterIds::DO_TINT);
        case LightFieldParameter::DO_GLOW:
            return fields->mpParameters->Get(KestraFieldsParameterIds::DO_GLOW);
        case LightFieldParameter::TARGET_ITERATIONS:
            return fields->mpParameters->Get(KestraFieldsParameterIds::TARGET_ITERATIONS);
        }
        return nullptr;
    };
    panels.restartLightField = [](Layer* layer) {
        // Sets the flag that the timeline adapter's ShowCachedFrame clears.
        if (auto* kestra = dynamic_cast<LayerKestra*>(layer))
            kestra->mRestart = true;
    };
    panels.fieldSelectionEditable = [](PainterQtInterface* painter) {
        KestraFieldEditor* editor = painter ? painter->GetKestraFieldEditor() : nullptr;
        // True only when a painter, an editor and a field set all exist and the editor reports the
        // selection as editable.
        return editor && editor->GetKestraFields() && editor->IsSelectionEditable();
    };
    panels.deleteFields = [](PainterQtInterface* painter) {
        KestraFieldEditor* editor = painter ? painter->GetKestraFieldEditor() : nullptr;
        if (editor && editor->GetKestraFields())
            editor->DeleteFields();
    };
    panels.fieldEditor = make_field_editor;
    panels.lightFieldIterationsDone = [](Layer* layer) {
        auto* kestra = dynamic_cast<LayerKestra*>(layer);
        // load() reads the counter atomically; a non-kestra layer reports 0.
        return kestra ? kestra->mIterations.load() : 0;
    };
    panels.continueLightField = [](PainterQtInterface* painter) {
        // The brush's state belongs to the painter thread's main loop.
        painter->ExecKeepState(
            [painter] {
                if (BrushKestra* brush = painter->GetBrushKestra())
                    brush->SetDrawing();
            },
            "ContinueLightField");
    };
    // The painter argument is unused. The answer comes from the process-wide
    // kestra_field_editor_link(), and is false when that link is null.
    panels.takeFieldsChanged = [](PainterQtInterface*) {
        KestraFieldEditorLink* editor = kestra_field_editor_link();
        return editor && editor->TakeFieldsMoved();
    };
    register_program_panels(std::move(panels));
    // The timeline makes one adapter per painter through this factory.
    set_timeline_fields_factory([](PainterQtInterface* painter) -> std::unique_ptr<TimelineFields> {
        return std::make_unique<TimelineFieldsAdapter>(painter);
    });
}
