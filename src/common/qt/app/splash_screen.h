#pragma once

#include "common/painter/base/bounding_box.h"

#include <QPixmap>
#include <QStringList>
#include <QWidget>
#include <vector>

class QTimer;
class RemoteData;

// The frameless picture shown while the program starts: the product logo, or a picture fetched
// earlier from the maker's splash service with clickable spots that open web pages. It closes
// itself after its time (the setting "splash/timeout", one second when absent) or at a press
// outside the spots, and tells the main window.
class SplashScreen : public QWidget
{
    Q_OBJECT
public:
    explicit SplashScreen(QWidget* parent = nullptr);
    ~SplashScreen() override;

    // Starts the countdown after which the splash closes itself.
    void StartCloseTimer();
    float GetTimeout() const { return mTimeout; }
    std::vector<BoundingBox<int>> const& GetSpots() const { return mSpots; }
    QStringList const& GetTargets() const { return mTargets; }
    QPixmap const& GetPicture() const { return mPicture; }
    // The index of the first spot holding the point, -1 for none.
    int SpotAt(QPoint const& point) const;

    // The downloaded picture's one place: data_location()/Data/Splash/<kCacheFileName>.
    static QString CacheFolder();
    static constexpr char const* kCacheFileName = "splash_picture";
    static constexpr qint64 kMaxPictureBytes = 8 * 1024 * 1024;
    static constexpr int kMaxPictureSide = 4096;
    // A picture file inside the cache folder, decoded within the size bounds; null otherwise.
    static QPixmap LoadCachedPicture(QString const& path);

signals:
    void OnClose();
    // After a download ends, whatever its outcome (for tests and logs).
    void DownloadFinished();

public slots:
    void HideAndShow();
    void Close();
    void Download();

protected:
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void OnSplashReply(QByteArray const& body);
    void StorePicture(QByteArray const& body, QString const& version, QStringList const& spots,
                      QStringList const& targets);

    QPixmap mPicture;
    std::vector<BoundingBox<int>> mSpots;
    QStringList mTargets;
    float mTimeout = 1.0f;
    QTimer* mpCloseTimer;
    RemoteData* mpRemoteData;
    bool mClosed = false;
};

// True only on Windows XP and older; Qt reports no Windows version elsewhere.
bool is_windows_xp_or_older();
// The rule over a reported Windows version value (0 when the system is not Windows).
bool is_windows_xp_or_older(int windowsVersion);
