/*
 * Shows the tutorial as a borderless popup slideshow drawn straight from image files. Display
 * reloads the page list from the pages folder, rescales and places the window, and shows it
 * without blocking. The arrow buttons move mCurrentPage and repaint, and paintEvent draws
 * CurrentImage, which falls back to a built-in default image. Sizes are design values at 96 DPI,
 * rescaled at each use. The left button drags the window, and closing is refused while it is held.
 */
#include "common/qt/dialogs/dialog_tutorial.h"

#include "common/painter/app/data_locations.h"
#include "common/qt/app/dpi_manager.h"

#include <QCloseEvent>
#include <QDir>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <algorithm>

namespace
{
// Design sizes at 96 DPI, scaled afresh at each use.
int dpi_size(int n)
{
    return DpiManager::Instance().Scale(n);
}

// Hides the button's frame and background so that only the icon shows over the page image.
char const* const kButtonStyle = "QPushButton {background-color: none;  border-style: outset; border-width: 0px;}";
} // namespace

// With no Qt parent the dialog is its own top-level window; mpMainWindow is used only to place it.
DialogTutorial::DialogTutorial(QWidget* mainWindow)
    : QDialog(nullptr)
    , mpMainWindow(mainWindow)
{
    setObjectName("DialogTutorial");
    setFixedSize(dpi_size(1200), dpi_size(700));
    setWindowTitle(tr("Tutorial"));
    mDefaultImage = ":/images/tutorial_default.png";
    mPagesFolder = application_dir_path() + "/Tutorial";
    // A popup closes when the user clicks outside it; with a translucent background, transparent
    // parts of a page image show what lies behind.
    setWindowFlags(Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);

    auto button = [this](char const* icon, char const* off) {
        auto* b = new QPushButton(QString(), this);
        b->setStyleSheet(kButtonStyle);
        QIcon i(icon);
        // The off image is shown while the button is disabled at the first or last page; the close
        // button has none.
        if (off)
            i.addPixmap(QPixmap(off), QIcon::Disabled);
        b->setIcon(i);
        return b;
    };
    mpButtonPrevious = button(":/icons/final/tutorial-previous.png", ":/icons/final/tutorial-previous-off.png");
    connect(mpButtonPrevious, &QPushButton::clicked, this, &DialogTutorial::on_buttonPrevious_clicked);
    mpButtonNext = button(":/icons/final/tutorial-next.png", ":/icons/final/tutorial-next-off.png");
    connect(mpButtonNext, &QPushButton::clicked, this, &DialogTutorial::on_buttonNext_clicked);
    mpButtonClose = button(":/icons/final/tutorial-close.png", nullptr);
    connect(mpButtonClose, &QPushButton::clicked, this, &QWidget::close);
    LayoutButtons();
}

void DialogTutorial::LayoutButtons()
{
    int const w = dpi_size(1200), h = dpi_size(700), b = dpi_size(50), g = dpi_size(20), c = dpi_size(24),
              m = dpi_size(10);
    // Unscaled, with w 1200, h 700, b 50 and g 20, Previous spans x 540..589 and Next x 610..659,
    // both at y 630, 20 apart around the centre; Close sits at (1166, 10), 10 in from the top
    // right corner.
    mpButtonPrevious->setGeometry(w / 2 - b - g / 2, h - g - b, b, b);
    mpButtonPrevious->setIconSize(QSize(b, b));
    mpButtonNext->setGeometry(w / 2 + g / 2, h - g - b, b, b);
    mpButtonNext->setIconSize(QSize(b, b));
    mpButtonClose->setGeometry(w - m - c, m, c, c);
    mpButtonClose->setIconSize(QSize(c, c));
}

namespace
{
QFileInfoList page_files(QString const& folder)
{
    QDir dir(folder);
    if (!dir.exists())
        return {};
    // Every file counts as a page whatever its type, sorted by name without regard to case; a
    // missing folder gives no pages.
    return dir.entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
}
} // namespace

void DialogTutorial::LoadPages()
{
    mPages.clear();
    for (QFileInfo const& f : page_files(mPagesFolder))
        mPages << f.absoluteFilePath();
}

bool DialogTutorial::HasPages() const
{
    // Reads the folder afresh instead of using mPages, so it can be asked before the first
    // Display.
    return !page_files(mPagesFolder).isEmpty();
}

