#pragma once

#include <QDialog>
#include <QPoint>
#include <atomic>
#include <memory>

class Image;
class LayerBitmap;
class PainterQtInterface;
class QCheckBox;
class QDialogButtonBox;
class QGridLayout;
class QSpinBox;

// What the glow and blur dialogs share: a live preview on the current bitmap layer, made by tasks
// in the painter thread from a copy of the layer taken when the dialog shows; OK keeps the result
// as one undo step, any other close puts the copy back. The tasks read the values from atomics the
// GUI thread writes, never from the widgets.
class DialogEffectBase : public QDialog
{
    Q_OBJECT
public:
    ~DialogEffectBase() override;

    void SetPainter(PainterQtInterface* painter) { mpPainter = painter; }
    QSpinBox* RadiusSpinBox() const { return mpSpinboxRadius; }
    QCheckBox* PreviewCheckBox() const { return mpCheckboxPreview; }
    QDialogButtonBox* ButtonBox() const { return mpButtonBox; }
    // How often the effect ran on the layer; for tests of the coalescing.
    int EffectRuns() const { return mEffectRuns.load(); }

    // The painter, assigned by the main window once the painter core is ready.
    PainterQtInterface* mpPainter = nullptr;

public slots:
    void on_spinboxRadius_valueChanged(int position);
    void on_checkboxPreview_toggled(bool checked);
    void Apply();
    void OnFinished(int result);

protected:
    explicit DialogEffectBase(QWidget* parent);
    // Builds the form of the subclass: the grid rows come from AddRow.
    void BuildForm(QString const& title, int height, bool withStrength);
    void showEvent(QShowEvent* event) override;
    // Painter thread.
    virtual void RunEffect(Image* image) = 0;
    virtual void ReleaseEffectMemory() = 0;
    void ValuesChanged();

    int Radius() const { return mRadius.load(); }
    float Strength() const { return mStrength.load(); }

    QSpinBox* mpSpinboxRadius = nullptr;
    QSpinBox* mpSpinboxStrength = nullptr;
    QCheckBox* mpCheckboxPreview = nullptr;
    QDialogButtonBox* mpButtonBox = nullptr;
    std::atomic<float> mStrength{0.5f};

private:
    // Painter thread. The copy serves only the layer and the size it was taken from.
    LayerBitmap* CurrentBitmapLayer() const;
    bool BackupFits(LayerBitmap* layer) const;
    void ShowTask();
    void ApplyTask();
    void RestoreTask();
    void FinishTask(int result);
    void Post(std::function<void()> task);

    std::unique_ptr<Image> mpImageBackup;
    int mBackupLayerId = -1;
    QPoint mLastPos{-1, -1};
    std::atomic<int> mRadius{6};
    std::atomic<bool> mPreview{true};
    std::atomic<bool> mApplied{false};
    std::atomic<int> mEffectRuns{0};
};
