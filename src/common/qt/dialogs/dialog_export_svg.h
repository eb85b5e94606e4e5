#pragma once

#include <QDialog>

class PainterQtInterface;
class Ui_DialogExportSvg;

// Collects how the current editable layer's strand picture is to be exported as SVG: detail,
// surface shape, opacity and outline. It writes nothing itself; its accessors answer in the terms
// of the strand brush's export set-up and the SVG writer's settings.
class DialogExportSvg : public QDialog
{
    Q_OBJECT
public:
    explicit DialogExportSvg(QWidget* parent = nullptr);
    ~DialogExportSvg() override;

    void SetPainter(PainterQtInterface* painter) { mpPainter = painter; }
    void SetSurfaceShapeEnabled(bool enabled);
    void SetStrokeControlsEnabled(bool enabled);
    void UpdateControls();

    int GetDetailAlong() const;
    int GetDetailAcross() const;
    int GetPatchRowCount() const;
    int GetPatchColumnCount() const;
    bool IsOpacityConstant() const;
    float GetOpacityConstant() const;
    bool IsStrokeEnabled() const;
    float GetStrokeWidth() const;
    float GetStrokeOpacity() const;
    int GetDensityScale() const { return 2500000; }

    Ui_DialogExportSvg* GetUi() const { return ui; }

protected:
    void showEvent(QShowEvent* event) override;

private slots:
    void OnStrokeEnabledToggled(bool enabled);
    void OnStrokeWidthChanged(int value);
    void OnStrokeWidthChanged(double value);

private:
    // Without a strand brush nothing fills.
    bool IsFilling() const;
    int DetailValue() const;

    Ui_DialogExportSvg* ui;
    PainterQtInterface* mpPainter = nullptr;
    bool mSurfaceShapeEnabled = true;
    double mStrokeWidthScale = 1.0;
};
