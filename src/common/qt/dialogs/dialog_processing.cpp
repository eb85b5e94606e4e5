/*
 * Shows a modal progress box for work run elsewhere: the owner sets the text and range, calls Show
 * (which blocks in exec), feeds the bar through SetValue or AddProgress, and ends with close.
 * Cancel and Escape only emit Canceled. Closing depends on mCloseRequested, which Show clears and
 * close sets. As a result closeEvent lets the owner's close through and refuses other close
 * requests, such as from the title bar.
 */
#include "common/qt/dialogs/dialog_processing.h"

#include "common/qt/widgets/message_helpers.h"

#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

DialogProcessing::DialogProcessing(QWidget* parent)
    : QDialog(parent)
    , mpUi(new Ui_DialogProcessing)
{
    if (objectName().isEmpty())
        setObjectName("DialogProcessing");
    resize(400, 85);
    mpUi->verticalLayout = new QVBoxLayout(this);
    mpUi->verticalLayout->setObjectName("verticalLayout");
    mpUi->label = new QLabel(tr("Processing..."), this);
    mpUi->label->setObjectName("label");
    mpUi->label->setAlignment(Qt::AlignCenter);
    mpUi->progressbar = new QProgressBar(this);
    mpUi->progressbar->setObjectName("progressbar");
    mpUi->progressbar->setValue(0);
    mpUi->buttonBox = new QDialogButtonBox(Qt::Horizontal, this);
    mpUi->buttonBox->setObjectName("buttonBox");
    mpUi->buttonBox->setStandardButtons(QDialogButtonBox::Cancel);
    mpUi->buttonBox->setCenterButtons(true);
    mpUi->verticalLayout->addWidget(mpUi->label);
    mpUi->verticalLayout->addWidget(mpUi->progressbar);
    mpUi->verticalLayout->addWidget(mpUi->buttonBox);
    // Connects any slots named on_<child>_<signal> to the children named above; the Cancel wiring
    // at the end is made by hand.
    QMetaObject::connectSlotsByName(this);
    // Drops the context-help button from the title bar; with CustomizeWindowHint the remaining
    // flags decide which title bar buttons appear.
    setWindowFlags((windowFlags() & ~Qt::WindowContextHelpButtonHint) | Qt::CustomizeWindowHint);
    if (QWidget* window = main_window_widget()) {
        QRect const r = window->rect();
        // The offset comes from the main window's size alone, as rect() starts at (0,0): a
        // 1000x600 window and the 400x85 box give (999/2 - 399/2, 599/2 - 84/2) = (300, 257).
        move((r.width() - 1) / 2 - (width() - 1) / 2, (r.height() - 1) / 2 - (height() - 1) / 2);
    }
    setWindowTitle(tr("Processing..."));
    // Cancel only announces; the owner closes the box.
    connect(mpUi->buttonBox, &QDialogButtonBox::rejected, this, &DialogProcessing::Canceled);
}

DialogProcessing::~DialogProcessing()
{
    delete mpUi;
}

void DialogProcessing::SetText(QString const& text)
{
    mpUi->label->setText(text);
}

void DialogProcessing::SetProgressMin(int value)
{
    mpUi->progressbar->setMinimum(value);
}

void DialogProcessing::SetProgressMax(int value)
{
    mpUi->progressbar->setMaximum(value);
}

void DialogProcessing::SetRange(int minimum, int maximum)
{
    mpUi->progressbar->setRange(minimum, maximum);
}

void DialogProcessing::SetValue(int value)
{
    mpUi->progressbar->setValue(value);
}

void DialogProcessing::AddProgress(int steps)
{
    // QProgressBar leaves its value unchanged when asked for one outside its range: with range
    // 0..10 at 9, AddProgress(3) asks for 12 and the bar stays at 9.
    mpUi->progressbar->setValue(mpUi->progressbar->value() + steps);
}

int DialogProcessing::Show(QString const& text)
{
    // Cleared so that any close event arriving before the owner's close() is refused; the bar
    // restarts at its minimum on each Show.
    mCloseRequested = false;
    mpUi->progressbar->setValue(mpUi->progressbar->minimum());
    mpUi->label->setText(text);
    return exec();
}

bool DialogProcessing::close()
{
    mCloseRequested = true;
    // Restores the default text for the next Show; the flag must be set before QWidget::close,
    // which sends the close event that closeEvent checks.
    mpUi->label->setText(tr("Processing..."));
    return QWidget::close();
}

void DialogProcessing::closeEvent(QCloseEvent* event)
{
    // Only a close coming through close() passes; any other request is ignored and the box stays
    // open.
    if (mCloseRequested)
        QDialog::closeEvent(event);
    else
        event->ignore();
}

void DialogProcessing::keyPressEvent(QKeyEvent* event)
{
    // Escape is consumed here instead of reaching QDialog, whose handling would reject and end
    // exec; the owner still decides when to close.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        emit Canceled();
        return;
    }
    // Enter and Return do not press Cancel; nothing goes on to the parent.
    event->ignore();
}

void DialogProcessing::changeEvent(QEvent* event)
{
    // QDialog::changeEvent is not called: every change event is only accepted, and a window state
    // change (minimise, maximise, restore) is passed on as WindowStateChanged.
    event->accept();
    if (event->type() == QEvent::WindowStateChange)
        emit WindowStateChanged();
}
