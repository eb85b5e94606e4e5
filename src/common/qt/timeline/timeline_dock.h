#pragma once

#include <QDockWidget>
#include <memory>

class PainterQtInterface;
class PainterRenderHost;
class RenderMode;

// The timeline dock at the bottom of the main window. It sets up its own title, name, areas and
// features; the keyframe track view comes later.
class TimelineDock : public QDockWidget
{
    Q_OBJECT
public:
    explicit TimelineDock(QWidget* parent = nullptr);
    ~TimelineDock() override;

    // Render mode follows the painter's light-field repaints.
    void SetPainter(PainterQtInterface* painter);
    RenderMode* GetRenderMode() const { return mpRenderMode; }

    bool HasFocus() const;

signals:
    void FinalRenderFinished();
    void RenderModeChanged(bool on);

public slots:
    void StartRender(bool on);
    void UpdateToolTips();
    void CopyKeyframes();
    void PasteKeyframes();

private:
    std::unique_ptr<PainterRenderHost> mpRenderHost;
    RenderMode* mpRenderMode = nullptr;
};
