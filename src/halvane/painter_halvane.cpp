#include "halvane/painter_halvane.h"

#include <chrono>

PainterHalvane::PainterHalvane(QObject* parent)
    : Painter(parent)
{}

PainterHalvane::~PainterHalvane() = default;

void PainterHalvane::MainLoop_AppSpecific()
{
    auto const start = std::chrono::system_clock::now();
    auto const ns =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now() - start)
            .count();
    AddTimerStatistics(IsToolDrawing() ? "timer_main_loop_part22_d" : "timer_main_loop_part22",
                       float(ns) * 1e-9f);
}
