#pragma once

#include <QWidget>

// The contrast curve. So far an empty panel that answers the main window's calls.
class PanelContrast : public QWidget
{
    Q_OBJECT
public:
    explicit PanelContrast(QWidget* parent = nullptr);

public slots:
    void ArtworkInitializationFinished();
};
