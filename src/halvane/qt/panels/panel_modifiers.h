#pragma once

#include <QWidget>

// The field modifiers. So far an empty panel that answers the main window's calls.
class PanelModifiers : public QWidget
{
    Q_OBJECT
public:
    explicit PanelModifiers(QWidget* parent = nullptr);

public slots:
    void ArtworkInitializationFinished();
};
