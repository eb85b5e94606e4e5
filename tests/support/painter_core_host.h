#pragma once

#include "common/painter/core/mouse.h"
#include "common/painter/core/painter.h"
#include "common/painter/image/gradient.h"
#include "common/painter/layers/layer_manager.h"
#include "common/painter/tools/editor.h"
#include "common/painter/view/renderer_qt.h"

#include <QColor>
#include <memory>

// The painter's core of a program painter P set up in the calling thread (64 × 48) with its timer
// stopped, and the canvas widget's editor bound to it. The palette hook gives an orange gradient.
template <class P>
struct PainterCoreHost
{
    RendererQt renderer;
    P painter;
    Gradient gradient{QColor(255, 160, 40)};
    Mouse guiMouse;
    std::unique_ptr<Editor> editor;
    LayerManager* layers = nullptr;

    PainterCoreHost()
    {
        painter.SetGuiHooks([this] { return gradient; }, [](Gradient const&) {}, [](QColor) {}, [] {});
        painter.SetRenderer(&renderer);
        painter.SetupPainterCore(64, 48);
        painter.StopPeriodicUpdate();
        layers = painter.GetLayerManager();
        editor = std::make_unique<Editor>(&painter, &guiMouse, layers, painter.GetViewport());
        painter.SetEditor(editor.get());
    }
    ~PainterCoreHost() { painter.SetEditor(nullptr); }
};
