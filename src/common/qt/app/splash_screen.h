#pragma once

#include <QPixmap>
#include <QWidget>

class QTimer;

// The frameless picture shown while the program starts. It closes itself after its time (the
// setting "splash/timeout", one second when absent) and tells the main window.
class SplashScreen : public QWidget
{
    Q_OBJECT
public:
    explicit SplashScreen(QWidget* parent = nullptr);

    // Starts the countdown after which the splash closes itself.
    void StartCloseTimer();
    float GetTimeout() const { return mTimeout; }

signals:
    void OnClose();

public slots:
    void HideAndShow();
    void Close();

protected:
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    QPixmap mPicture;
    float mTimeout = 1.0f;
    QTimer* mpCloseTimer;
    bool mClosed = false;
};

// True only on Windows XP and older; Qt reports no Windows version elsewhere.
bool is_windows_xp_or_older();
// The rule over a reported Windows version value (0 when the system is not Windows).
bool is_windows_xp_or_older(int windowsVersion);
