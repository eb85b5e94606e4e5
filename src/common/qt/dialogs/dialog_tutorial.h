#pragma once

#include <QDialog>
#include <QPoint>
#include <QString>
#include <QStringList>

class QPushButton;

// The introduction pages: a frameless, translucent slideshow of the page images of the tutorial
// folder, read again at each Display, with arrows and a close button. It has no Qt parent; the
// main window owns it. Dragged with the left button anywhere on the page.
class DialogTutorial : public QDialog
{
    Q_OBJECT
public:
    explicit DialogTutorial(QWidget* mainWindow = nullptr);

    bool WasShownAtStartup() const { return mShownAtStartup; }
    int CurrentPage() const { return mCurrentPage; }
    QStringList const& Pages() const { return mPages; }
    // The image that the current page shows (the default page where there is none or it fails).
    QImage CurrentImage() const;
    QPushButton* PreviousButton() const { return mpButtonPrevious; }
    QPushButton* NextButton() const { return mpButtonNext; }
    QPushButton* CloseButton() const { return mpButtonClose; }
    // The application folder's "Tutorial" unless set otherwise (tests).
    void SetPagesFolder(QString const& folder) { mPagesFolder = folder; }
    QString GetPagesFolder() const { return mPagesFolder; }
    // Whether the pages folder holds a page to show.
    bool HasPages() const;

public slots:
    void Display(bool atStartup);
    void Display();
    void on_buttonPrevious_clicked();
    void on_buttonNext_clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void LoadPages();
    void UpdateButtons();
    void LayoutButtons();

    QWidget* mpMainWindow;
    QStringList mPages;
    int mCurrentPage = 0;
    QString mDefaultImage;
    QString mPagesFolder;
    QPushButton* mpButtonPrevious = nullptr;
    QPushButton* mpButtonNext = nullptr;
    QPushButton* mpButtonClose = nullptr;
    bool mDragging = false;
    QPoint mDragStart{0, 0};
    bool mShownAtStartup = false;
};