void DialogTutorial::UpdateButtons()
{
    int const n = mPages.size();
    int const i = mCurrentPage;
    // One page or none disables both arrows; with 3 pages, page 0 enables only Next and page 2
    // only Previous.
    mpButtonPrevious->setEnabled(n >= 2 && i > 0);
    mpButtonNext->setEnabled(n >= 2 && i < n - 1);
}

void DialogTutorial::Display()
{
    Display(false);
}

void DialogTutorial::Display(bool atStartup)
{
    mShownAtStartup = atStartup;
    mCurrentPage = 0;
    LoadPages();
    UpdateButtons();
    // The DPI may have changed since construction, so the size and the button places are worked
    // out again.
    setFixedSize(dpi_size(1200), dpi_size(700));
    LayoutButtons();
    QPoint at;
    QWidget* top = mpMainWindow ? mpMainWindow->window() : nullptr;
    QScreen* screen = QGuiApplication::primaryScreen();
    // At startup or with no main window the page is centred on the primary screen's size;
    // otherwise it is centred on the main window's frame, and that window's screen is used for the
    // clamp below.
    if (atStartup || !top) {
        QRect const geometry = screen ? screen->geometry() : QRect();
        at = QPoint((geometry.width() - width()) / 2, (geometry.height() - height()) / 2);
    } else {
        QRect const frame = top->frameGeometry();
        at = QPoint(frame.left() + (top->width() - 1) / 2 - (width() - 1) / 2,
                    frame.top() + (top->height() - 1) / 2 - (height() - 1) / 2);
        if (QScreen* own = QGuiApplication::screenAt(frame.center()))
            screen = own;
    }
    // Centred over a window that reaches to the screen's edges, the page would stick out beyond
    // them: it stays inside the screen's free area, its top left corner first where it is larger.
    if (screen) {
        QRect const free = screen->availableGeometry();
        // With a 1920x1040 free area at (0,0) and a page 1200 wide, a wanted x of 900 becomes
        // min(900, 720) = 720.
        at.setX(std::max(free.left(), std::min(at.x(), free.right() + 1 - width())));
        at.setY(std::max(free.top(), std::min(at.y(), free.bottom() + 1 - height())));
    }
    move(at);
    show();
}

void DialogTutorial::on_buttonNext_clicked()
{
    int const n = mPages.size();
    // Stays on the last page, and at 0 when there are no pages; update repaints with the new page.
    mCurrentPage = n == 0 ? 0 : std::min(mCurrentPage + 1, n - 1);
    update();
    UpdateButtons();
}

void DialogTutorial::on_buttonPrevious_clicked()
{
    if (mCurrentPage > 0)
        --mCurrentPage;
    update();
    UpdateButtons();
}

QImage DialogTutorial::CurrentImage() const
{
    QImage image;
    // The index is clamped to the list; an empty list or an unreadable file falls back to the
    // default image.
    if (!mPages.isEmpty())
        image.load(mPages.at(std::min(mCurrentPage, mPages.size() - 1)));
    if (image.isNull())
        image.load(mDefaultImage);
    return image;
}

void DialogTutorial::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Each page is stretched to the design size, whatever the image's own size.
    painter.drawImage(QRect(0, 0, dpi_size(1200), dpi_size(700)), CurrentImage());
}

void DialogTutorial::mousePressEvent(QMouseEvent* event)
{
    QDialog::mousePressEvent(event);
    if (event->button() == Qt::LeftButton) {
        // The grab point in the window's own coordinates, kept so that the window moves with the
        // cursor.
        mDragStart = event->localPos().toPoint();
        mDragging = true;
    }
}

void DialogTutorial::mouseMoveEvent(QMouseEvent* event)
{
    QDialog::mouseMoveEvent(event);
    if ((event->buttons() & Qt::LeftButton) && mDragging)
        move(event->screenPos().toPoint() - mDragStart);
}

void DialogTutorial::mouseReleaseEvent(QMouseEvent* event)
{
    QDialog::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton)
        mDragging = false;
}

void DialogTutorial::closeEvent(QCloseEvent* event)
{
    // A close request is refused while the left button is dragging the window.
    if (mDragging)
        event->ignore();
    else
        event->accept();
}
