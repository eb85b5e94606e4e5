#pragma once

#include <QWidget>

// The scene controls: edit, random, render image and render animation. So far an empty panel that answers the
// main window's calls.
class PanelControls : public QWidget
{
    Q_OBJECT
public:
    explicit PanelControls(QWidget* parent = nullptr);

signals:
    void RenderButtonToggled(bool on);
    void AnimButtonToggled(bool on);
    void ParametersChanged();

public slots:
    void SwitchKestraEdit();
    void on_buttonKestraRandom_clicked();
    void SwitchKestraRender();
    void SwitchKestraRenderAnim();
    void UpdateToolTips();
    void ArtworkInitializationFinished();
};
