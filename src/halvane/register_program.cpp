#include "halvane/register_program.h"

#include "common/painter/core/painter_thread.h"
#include "common/painter/image/gradient.h"
#include "common/painter/layers/layer_manager.h"
#include "common/qt/app/main_window_panels.h"
#include "halvane/files/file_format_kestra.h"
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

void register_program()
{
    LayerManager::RegisterLayerType(
        LayerType::KESTRA, [](int width, int height, int id, PainterQtInterface*) {
            return std::unique_ptr<Layer>(std::make_unique<LayerKestra>(width, height, id));
        });
    FileFormat::RegisterArtworkFormat({FileFormatKestra::GetExtension(),
                                       [](QString const& path, PainterQtInterface* painter) {
                                           return FileFormatKestra(painter).Load(path);
                                       },
                                       [](QString const& path, PainterQtInterface* painter, QImage* scratch) {
                                           FileFormatKestra(painter).Save(path, scratch);
                                       }});
    PainterThread::SetDefaultPainterFactory([] { return std::make_unique<PainterHalvane>(nullptr); });
    ProgramPanels panels;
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
    panels.copyGradient = [](QWidget* panel) { return static_cast<PanelGradients*>(panel)->CopyGradient(); };
    panels.setGradient = [](QWidget* panel, Gradient const& gradient) {
        static_cast<PanelGradients*>(panel)->SetGradient(gradient);
    };
    panels.setBasicColor = [](QWidget* panel, QColor const& color) {
        static_cast<PanelGradients*>(panel)->SetBasicColor(color);
    };
    panels.painterReady = [](QWidget* panel, PainterQtInterface* painter) {
        if (auto* gradients = dynamic_cast<PanelGradients*>(panel))
            gradients->SetPainter(painter);
    };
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
        if (auto* kestra = dynamic_cast<LayerKestra*>(layer))
            kestra->mRestart = true;
    };
    register_program_panels(std::move(panels));
    set_timeline_fields_factory([](PainterQtInterface* painter) -> std::unique_ptr<TimelineFields> {
        return std::make_unique<TimelineFieldsAdapter>(painter);
    });
}
