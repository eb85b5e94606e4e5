#pragma once

#include "common/painter/animation/final_render_settings.h"

#include <QDialog>
#include <QSize>
#include <QString>

class ComboBoxBase;
class QCheckBox;
class QDialogButtonBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSlider;
class QSpinBox;

// The widgets of the final render dialog, by their object names.
struct Ui_DialogFinalRender
{
    QLabel* labelFile = nullptr;
    QLabel* labelRenderPath = nullptr;
    QLineEdit* lineEditPath = nullptr;
    QPushButton* buttonChangePath = nullptr;
    QPushButton* buttonSuggestedPath = nullptr;
    QLabel* labelFilename = nullptr;
    QLineEdit* lineEditFilename = nullptr;
    ComboBoxBase* comboBoxFormat = nullptr;
    QLabel* labelPathFinal = nullptr;
    QLabel* labelVideo = nullptr;
    QLabel* labelPadding = nullptr;
    QSpinBox* spinboxPadding = nullptr;
    QLabel* labelExt = nullptr;
    ComboBoxBase* comboBoxExt = nullptr;
    QLabel* labelFps = nullptr;
    QLabel* labelFps_2 = nullptr;
    QLineEdit* lineEditFps = nullptr;
    QLabel* labelCodec = nullptr;
    ComboBoxBase* comboBoxCodec = nullptr;
    QRadioButton* radioButtonBasic = nullptr;
    QLabel* labelQuality = nullptr;
    QSpinBox* spinboxCrf = nullptr;
    QRadioButton* radioButtonAdvanced = nullptr;
    QFrame* frameAdvanced = nullptr;
    ComboBoxBase* comboBoxProfile = nullptr;
    ComboBoxBase* comboBoxLevel = nullptr;
    ComboBoxBase* comboBoxBitrateType = nullptr;
    QSlider* sliderBitrateTarget = nullptr;
    QSpinBox* spinboxBitrateTarget = nullptr;
    QLabel* labelBitrateMax = nullptr;
    QSlider* sliderBitrateMax = nullptr;
    QSpinBox* spinboxBitrateMax = nullptr;
    QCheckBox* checkBox = nullptr;
    QSpinBox* spinboxKeyframes = nullptr;
    QSpinBox* spinboxSeqStart = nullptr;
    QSpinBox* spinboxSeqEnd = nullptr;
    QSpinBox* spinBoxIterations = nullptr;
    QPushButton* buttonRender = nullptr;
    QDialogButtonBox* buttonBox = nullptr;
};

// The modal dialog that sets up a final render. Every showing loads the controls from the group
// "final_render" and the playback range; Apply and Render save them; Render hands out the frames
// and steps of this render.
class DialogFinalRender : public QDialog
{
    Q_OBJECT
public:
    explicit DialogFinalRender(QWidget* parent = nullptr);
    ~DialogFinalRender() override;

    Ui_DialogFinalRender* GetUi() const { return mpUi; }
    QString GetRenderPath() const { return mRenderPath; }
    // What the form holds cannot be rendered: empty when it can, else the reason.
    QString Refusal() const;

signals:
    void Accepted(RenderParameters& parameters);

public slots:
    int exec() override;
    // False (with a message) when the form is refused, and nothing is stored.
    bool SaveInSettings();
    void EnableApplyButton();
    // Makes the folder the render folder as if it had been chosen.
    void SetRenderPath(QString const& folder);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void LoadFromSettings();
    void UpdateOutputPreview();
    void ChooseRenderPath();
    void Render();
    void DerivePath();
    void ShowPath();
    void UpdateKindControls();
    void FitRows();
    void OnBitrateTypeChanged();
    void OnBitrateTargetChanged(int value);

    Ui_DialogFinalRender* mpUi;
    QString mRenderPath;
    QString mSuggestedPath;
    bool mPathChanged = false;
    bool mConstantBitrate = false;
    bool mLoading = false;
    // The smallest size at 96 DPI, scaled to the current DPI.
    QSize mDesignSize{320, 590};
};
