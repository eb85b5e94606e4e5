#pragma once

#include <QColor>
#include <QDialog>
#include <QList>
#include <QString>
#include <QStringList>

class QAbstractButton;
class QListWidgetItem;
class QShowEvent;
class Ui_DialogNewArtworkBase;

// The canvas set-up of an artwork: its size in pixels, centimetres or inches at a DPI, the
// background, playback speed and looping, and named presets. The base of the new-artwork and
// scene-settings dialogs; the caller reads the getters once the dialog is accepted.
//
// Unit codes: 0 pixels, 1 centimetres, 2 inches.
class DialogNewArtworkBase : public QDialog
{
    Q_OBJECT
public:
    explicit DialogNewArtworkBase(QWidget* parent = nullptr);
    ~DialogNewArtworkBase() override;

    // The presets file in the user data folder.
    static QString PresetsPath();
    // The list text of a preset's fields.
    static QString PresetText(QStringList const& fields);

    virtual void LoadSettings();

    // Before exec(): the size in pixels, its unit and the safe boundary in pixels.
    void SetValues(float width, float height, int units, int safeBoundary);
    float GetWidth() const { return mWidth; }
    float GetHeight() const { return mHeight; }
    int GetDpi() const;
    int GetUnits() const;
    int GetSafeBoundary() const;
    bool IsLooping() const;
    QColor GetBackgroundColor() const;

    QList<QStringList> const& GetPresets() const { return mPresets; }
    QString GetPaperTexture() const { return mPaperTexture; }
    QColor GetPaperColor() const { return mPaperColor; }
    float GetTextureVisibility() const { return mTextureVisibility; }
    Ui_DialogNewArtworkBase* Form() const { return mpUi; }

public slots:
    int exec() override;
    void on_comboboxBgColor_activated(int index);
    void on_spinboxDpi_valueChanged(int);
    void on_spinboxWidth_valueChanged(double value);
    void on_spinboxHeight_valueChanged(double value);
    void on_buttonBox_clicked(QAbstractButton* button);
    void on_buttonBgColor_clicked();
    void on_buttonBgPaper_clicked();
    void on_buttonGroup_buttonToggled(int id, bool checked);
    void on_listWidgetPreset_itemClicked(QListWidgetItem* item);
    void on_buttonNewPreset_clicked();
    void on_buttonRemovePreset_clicked();
    void on_switchWidthHeight_clicked();
    void OnAccepted();
    void UpdateBgPaperPreview();

protected:
    void showEvent(QShowEvent* event) override;

    void SelectUnits(int units);
    void UpdateUnitControls();
    void UpdateSize(bool refresh);
    void OnSizeChanged(bool refresh);
    // Reads the presets file; an unreadable file is reported and leaves the list empty.
    void LoadPresets();

    Ui_DialogNewArtworkBase* mpUi;
    float mHeight = 0.0f;
    float mWidth = 0.0f;
    int mBackgroundIndex = 3;
    QColor mCustomColor = QColor(0, 0, 0, 0);
    QString mPaperTexture;
    QColor mPaperColor;
    float mTextureVisibility = 0.0f;
    QList<QStringList> mPresets;
    int mUnits = -1; // none: as when no unit button is checked
    float mMaxHeight = 99999.0f;
    float mMaxWidth = 99999.0f;
    float mAspectRatio = -1.0f;
    bool mWidthChanging = false;
    bool mHeightChanging = false;

private:
    int CheckedUnits() const;
    void PlaceOverMainWindow();
};
