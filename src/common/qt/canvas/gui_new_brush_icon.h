#pragma once

#include "common/painter/core/brush_icon_controls.h"

#include <QImage>
#include <QObject>
#include <QRect>
#include <atomic>
#include <memory>

class Canvas;
class ImageOneFrameVelk;
class PainterQtInterface;
class QLineEdit;
class QPushButton;
class QWidget;

// What the user draws a new brush preset's icon with, right on the canvas widget: a 256 x 256 icon
// canvas with its own one-frame strand image, and in-canvas controls (a name field, "Save" and
// "Cancel"). The painter switches the mode on and off; "Save" asks for the drawn icon to be saved
// through SaveRequested.
//
// The painter thread draws into the icon canvas while the GUI thread reads it for a new preset:
// both hold the canvas's mutex. The active flag and the offset cross threads, so they are atomic.
class GuiNewBrushIcon : public QObject, public BrushIconControls
{
    Q_OBJECT
public:
    static constexpr int kIconSize = 256;

    GuiNewBrushIcon(QWidget* parent, PainterQtInterface* painter);
    ~GuiNewBrushIcon() override;

    // Called by the painter, in its thread, when the mode changes.
    void SetActive(bool on) override;
    bool IsActive() const override { return mActive.load(); }
    // Refills the icon with the colour it was last cleared to.
    void ClearImage() override;
    // Clears the icon to white or black when the point lies in one of the two areas.
    bool HandleClick(int x, int y) override;
    void SetClickAreas(QRect const& white, QRect const& black);
    void CenterIn(int width, int height);
    float GetOffsetX() const override { return mOffsetX.load(); }
    float GetOffsetY() const override { return mOffsetY.load(); }
    Canvas* GetCanvas() const { return mpCanvas.get(); }
    ImageOneFrameVelk* GetImageOneFrame() const { return mpImageOneFrame.get(); }
    Canvas* GetIconCanvas() const override { return mpCanvas.get(); }
    ImageOneFrame* GetIconImageOneFrame() const override;
    // A copy of the icon taken under the canvas's mutex.
    QImage GrabIcon();
    QWidget* GetControls() const { return mpControls; }
    QLineEdit* GetNameField() const { return mpName; }

    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    void SaveRequested(QString name);

public slots:
    void Save();
    void Cancel();

private:
    PainterQtInterface* mpPainter;
    std::atomic<float> mOffsetX{0.0f};
    std::atomic<float> mOffsetY{0.0f};
    std::atomic<bool> mActive{false};
    QRect mWhiteArea;
    QRect mBlackArea;
    std::unique_ptr<Canvas> mpCanvas;
    std::unique_ptr<ImageOneFrameVelk> mpImageOneFrame;
    QWidget* mpControls = nullptr;
    QPushButton* mpSave = nullptr;
    QPushButton* mpCancel = nullptr;
    QLineEdit* mpName = nullptr;
    bool mSelectOnRelease = false;
};
