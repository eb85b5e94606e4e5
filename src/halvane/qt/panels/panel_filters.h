#pragma once

#include <QWidget>

// The tint, glow and blur filters. So far an empty panel that answers the main window's calls.
class PanelFilters : public QWidget
{
    Q_OBJECT
public:
    explicit PanelFilters(QWidget* parent = nullptr);

public slots:
    void SwitchTint();
    void SwitchGlow();
    void ArtworkInitializationFinished();
};
