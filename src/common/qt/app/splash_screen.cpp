#include "common/qt/app/splash_screen.h"

#include "common/painter/app/app_info.h"
#include "common/painter/app/settings.h"

#include <QCloseEvent>
#include <QPainter>
#include <QSysInfo>
#include <QTimer>

bool is_windows_xp_or_older(int windowsVersion)
{
    // Qt answers 0 off Windows; XP and older are the non-zero values up to 0x30.
    return windowsVersion > 0 && windowsVersion <= 0x30;
}

bool is_windows_xp_or_older()
{
#ifdef Q_OS_WIN
    return is_windows_xp_or_older(int(QSysInfo::windowsVersion()));
#else
    return false;
#endif
}

SplashScreen::SplashScreen(QWidget* parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
    , mpCloseTimer(new QTimer(this))
{
    setObjectName("SplashScreen");
    mPicture.load(app_logo_resource());
    Settings settings;
    settings.beginGroup("splash");
    bool ok = false;
    const float timeout = settings.value("timeout").toString().toFloat(&ok);
    settings.endGroup();
    if (ok && timeout >= 0.0f && timeout < 600.0f)
        mTimeout = timeout;
    resize(mPicture.isNull() ? QSize(400, 300) : mPicture.size());
    mpCloseTimer->setSingleShot(true);
    connect(mpCloseTimer, &QTimer::timeout, this, &SplashScreen::Close);
}

void SplashScreen::StartCloseTimer()
{
    mpCloseTimer->start(int(mTimeout * 1000.0f));
}

void SplashScreen::HideAndShow()
{
    if (mClosed)
        return;
    hide();
    show();
}

void SplashScreen::Close()
{
    close();
}

void SplashScreen::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (!mPicture.isNull()) {
        painter.drawPixmap(0, 0, mPicture);
        return;
    }
    QLinearGradient gradient(0, 0, width(), height());
    gradient.setColorAt(0.0, QColor(40, 30, 60));
    gradient.setColorAt(1.0, QColor(204, 139, 28));
    painter.fillRect(rect(), gradient);
    painter.setPen(QColor(240, 240, 240));
    QFont font = painter.font();
    font.setPixelSize(36);
    painter.setFont(font);
    painter.drawText(rect(), Qt::AlignCenter, app_title());
}

void SplashScreen::closeEvent(QCloseEvent* event)
{
    event->accept();
    if (!mClosed) {
        mClosed = true;
        emit OnClose();
    }
}

void SplashScreen::mousePressEvent(QMouseEvent*)
{
    Close();
}
