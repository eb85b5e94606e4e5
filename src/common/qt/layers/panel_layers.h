/*
 * Declares the layers panel widget. It is built on the form class Ui_PanelLayers and keeps the
 * layers model, view and selection model, handing out the first two through getters. Slots named
 * on_<object>_<signal> are bound to the form's widgets by object name through
 * QMetaObject::connectSlotsByName, which the form's setupUi calls, so renaming a widget or one of
 * these slots quietly drops the connection. Several layer operations have one method that both a
 * plain slot and its button slot call.
 */
#pragma once

#include "common/painter/image/color_mix_mode.h"
#include "common/qt/layers/listener_guard.h"

#include <QHash>
#include <QWidget>
#include <functional>
#include <memory>

class LayersModel;
class LayersSelectionModel;
class LayersView;
class Parameter;
class ParametersPtrMap;
class PainterQtInterface;
class Ui_PanelLayers;

// The layers panel: the layer list, the current layer's blending, opacity and lock, the
// background colour and the layer buttons. Work on layers is handed to the painter thread; property
// edits are made here in the GUI thread.
class PanelLayers : public QWidget
{
    Q_OBJECT
public:
    explicit PanelLayers(QWidget* parent = nullptr);
    ~PanelLayers() override;

    QSize sizeHint() const override { return QSize(200, 300); }

    void SetPainter(PainterQtInterface* painter);
    void AddBlendingMode(ColorMixMode::Enum mode);
    void UpdatePaperButton();
    void ToggleShowWet();

    LayersModel* GetLayersModel() const { return mpLayersModel; }
    LayersView* GetLayersView() const { return mpLayersView; }
    Ui_PanelLayers* GetForm() const { return mpUi; }
    int GetSelectCount() const { return mSelectCount; }
    static QString BlendingModeName(int mode);

    // Test seam for the colour dialog: returns the chosen colour, invalid when cancelled.
    std::function<QColor(QColor const& initial, QWidget* parent)> mGetColor;

signals:
    void LayersCountChanged();
    // Only the import button's slot emits this; the panel leaves the import itself to whatever is
    // connected.
    void ImportPicture();
    // The export button's slot emits this in the same way, and the panel does no export work
    // itself.
    void ExportLayerToPhotoshop();

public slots:
    void LayerChanged(int layerId);
    void SelectCurrentLayer();
    // These three slots and the matching on_button..._clicked slots call the same methods, so both
    // routes behave alike.
    void DuplicateLayer() { DuplicateSelectedLayer(); }
    void CollapseLayer() { CollapseSelectedLayers(); }
    void DeleteLayer() { DeleteSelectedLayers(); }
    void ConvertLayerToBitmap();
    void CreateProgressBar(int value, int maximum, int layerId, bool flag);
    void ChangeCurrentLayerVisibility();
    void OnLayersCountChanged();
    void OnSelectionChanged();
    void on_buttonNew_clicked();
    void on_buttonNewEditable_clicked();
    void on_buttonDuplicate_clicked() { DuplicateSelectedLayer(); }
    void DuplicateSelectedLayer();
    void on_buttonCollapse_clicked() { CollapseSelectedLayers(); }
    void CollapseSelectedLayers();
    void on_buttonDelete_clicked() { DeleteSelectedLayers(); }
    void DeleteSelectedLayers();
    void on_comboboxBlending_currentIndexChanged(int index);
    void on_spinboxOpacity_valueChanged(int value);
    void OnStrokeRepaintThreadStarted() {}
    void OnStrokeRepaintThreadFinished(bool, bool, bool) {}
    void on_buttonClean_clicked();
    void on_buttonImportImage_clicked() { emit ImportPicture(); }
    void on_buttonBlendToLayerBelow_clicked();
    void on_buttonExportToPhotoshop_clicked() { emit ExportLayerToPhotoshop(); }
    void on_buttonBgColor_clicked();
    void on_checkboxBgColor_toggled(bool checked);
    void on_buttonBgLayer_clicked();
    void on_checkboxBgLayer_clicked() {}
    void on_buttonShowWet_clicked();
    void on_buttonWetAll_clicked();
    void on_buttonDryAll_clicked();
    void on_buttonFastDry_clicked();
    void on_buttonLock_clicked();
    void UpdateShortcutTooltips();
    void PainterInitializationFinished();
    void ArtworkInitializationFinished();

private:
    void NewLayer(int type);
    void OnCurrentLayerParameterChanged(int layerId, Parameter* parameter);
    // The wet, dry and fast-dry buttons: the current layer must be unlocked and visible.
    void RunOnFluid(int operation);
    void RepaintRow(int layerId, int column);

    Ui_PanelLayers* mpUi;
    LayersModel* mpLayersModel = nullptr;
    LayersView* mpLayersView = nullptr;
    PainterQtInterface* mpPainter = nullptr;
    // Owned by the panel and destroyed with it.
    std::unique_ptr<ParametersPtrMap> mpParametersMap;
    LayersSelectionModel* mpSelectionModel = nullptr;
    QHash<int, int> mModeToIndex;
    QHash<int, int> mIndexToMode;
    int mSelectCount = 0;
    // Declared last, so C++ destroys it before every other member of the panel.
    ListenerGuard mListeners;
};
