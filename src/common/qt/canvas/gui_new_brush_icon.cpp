/*
 * Lets the user paint a new brush icon on a 256 x 256 canvas of its own and name it with controls
 * shown inside the canvas widget. The painter turns the mode on through SetActive, which clears
 * the icon and shows the controls, and then draws into the canvas. Clicks in the white or black
 * areas refill the icon. Save emits SaveRequested with the typed name and Cancel leaves the mode,
 * and both refit the viewport. Each read or write of the icon's pixels here holds the canvas's
 * mutex, and GrabIcon copies the icon under that same lock.
 */
#include "common/qt/canvas/gui_new_brush_icon.h"

#include "common/painter/base/functor_call.h"
#include "common/painter/core/painter_qt_interface.h"
#include "common/painter/image/image.h"
#include "common/painter/image/image_one_frame_velk.h"
#include "common/painter/view/canvas.h"
#include "common/painter/view/viewport.h"
#include "common/qt/canvas/cursor_set.h"
#include "common/qt/widgets/image_helpers.h"
#include "common/qt/widgets/message_helpers.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMutexLocker>
#include <QPalette>
#include <QPushButton>
#include <QWidget>

GuiNewBrushIcon::GuiNewBrushIcon(QWidget* parent, PainterQtInterface* painter)
    : QObject(parent)
    , mpPainter(painter)
{
    mpCanvas = std::make_unique<Canvas>(float(kIconSize), float(kIconSize), QString());
    // Starts opaque black rather than transparent.
    mpCanvas->GetImage()->Clear(ColorAucPremultiplied(0, 0, 0, 255));
    // The palette is null when no painter is given.
    mpImageOneFrame =
        std::make_unique<ImageOneFrameVelk>(kIconSize, kIconSize, painter ? painter->GetPalette() : nullptr);

    mpSave = new QPushButton(QStringLiteral("Save"));
    connect(mpSave, &QPushButton::clicked, this, &GuiNewBrushIcon::Save);
    mpCancel = new QPushButton(QStringLiteral("Cancel"));
    connect(mpCancel, &QPushButton::clicked, this, &GuiNewBrushIcon::Cancel);

    mpName = new QLineEdit(QStringLiteral("brush name"));
    mpName->setAutoFillBackground(false);
    QPalette palette = mpName->palette();
    // The same red is set for all three colour groups so the field's window colour does not change
    // with focus or enabled state.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        palette.setColor(group, QPalette::Window, QColor(255, 0, 0));
    mpName->setPalette(palette);
    // Lets eventFilter select the whole name on the first click into the field.
    mpName->installEventFilter(this);

    // Parented to the canvas widget rather than to this object, and hidden until SetActive(true).
    mpControls = new QWidget(parent);
    mpControls->setObjectName(QStringLiteral("mpNewBrushControls"));
    auto* layout = new QHBoxLayout(mpControls);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->addWidget(mpName);
    layout->addWidget(mpSave);
    layout->addWidget(mpCancel);
    mpControls->adjustSize();
    mpControls->hide();
    CursorSet::Instance().SetCursor(CursorSet::Id::BASIC, mpControls);
}

GuiNewBrushIcon::~GuiNewBrushIcon()
{
    mpImageOneFrame.reset();
    mpCanvas.reset();
}

ImageOneFrame* GuiNewBrushIcon::GetIconImageOneFrame() const
{
    return mpImageOneFrame.get();
}

void GuiNewBrushIcon::SetActive(bool on)
{
    mActive = on;
    if (on)
        ClearImage();
    QWidget* controls = mpControls;
    // Widgets may only be touched in the GUI thread, while the painter calls SetActive in its own
    // thread; the lambda copies the pointer and the flag instead of capturing this.
    exec_in_gui_thread([controls, on] { controls->setVisible(on); }, "");
}

void GuiNewBrushIcon::ClearImage()
{
    QMutexLocker lock(mpCanvas->GetMutex().GetMutex());
    Image* image = mpCanvas->GetImage();
    image->Clear(image->GetClearColor());
    // Dirty rectangle corners are inclusive: for the 256 x 256 icon the rectangle spans 0..255 on
    // both axes.
    image->AddDirtyRect(0, 0, image->GetWidth() - 1, image->GetHeight() - 1);
}

bool GuiNewBrushIcon::HandleClick(int x, int y)
{
    ColorAucPremultiplied colour;
    // The white area is tested first, so a point in both areas clears to white; a point outside
    // both returns false and leaves the click to the caller.
    if (mWhiteArea.contains(x, y))
        colour = ColorAucPremultiplied(255, 255, 255, 255);
    else if (mBlackArea.contains(x, y))
        colour = ColorAucPremultiplied(0, 0, 0, 255);
    else
        return false;
    QMutexLocker lock(mpCanvas->GetMutex().GetMutex());
    Image* image = mpCanvas->GetImage();
    image->Clear(colour);
    image->AddDirtyRect(0, 0, image->GetWidth() - 1, image->GetHeight() - 1);
    return true;
}

void GuiNewBrushIcon::SetClickAreas(QRect const& white, QRect const& black)
{
    mWhiteArea = white;
    mBlackArea = black;
}

void GuiNewBrushIcon::CenterIn(int width, int height)
{
    Image const* image = mpCanvas->GetImage();
    // Centres the icon: an 800 x 600 widget gives offsets (800 - 256) / 2 = 272 and (600 - 256) /
    // 2 = 172, and a widget smaller than the icon gives negative offsets.
    mOffsetX = float(width - image->GetWidth()) * 0.5f;
    mOffsetY = float(height - image->GetHeight()) * 0.5f;
}

QImage GuiNewBrushIcon::GrabIcon()
{
    QMutexLocker lock(mpCanvas->GetMutex().GetMutex());
    Image const* image = mpCanvas->GetImage();
    return image_to_qimage(*image, 0, 0, image->GetWidth() - 1, image->GetHeight() - 1);
}

void GuiNewBrushIcon::Save()
{
    const QString text = mpName->text();
    // An empty name only warns and returns before SaveRequested, so the signal never carries an
    // empty name.
    if (text.isEmpty()) {
        show_warning(QCoreApplication::translate("GuiNewBrushIcon", "Please fill out the brush name."));
        return;
    }
    emit SaveRequested(text);
    PainterQtInterface* painter = mpPainter;
    if (!painter)
        return;
    // The fit runs as a painter job, not directly in this slot.
    painter->ExecKeepState(
        [painter] {
            if (Viewport* viewport = painter->GetViewport())
                viewport->FitToWindow();
        },
        "");
}

void GuiNewBrushIcon::Cancel()
{
    if (!mpPainter)
        return;
    mpPainter->SetIsDrawingBrushIcon(false);
    if (Viewport* viewport = mpPainter->GetViewport())
        viewport->FitToWindow();
}

bool GuiNewBrushIcon::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != mpName)
        return false;
    if (event->type() == QEvent::FocusIn) {
        // Selecting here would be undone when the same click places the cursor, so the selection
        // waits for that click's release.
        mSelectOnRelease = true;
    } else if (event->type() == QEvent::MouseButtonRelease && mSelectOnRelease) {
        mSelectOnRelease = false;
        // Only the first release after focus-in selects; later clicks place the cursor normally.
        mpName->selectAll();
    }
    // Returning the base result lets every event still reach the field.
    return QObject::eventFilter(watched, event);
}
