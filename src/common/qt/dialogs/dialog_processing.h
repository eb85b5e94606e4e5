#pragma once

#include <QDialog>

class QLabel;
class QProgressBar;

// The progress box of long painter work: a text, a bar and Cancel.
class DialogProcessing : public QDialog
{
    Q_OBJECT
public:
    explicit DialogProcessing(QWidget* parent = nullptr);

signals:
    void Canceled();

public slots:
    void AddProgress(int n);
    void SetProgressMax(int max);
    void Show(QString text);

private:
    QLabel* mpLabel;
    QProgressBar* mpProgress;
};
