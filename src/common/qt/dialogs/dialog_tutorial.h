#pragma once

#include <QDialog>

// The introduction pages; shown at the first start of a version. Nothing of its own yet.
class DialogTutorial : public QDialog
{
    Q_OBJECT
public:
    explicit DialogTutorial(QWidget* parent = nullptr);

public slots:
    void Display(bool atStartup = false);

public:
    bool WasShownAtStartup() const { return mShownAtStartup; }

private:
    bool mShownAtStartup = false;
};
