#pragma once

#include <QDockWidget>

// The timeline dock at the bottom of the main window. It sets up its own title, name, areas and
// features; the keyframe track view comes later.
class TimelineDock : public QDockWidget
{
    Q_OBJECT
public:
    explicit TimelineDock(QWidget* parent = nullptr);

    bool HasFocus() const;

signals:
    void FinalRenderFinished();
    void RenderModeChanged(bool on);

public slots:
    void StartRender(bool on);
    void UpdateToolTips();
    void CopyKeyframes();
    void PasteKeyframes();
};
