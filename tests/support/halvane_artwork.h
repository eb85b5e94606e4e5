#pragma once

#include "common/painter/image/gradient.h"
#include "common/painter/layers/layer_manager.h"
#include "common/painter/view/renderer_qt.h"
#include "halvane/lightfield/layer_kestra.h"
#include "halvane/painter_halvane.h"

#include <QColor>

// A set-up painter of this program, run in the caller's thread with its timer stopped: the
// caller drives the main loop with Update(). A size of 0 takes the default artwork's.
template <class PainterType = PainterHalvane> struct HalvaneArtwork
{
    RendererQt renderer;
    PainterType painter;
    Gradient gradient{QColor(255, 160, 40)};

    explicit HalvaneArtwork(int width = 0, int height = 0)
    {
        painter.SetGuiHooks([this] { return gradient; }, [](Gradient const&) {}, [](QColor) {}, [] {});
        painter.SetRenderer(&renderer);
        if (width > 0)
            painter.SetupPainterCore(width, height);
        else
            painter.SetupPainterCore();
        painter.StopPeriodicUpdate();
    }

    LayerKestra* Field()
    {
        return dynamic_cast<LayerKestra*>(painter.GetLayerManager()->GetLayerByType(LayerType::KESTRA));
    }
};
