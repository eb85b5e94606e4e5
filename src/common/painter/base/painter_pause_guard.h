#pragma once

class PainterQtInterface;

// Pauses the painter's main loop and disables its tools for one scope (the GUI's file flows).
// Built in the painter thread itself it does nothing.
class PainterPauseGuard
{
public:
    explicit PainterPauseGuard(PainterQtInterface* painter);
    ~PainterPauseGuard();

    PainterPauseGuard(PainterPauseGuard const&) = delete;
    PainterPauseGuard& operator=(PainterPauseGuard const&) = delete;

private:
    PainterQtInterface* mpPainter;
    bool mSavedToolsEnabled = true;
};
