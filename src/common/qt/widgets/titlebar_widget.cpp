/*
 * Builds a dock's title bar as one row: a label with the dock's title, a float button hidden at
 * first, and a close button. The close button closes the dock, the float button's click is passed
 * on as SwitchLayoutClicked, and paintEvent lets the style sheet paint the background.
 */
#include "common/qt/widgets/titlebar_widget.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStyleOption>

TitlebarWidget::TitlebarWidget(QWidget* dock)
    : QWidget(dock)
{
    // The title is read once, here; a later change of the dock's title does not reach the label.
    auto* title = new QLabel(dock ? dock->windowTitle() : QString());
    title->setObjectName("title");
    auto* close = new QPushButton(QString());
    close->setObjectName("close-button");
    mpFloatButton = new QPushButton(QString());
    mpFloatButton->setObjectName("float-button");
    mpLayout = new QHBoxLayout(this);
    mpLayout->setSpacing(2);
    // The title takes all spare width (stretch 1), and the buttons keep their size at the right.
    mpLayout->addWidget(title, 1, Qt::AlignHCenter);
    mpLayout->addWidget(mpFloatButton, 0);
    mpLayout->addWidget(close, 0);
    mpFloatButton->hide();
    // Without a dock the close button does nothing.
    if (dock)
        connect(close, SIGNAL(clicked()), dock, SLOT(close()));
    connect(mpFloatButton, SIGNAL(clicked()), this, SLOT(ButtonSwitchClicked()));
}

TitlebarWidget::~TitlebarWidget()
{
    delete mpFloatButton;
}

void TitlebarWidget::SetContentsMargins(int left, int top, int right, int bottom)
{
    mpLayout->setContentsMargins(left, top, right, bottom);
}

void TitlebarWidget::HideSwitchButton(bool hide)
{
    mpFloatButton->setVisible(!hide);
}

void TitlebarWidget::ButtonSwitchClicked()
{
    emit SwitchLayoutClicked();
}

void TitlebarWidget::paintEvent(QPaintEvent*)
{
    QStyleOption option;
    option.initFrom(this);
    QPainter painter(this);
    // A plain QWidget subclass draws no style-sheet background by itself; drawing PE_Widget does
    // it.
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}
