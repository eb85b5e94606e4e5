#pragma once

#include "common/painter/core/painter_interface.h"

#include <QColor>
#include <QImage>
#include <QObject>
#include <QString>

class Actions;
class Editor;
class EditorPath;
class EditorPathPaintParams;
class Gradient;
class KestraFieldEditor;
class QAbstractItemModel;
class QThread;
class ScalableImage;

// The QObject face of the painter: its signals and the operations the GUI, panels and workers call.
// The painter lives in its own thread, so its signals reach GUI objects queued.
// The declaration order is the virtual-table and signal order, so keep it.
class PainterQtInterface : public QObject, public PainterInterface
{
    Q_OBJECT
public:
    explicit PainterQtInterface(QObject* parent = nullptr)
        : QObject(parent)
    {}

    // The thread the painter lives in; null until a painter says otherwise.
    virtual QThread* GetThread() { return nullptr; }
    virtual Actions* GetActions() = 0;
    virtual Editor* GetEditor() = 0;
    // The layers panel's model once the panel has stored it.
    virtual QAbstractItemModel* GetItemModel() = 0;
    virtual void SetItemModel(QAbstractItemModel* model) = 0;
    virtual QImage* GetMarginImageInner() = 0;
    virtual QImage* GetMarginImage() = 0;
    virtual KestraFieldEditor* GetKestraFieldEditor() { return nullptr; }
    virtual void Undo() = 0;
    virtual void Redo() = 0;
    // Hooks into the main window: a painter throws std::bad_function_call until they are installed.
    virtual void SetGuiGradient(Gradient const& gradient) = 0;
    // A copy: the GUI thread may change the gradient meanwhile.
    virtual Gradient GetGuiGradient() = 0;
    virtual void SetTracedColor(QColor color) = 0;
    // Emits ColorClicked.
    virtual void NotifyColorClicked(QColor color) = 0;
    virtual void RepaintEditorVelkStroke(bool = true, EditorPath* path = nullptr, int layerId = -1) = 0;
    // The nestable on/off switch: on while every SetStateOn(false) has been matched by a true.
    virtual void SetStateOn(bool on) = 0;
    virtual bool IsStateOn() = 0;
    virtual void SetRepaintFinishedHint(bool hint) = 0;
    virtual void SetPathPaintParams(EditorPathPaintParams const& params) = 0;
    virtual void OnParametersChanged() = 0;
    virtual void ClearCurrentLayer() = 0;
    // Hook into the main window, like SetGuiGradient.
    virtual void SelectCurrentLayerInGui() = 0;
    // Each emits its *_signal counterpart.
    virtual void StartMovingLayer() = 0;
    virtual void CancelScalableImage() = 0;
    virtual void PlaceScalableImage() = 0;
    virtual ScalableImage* GetScalableImage() = 0;
    // True while a stroke is drawn or pointer events wait to be handled.
    virtual bool IsBusyWithInput() = 0;
    virtual void FinishDrawing() = 0;
    virtual bool IsRenderingEnabled() = 0;
    virtual void SetRenderingEnabled(bool enabled) = 0;
    // A stroke's stored colour goes where a traced colour goes: the palette and the gradient panel.
    virtual void SetBasicColor(QColor const& color) { SetTracedColor(color); }
    // Called once a stroke's stored values are in the strand brush; nothing waits for it here.
    virtual void BrushParametersApplied() {}
    // Work is on its way that needs a pass soon: a painter resting between slow passes takes the
    // full pace again. Any thread.
    virtual void WakeFromRest() {}

    // The animation's cached frames show the composed picture as it was rendered: a change of what
    // it shows drops them, in the GUI thread that paints them, and the timeline then shows them
    // gone. Any thread; in the GUI thread at once.
    void DropCachedFrames();

signals:
    void PainterCoreInitialized();
    void PainterArtworkInitialized();
    void FpsChanged(float fps);
    void MainLoopBegin();
    void MainLoopEnd();
    void ReplayMouseFinished();
    void LayerChanged(int layerId);
    void DrawingBrushIconModeChanged(bool on);
    void MouseClicked();
    void SavedStateChanged();
    void DrawingStarted();
    void ThumbnailChanged(QImage thumbnail);
    void SampleFactorChanged(float factor);
    void SaveNewBrush(QString name);
    void ColorClicked(QColor color);
    void Finished();
    void GuiPauseSignal();
    void RepaintStarted();
    void RepaintFinished(bool highQuality, bool doCreateActionAfterRepaint, bool doRestart);
    // Overloaded: connect through QOverload.
    void Progress(int i, int iMax, int id, bool highQuality);
    void Progress(int i);
    void StartMovingLayer_signal();
    void CancelScalableImage_signal();
    void PlaceScalableImage_signal();
    void ProcessingAddProgress(int n);
    void ProcessingFinish();
    void ProcessingSetProgressMax(int max);
    void ProcessingShow(QString text);
    void RedrawGLWidget();
    void AddKeyframe_signal();
    void PrevKeyframe_signal();
    void NextKeyframe_signal();
    void PrevFrame_signal();
    void NextFrame_signal();
    void PlayAnimation_signal();
    void Remove_signal();
    void TimelineChanged_signal();
};
