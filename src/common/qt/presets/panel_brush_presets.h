#pragma once

#include "common/painter/image/color_a.h"

#include <QWidget>
#include <functional>
#include <memory>

class BrushPreset;
class BrushPresetsModel;
class BrushPresetsView;
class Gradient;
class PainterQtInterface;
class QKeyEvent;
class Ui_PanelBrushPresets;

// The user's brush presets for the strand brush: a grid of preset icons over the "/Brushes" folder
// of the user data folder, two check boxes that choose what a preset brings along and three small
// buttons. A clicked preset goes into the painter's strand brush, its colour or gradient out
// through the signals; a drawn icon is saved as a new preset with SaveNewBrush.
class PanelBrushPresets : public QWidget
{
    Q_OBJECT
public:
    explicit PanelBrushPresets(QWidget* parent = nullptr);
    ~PanelBrushPresets() override;

    QSize sizeHint() const override { return QSize(200, 200); }

    void SetPainter(PainterQtInterface* painter) { mpPainter = painter; }
    void PainterInitializationFinished() { mWired = true; }
    void SetGradientForNewPresets(Gradient const* gradient) { mpGradient = gradient; }
    void SetBasicColorPredicate(std::function<bool()> predicate) { mUseBasicColor = std::move(predicate); }
    // Asks whether to delete the named preset; a modal question unless a host replaces it.
    void SetConfirmDelete(std::function<bool(QString const& text)> ask) { mConfirmDelete = std::move(ask); }

    BrushPresetsModel* GetModel() const { return mpModel; }
    BrushPresetsView* GetView() const { return mpView; }
    Ui_PanelBrushPresets* GetForm() const { return mpForm; }
    BrushPreset const* GetCurrentPreset() const { return mpCurrentPreset.get(); }

signals:
    void BrushParametersChanged();
    void ChangeBasicColor(ColorAuc const& color);
    void ChangeGradient(Gradient const& gradient);

public slots:
    bool OnKeyPress(QKeyEvent*) { return false; }
    bool OnKeyRelease(QKeyEvent*) { return false; }
    void SaveNewBrush(QString name);
    void ViewSelectionChanged(int row);
    void OnPublishBegin();
    void OnPublishEnd();
    void on_buttonNew_clicked() {}
    void on_buttonDelete_clicked();
    void on_buttonShare_clicked() {}

private:
    Ui_PanelBrushPresets* mpForm;
    std::unique_ptr<BrushPreset> mpCurrentPreset;
    BrushPresetsModel* mpModel = nullptr;
    BrushPresetsView* mpView = nullptr;
    PainterQtInterface* mpPainter = nullptr;
    Gradient const* mpGradient = nullptr;
    std::function<bool()> mUseBasicColor;
    std::function<bool(QString const&)> mConfirmDelete;
    bool mWired = false;
};
