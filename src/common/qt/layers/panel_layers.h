#pragma once

#include <QWidget>

// The layers panel. So far an empty panel that answers the main window's calls.
class PanelLayers : public QWidget
{
    Q_OBJECT
public:
    explicit PanelLayers(QWidget* parent = nullptr);

    int GetSelectCount() const { return mSelectCount; }

signals:
    void LayersCountChanged();
    void ImportPicture();

public slots:
    void LayerChanged(int layerId);
    // Shows the painter's current layer; GUI thread only.
    void SelectCurrentLayer();
    void UpdateShortcutTooltips();
    void ArtworkInitializationFinished();

private:
    int mSelectCount = 0;
};
