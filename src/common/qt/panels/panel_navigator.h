#pragma once

#include <QWidget>

class PainterQtInterface;
class QHBoxLayout;
class QPushButton;
class QSlider;
class QSpinBox;
class Viewport;

// The navigator dock's view controls: zoom buttons, a zoom slider and per-cent box, and a hidden
// rotation row. Every control only asks the viewport for a change; the viewport's transform
// listener brings all controls in step, with their signals blocked, however the view changed.
class PanelNavigator : public QWidget
{
    Q_OBJECT
public:
    explicit PanelNavigator(QWidget* parent = nullptr);
    ~PanelNavigator() override;

    QSize sizeHint() const override { return QSize(50, 300); }


    // Widgets, by their object names as well.
    QPushButton* mpButtonZoomOut;
    QPushButton* mpButtonZoomIn;
    QSlider* mpSliderZoom;
    QSpinBox* mpSpinboxZoom;
    QPushButton* mpButtonZoomReset;
    QPushButton* mpButtonZoomToFit;
    QWidget* mpPanelRotation;
    QPushButton* mpButtonRotationAngleDec;
    QPushButton* mpButtonRotationAngleInc;
    QSlider* mpSliderRotationAngle;
    QSpinBox* mpSpinboxRotationAngle;
    QPushButton* mpButtonRotationAngleReset;
    QPushButton* mpButtonFlip;

public slots:
    // Set by the main window before PainterInitializationFinished.
    void SetPainter(PainterQtInterface* painter) { mpPainter = painter; }
    void PainterInitializationFinished();
    void ArtworkInitializationFinished();
    void UpdateToolTips();
    // The control update, in the GUI thread (the transform listener).
    void UpdateControls();

    void on_buttonZoomIn_clicked();
    void on_buttonZoomOut_clicked();
    void on_buttonZoomToFit_clicked();
    void on_buttonZoomReset_clicked();
    void on_sliderZoom_valueChanged(int position);
    void on_spinboxZoom_valueChanged(int percent);
    void MoveViewport(int x, int y, int previousX, int previousY);
    void StopMovingViewport();
    void ScaleViewport(float steps);
    void on_buttonFlip_clicked();
    void on_buttonRotationAngleReset_clicked();
    void on_buttonRotationAngleDec_clicked();
    void on_buttonRotationAngleInc_clicked();
    void on_sliderRotationAngle_valueChanged(int angle);
    void on_spinboxRotationAngle_valueChanged(int angle);

private:
    // Null until the painter core is set: the controls then do nothing.
    Viewport* GetViewport() const;

    PainterQtInterface* mpPainter = nullptr;
    bool mListening = false;
};
