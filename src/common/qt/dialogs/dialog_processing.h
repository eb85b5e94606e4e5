#pragma once

#include <QDialog>

class QCloseEvent;
class QDialogButtonBox;
class QEvent;
class QKeyEvent;
class QLabel;
class QProgressBar;
class QVBoxLayout;

struct Ui_DialogProcessing
{
    QVBoxLayout* verticalLayout = nullptr;
    QLabel* label = nullptr;
    QProgressBar* progressbar = nullptr;
    QDialogButtonBox* buttonBox = nullptr;
};

// The modal progress box of long work done elsewhere: a text, a bar and Cancel. Cancel and Escape
// only announce the wish; the owner ends the work and closes the box with close().
class DialogProcessing : public QDialog
{
    Q_OBJECT
public:
    explicit DialogProcessing(QWidget* parent = nullptr);
    ~DialogProcessing() override;

    void SetText(QString const& text);
    void SetProgressMin(int value);
    void SetRange(int minimum, int maximum);
    void SetValue(int value);

signals:
    void Canceled();
    void WindowStateChanged();

public slots:
    bool close();
    void AddProgress(int steps);
    void SetProgressMax(int value);
    // Blocks in the dialog's own event loop until close().
    int Show(QString const& text);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    Ui_DialogProcessing* mpUi;
    bool mCloseRequested = false;
};
