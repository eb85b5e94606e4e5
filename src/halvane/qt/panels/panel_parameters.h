#pragma once

#include <QWidget>

// The light field's parameters. So far an empty panel that answers the main window's calls.
class PanelParameters : public QWidget
{
    Q_OBJECT
public:
    explicit PanelParameters(QWidget* parent = nullptr);

public slots:
    void ArtworkInitializationFinished();
};
