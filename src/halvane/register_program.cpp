#include "halvane/register_program.h"

#include "common/painter/core/painter_thread.h"
#include "common/painter/layers/layer_manager.h"
#include "halvane/files/file_format_kestra.h"
#include "halvane/lightfield/layer_kestra.h"
#include "halvane/painter_halvane.h"

void register_program()
{
    LayerManager::RegisterLayerType(LayerType::KESTRA, [](int width, int height, int id, PainterQtInterface*) {
        return std::unique_ptr<Layer>(std::make_unique<LayerKestra>(width, height, id));
    });
    FileFormat::RegisterArtworkFormat(
        {FileFormatKestra::GetExtension(),
         [](QString const& path, PainterQtInterface* painter) { return FileFormatKestra(painter).Load(path); },
         [](QString const& path, PainterQtInterface* painter, QImage* scratch) {
             FileFormatKestra(painter).Save(path, scratch);
         }});
    PainterThread::SetDefaultPainterFactory([] { return std::make_unique<PainterHalvane>(nullptr); });
}
