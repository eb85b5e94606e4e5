#pragma once

#include <QDialog>
#include <QPixmap>

class QLabel;
class QPushButton;

// The about box: version, logo, credits and a button to the product page. Follows changes of the
// DPI factor, scaling the logo again from its full-resolution picture.
class DialogAbout : public QDialog
{
    Q_OBJECT
public:
    explicit DialogAbout(QWidget* parent = nullptr);

    QLabel* LogoLabel() const { return mpLogo; }
    QLabel* VersionLabel() const { return mpVersion; }
    QPushButton* WebsiteButton() const { return mpWebsite; }

public slots:
    // Opens the product page, only ever an http or https address.
    void on_buttonWebsite_clicked();

private:
    void OnDpiChanged(int previous);

    QLabel* mpVersion = nullptr;
    QLabel* mpLogo = nullptr;
    QPushButton* mpWebsite = nullptr;
    QPixmap mLogo;
};
