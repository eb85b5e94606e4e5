#include "common/qt/dialogs/dialog_processing.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

DialogProcessing::DialogProcessing(QWidget* parent)
    : QDialog(parent)
    , mpLabel(new QLabel(tr("Processing..."), this))
    , mpProgress(new QProgressBar(this))
{
    setObjectName("DialogProcessing");
    auto* layout = new QVBoxLayout(this);
    auto* cancel = new QPushButton(tr("Cancel"), this);
    layout->addWidget(mpLabel);
    layout->addWidget(mpProgress);
    layout->addWidget(cancel);
    connect(cancel, &QPushButton::clicked, this, &DialogProcessing::Canceled);
}

void DialogProcessing::AddProgress(int n)
{
    mpProgress->setValue(mpProgress->value() + n);
}

void DialogProcessing::SetProgressMax(int max)
{
    mpProgress->setMaximum(max);
}

void DialogProcessing::Show(QString text)
{
    mpLabel->setText(text);
    mpProgress->setValue(0);
    setModal(true);
    show();
}
