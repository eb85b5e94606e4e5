#pragma once

#include "common/painter/actions/undo_targets.h"
#include "common/painter/image/color_a.h"

#include <QColor>
#include <QModelIndex>
#include <QMutex>
#include <QWidget>
#include <memory>
#include <vector>

class ActionChangeGradient;
class ClassicColorSelectorFactory;
class ColorButton;
class ColorSelectorInterface;
class ColorsModel;
class ColorsView;
class DpiManager;
class Gradient;
class GradientsModel;
class GradientsView;
class PainterQtInterface;
class ParameterListeners;
class QButtonGroup;
class QPushButton;
struct PanelGradientsForm;

// The gradient panel: the one edited gradient and the basic colour, the palette kept in step with
// them, and the undo bookkeeping of their changes. Changes made between MovingStarted and
// MovingFinished (a drag) become one undo step; any other change is its own step. Everything but
// the setting slots and CopyGradient runs in the GUI thread.
class PanelGradients : public QWidget, public GradientUndoTarget
{
    Q_OBJECT
public:
    explicit PanelGradients(QWidget* parent = nullptr);
    ~PanelGradients() override;

    void SetPainter(PainterQtInterface* painter) { mpPainter = painter; }
    // GUI thread only.
    Gradient const& GetGradient() const { return *mpGradient; }
    // From any thread: the painter's render reads the gradient while this panel edits it.
    Gradient CopyGradient() const;
    // The state the next undo step starts from.
    bool IsCommittedGradient() const { return mCommittedIsGradient; }
    QColor GetCommittedColor() const { return mCommittedColor; }
    int CurrentStop() const { return mCurrentStop; }

    // Queues the palette's new colour table, made from a copy of the gradient. The table is
    // replaced when the palette next runs its delayed work (at the start of a render pass), never
    // while a render reads it.
    void GradientToPalette(Gradient const* gradient);

    QSize sizeHint() const override;

    // The form's widgets, for the main window's style and for tests.
    PanelGradientsForm* Form() const { return mpUi; }
    GradientsModel* GetGradientsModel() const { return mpGradientsModel; }
    ColorsModel* GetColorsModel() const { return mpColorsModel; }
    ColorSelectorInterface* GetColorSelector() const { return mpColorSelector.get(); }

public slots:
    void PainterInitializationFinished();
    // Callable from any thread; the work runs in the GUI thread.
    void SetGradient(Gradient const& gradient);
    void SetGradientWithoutUndo(Gradient const& gradient) override;
    void SetBasicColor(QColor const& color);
    // The straight 8-bit colour a brush preset brings along.
    void SetBasicColor(ColorAuc const& color);
    void SetBasicColorWithoutUndo(QColor const& color) override;
    // The gradient of an artwork the painter opened or selected: the panel and the palette follow it
    // without an undo step, and the painter is not told of a change it made itself.
    void SetGradientFromPainter(Gradient const& gradient);
    void MovingStarted();
    void MovingFinished();
    void OnDpiChanged(int dpi);

    void SetColorG(QColor color);
    void UpdateGradientTargetColor();

    void on_buttonOpenPalette_clicked();
    void on_buttonGradientInv_clicked();
    void on_buttonFlip_clicked();
    void on_buttonRotate_clicked();
    void on_dialHue_valueChanged(int value);
    void on_dialSat_valueChanged(int value);
    void on_dialLum_valueChanged(int value);
    void on_buttonGradientToBlack_clicked();
    void on_buttonGradientToWhite_clicked();
    void on_checkboxUseGradientTiming_toggled(bool checked);
    void on_spinboxTimeValue_valueChanged(int value);

    void on_buttonSaveGradient_clicked();
    void on_buttonRemoveGradient_clicked();
    void GradientsViewSelectionChanged(int row);
    void GradientsViewItemClicked(QModelIndex index);
    void on_buttonSaveColor_clicked();
    void on_buttonRemoveColor_clicked();
    void ColorsViewSelectionChanged(int row);
    void ColorsViewItemClicked(QModelIndex index);

signals:
    // The panel changed the palette: the painter recolours the light field and marks the artwork
    // changed.
    void ParametersChanged();
    // The panel followed a palette value set elsewhere (an opened file, the contrast panel, an
    // undo): the painter recolours the light field only. A load is no edit, and an edit among them
    // marks the artwork through its own undo step.
    void PaletteRefreshed();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    enum class Dial
    {
        HUE,
        SATURATION,
        LIGHTNESS
    };

    void BuildForm();
    void ApplyGradient();
    void ApplyBasicColor(QColor const& color);
    // Tells the painter of a palette change the panel made or followed.
    void EmitPaletteChange();
    void AddUndoAction(bool isGradient, QColor const& color);
    void CommitState(bool isGradient, QColor const& color);
    bool PaletteUsesGradient() const;
    void UpdatePreview();
    void RefreshFromPalette();
    void OnTargetColorChanged(int value);
    void LoadSplitterSizes();
    void SaveSplitterSizes();

    void SelectStop(int stop);
    void SetStopActive(int stop, bool active, bool apply);
    void PressStop(int stop, bool apply);
    void ChangeStopColor(int stop, QColor const& color);
    void DropOnStop(int stop, QColor const& previous, QColor const& dropped, QObject* source);
    void DialStep(Dial dial, int value, int* last);
    // Every change of the edited gradient goes through here, under the lock CopyGradient takes.
    template <typename F> void EditGradient(F&& edit);

    PanelGradientsForm* mpUi = nullptr;
    std::vector<ColorButton*> mColorButtons;
    std::vector<QPushButton*> mCheckButtons;
    int mCurrentStop = 0;
    int mLastHue = 50;
    int mLastLightness = 50;
    int mLastSaturation = 50;
    std::unique_ptr<Gradient> mpGradient;
    mutable QMutex mGradientMutex{QMutex::Recursive};
    std::unique_ptr<Gradient> mpCommittedGradient;
    QColor mCommittedColor;
    bool mCommittedIsGradient = true;
    std::unique_ptr<ClassicColorSelectorFactory> mpSelectorFactory;
    std::shared_ptr<ColorSelectorInterface> mpColorSelector;
    GradientsModel* mpGradientsModel = nullptr;
    GradientsView* mpGradientsView = nullptr;
    ColorsModel* mpColorsModel = nullptr;
    ColorsView* mpColorsView = nullptr;
    PainterQtInterface* mpPainter = nullptr;
    bool mPainterInitialized = false;
    bool mEmitParametersChanged = false;
    QButtonGroup* mpButtonGroup = nullptr;
    ActionChangeGradient* mpPendingAction = nullptr;
    bool mCreateUndoActions = true;
    bool mMovingFinished = true;
    std::unique_ptr<ParameterListeners> mpListeners;
};
