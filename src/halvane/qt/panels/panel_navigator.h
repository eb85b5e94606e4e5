#pragma once

#include <QWidget>

// The navigator thumbnail and the view controls. So far an empty panel that answers the main window's calls.
class PanelNavigator : public QWidget
{
    Q_OBJECT
public:
    explicit PanelNavigator(QWidget* parent = nullptr);

public slots:
    void UpdateToolTips();
    void ArtworkInitializationFinished();
};
