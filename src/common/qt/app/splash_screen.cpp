/*
 * Builds the start-up splash window and keeps its downloaded picture current. The constructor
 * reads the Settings group "splash": a cached picture with its clickable spots and target
 * addresses, else the logo resource. The close timer, a press outside the spots or a window close
 * end it, and Close and closeEvent emit OnClose once between them. Download posts the version and
 * system facts; OnSplashReply compares the reply's version with the stored one and fetches the
 * picture. StorePicture writes the picture to the one cache file and records version, path,
 * timeout, spots and targets for the next start.
 */
#include "common/qt/app/splash_screen.h"

#include "common/painter/app/app_info.h"
#include "common/painter/app/data_locations.h"
#include "common/painter/app/settings.h"
#include "common/painter/base/value_helpers.h"
#include "common/qt/online/config_values.h"
#include "common/qt/online/remote_data.h"

#include <QBuffer>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHttpMultiPart>
#include <QImageReader>
#include <QMouseEvent>
#include <QPainter>
#include <QSaveFile>
#include <QScreen>
#include <QSysInfo>
#include <QTimer>
#include <QUrl>
#include <cmath>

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

namespace
{
// The time the service may ask for; anything else keeps the splash for at most a minute.
float bounded_timeout(float seconds, float fallback)
{
    // NaN, infinity and negative times fall back to the given value. A request of 90 becomes 60,
    // and 2.5 stays 2.5.
    if (!std::isfinite(seconds) || seconds < 0.0f)
        return fallback;
    return std::min(seconds, 60.0f);
}

// A web address the splash may open or fetch: http or https with a host, parsed strictly.
QUrl web_address(QString const& text)
{
    // StrictMode refuses malformed text instead of repairing it, and the scheme is compared
    // lowercased, so "HTTPS" passes. The empty QUrl returned on refusal is invalid, which callers
    // test with isValid.
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != "http" && scheme != "https"))
        return QUrl();
    return url;
}

bool decodes_within_bounds(QIODevice* device, QImage* image)
{
    // The header's size is checked before decoding, so an oversized picture is refused without
    // decoding its pixels. The decoded size is checked again in case it does not match the header.
    QImageReader reader(device);
    const QSize size = reader.size();
    if (!size.isValid() || size.width() > SplashScreen::kMaxPictureSide ||
        size.height() > SplashScreen::kMaxPictureSide)
        return false;
    QImage decoded = reader.read();
    if (decoded.isNull() || decoded.width() > SplashScreen::kMaxPictureSide ||
        decoded.height() > SplashScreen::kMaxPictureSide)
        return false;
    // A null image pointer only validates, as StorePicture uses it.
    if (image)
        *image = std::move(decoded);
    return true;
}

bool inside_folder(QString const& path, QString const& folder)
{
    // Canonical paths resolve symbolic links and "..", and a missing file or folder gives an empty
    // path and a refusal. The added "/" keeps a sibling such as "Splash2/x" from matching
    // "Splash".
    const QString canonicalFolder = QFileInfo(folder).canonicalFilePath();
    const QString canonicalPath = QFileInfo(path).canonicalFilePath();
    return !canonicalFolder.isEmpty() && !canonicalPath.isEmpty() &&
           canonicalPath.startsWith(canonicalFolder + "/");
}
} // namespace

QString SplashScreen::CacheFolder()
{
    return data_location() + "/Data/Splash";
}

QPixmap SplashScreen::LoadCachedPicture(QString const& path)
{
    // The byte limit is checked before opening, so an oversized file is never read.
    if (path.isEmpty() || !inside_folder(path, CacheFolder()) || QFileInfo(path).size() > kMaxPictureBytes)
        return QPixmap();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QPixmap();
    QImage image;
    if (!decodes_within_bounds(&file, &image))
        return QPixmap();
    return QPixmap::fromImage(image);
}

SplashScreen::SplashScreen(QWidget* parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
    , mpCloseTimer(new QTimer(this))
    , mpRemoteData(new RemoteData(this))
{
    setObjectName("SplashScreen");
    setWindowTitle(tr("Form"));
    Settings settings;
    settings.beginGroup("splash");
    bool ok = false;
    // The timeout is kept as text (StorePicture writes it with QString::number). Text that does
    // not parse keeps the default of one second; parsed text is bounded, with one second as the
    // fallback.
    const float timeout = settings.value("timeout").toString().toFloat(&ok);
    if (ok)
        mTimeout = bounded_timeout(timeout, 1.0f);
    const QString path = settings.value("path").toString();
    // Spots and targets are read only when a cached picture loaded, since they belong to it. Index
    // i of each list goes together in mousePressEvent.
    if (QFileInfo(path).isFile())
        mPicture = LoadCachedPicture(path);
    if (!mPicture.isNull()) {
        mTargets = settings.value("targets").toString().trimmed().split('|', Qt::SkipEmptyParts);
        const QStringList spots = settings.value("spots").toString().trimmed().split('|', Qt::SkipEmptyParts);
        for (QString const& spot : spots)
            mSpots.push_back(string_to_bounding_box(spot));
    } else {
        // If the logo cannot load either, paintEvent draws a gradient with the title on the 400 by
        // 300 fallback size.
        mPicture.load(app_logo_resource());
    }
    settings.endGroup();

    // A translucent background is set only for a picture with alpha, so its transparent parts are
    // not drawn over.
    setAttribute(Qt::WA_TranslucentBackground, !mPicture.isNull() && mPicture.hasAlphaChannel());
    const QSize size = mPicture.isNull() ? QSize(400, 300) : mPicture.size();
    setFixedSize(size);
    setFocusPolicy(Qt::ClickFocus);
    setMouseTracking(true);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect geometry = screen->geometry();
        // Centres on the primary screen: a 400-wide picture on a screen centred at x 960 goes to x
        // 960 - 199 = 761.
        move(geometry.center().x() - (size.width() - 1) / 2, geometry.center().y() - (size.height() - 1) / 2);
    }
    mpCloseTimer->setSingleShot(true);
    connect(mpCloseTimer, &QTimer::timeout, this, &SplashScreen::Close);
}

SplashScreen::~SplashScreen() = default;

void SplashScreen::StartCloseTimer()
{
    // Seconds to milliseconds: 2.5 gives 2500.
    mpCloseTimer->start(int(mTimeout * 1000.0f));
}

void SplashScreen::HideAndShow()
{
    if (mClosed)
        return;
    hide();
    // mClosed is checked again in the lambda so a close during the 100 ms is not undone. The
    // context object keeps the lambda from running after the splash is destroyed.
    QTimer::singleShot(100, this, [this] {
        if (!mClosed)
            show();
    });
}

void SplashScreen::Close()
{
    // Hides even when already closed. mClosed makes OnClose fire once, whichever of timer, press
    // or window close comes first.
    hide();
    if (!mClosed) {
        mClosed = true;
        emit OnClose();
    }
}

bool SplashScreen::event(QEvent* e)
{
    return QWidget::event(e);
}

bool SplashScreen::eventFilter(QObject*, QEvent*)
{
    return false;
}

void SplashScreen::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // The widget's fixed size equals the picture's, so it is drawn unscaled.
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

int SplashScreen::SpotAt(QPoint const& point) const
{
    for (size_t i = 0; i < mSpots.size(); ++i) {
        BoundingBox<int> const& box = mSpots[i];
        // Box edges are inclusive on all four sides.
        if (box.x0 <= point.x() && point.x() <= box.x1 && box.y0 <= point.y() && point.y() <= box.y1)
            return int(i);
    }
    return -1;
}

void SplashScreen::mouseMoveEvent(QMouseEvent* event)
{
    setCursor(SpotAt(event->localPos().toPoint()) >= 0 ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void SplashScreen::mousePressEvent(QMouseEvent* event)
{
    const QPoint p = event->localPos().toPoint();
    // Only presses strictly inside the widget look up a spot. A press at x or y 0 closes the
    // splash like one outside every spot.
    const int spot = p.x() > 0 && p.x() < width() && p.y() > 0 && p.y() < height() ? SpotAt(p) : -1;
    if (spot < 0) {
        close();
        return;
    }
    // Only web pages open; a spot without a usable address does nothing.
    const QUrl url = web_address(mTargets.value(spot));
    // A spot with no target at its index reads an empty string through QStringList::value, which
    // gives an invalid address here.
    if (url.isValid())
        QDesktopServices::openUrl(url);
}

void SplashScreen::Download()
{
    auto* request = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    request->append(RemoteData::CreateTextPart("version", QString::number(app_version_number())));
    // Plain facts about the installation, no secret: the transport (https) protects them.
    const QString data = QString("app_version %1\nos_type %2\n").arg(app_version_number()).arg(os_type());
    // The facts travel base64-encoded in the "data" field.
    request->append(RemoteData::CreateTextPart("data", QString::fromLatin1(data.toUtf8().toBase64())));
    const bool sent = mpRemoteData->Post(
        splash_url(), request, [this](QByteArray const& body) { OnSplashReply(body); },
        [this](int, int) { emit DownloadFinished(); });
    // When Post cannot send, DownloadFinished is emitted at once.
    if (!sent)
        emit DownloadFinished();
}

void SplashScreen::OnSplashReply(QByteArray const& body)
{
    // Anything after the first NUL byte is ignored.
    const int zero = body.indexOf('\0');
    const QString text = QString::fromUtf8(zero < 0 ? body : body.left(zero));
    const QString version = config_value_string(text, "version", "0").trimmed();
    // The reply's timeout takes effect for a later StartCloseTimer at once, and it is stored only
    // with a new picture.
    mTimeout = bounded_timeout(config_value_float(text, "timeout", 3.0f), 3.0f);
    const QString address = config_value_string(text, "url", "no_url").trimmed();
    QStringList spots = config_value_list(text, "spot");
    QStringList targets;
    for (QString const& target : config_value_list(text, "spot_target")) {
        // Stored joined with "|": the encoded form holds none.
        const QUrl url = web_address(target);
        // An unusable target becomes "-" instead of being dropped, so each target stays at its
        // spot's index.
        targets.append(url.isValid() ? QString::fromLatin1(url.toEncoded()) : QString("-"));
    }
    // Spots lose any "|" because they are stored joined by it.
    for (QString& spot : spots)
        spot.remove('|');

    Settings settings;
    const QString stored = settings.value("splash/version", "0").toString();
    // A matching version means the cached picture is current and nothing is fetched. A reply
    // without a version gives "0", which matches a never-stored one.
    if (version == stored) {
        emit DownloadFinished();
        return;
    }
    const QUrl url = web_address(address);
    if (!url.isValid()) {
        emit DownloadFinished();
        return;
    }
    // The reply is limited to the same byte count that StorePicture and LoadCachedPicture accept.
    mpRemoteData->SetMaxReplySize(kMaxPictureBytes);
    mpRemoteData->Get(
        QString::fromLatin1(url.toEncoded()),
        [this, version, spots, targets](QByteArray const& picture) {
            StorePicture(picture, version, spots, targets);
            emit DownloadFinished();
        },
        [this](int, int) { emit DownloadFinished(); });
}

void SplashScreen::StorePicture(QByteArray const& body, QString const& version, QStringList const& spots,
                                QStringList const& targets)
{
    // The server chooses the content, never the place: one fixed name in the cache folder, and
    // only a picture that decodes within bounds is kept.
    if (body.size() > kMaxPictureBytes)
        return;
    QBuffer buffer;
    buffer.setData(body);
    if (!buffer.open(QIODevice::ReadOnly) || !decodes_within_bounds(&buffer, nullptr))
        return;
    const QString folder = CacheFolder();
    if (!QDir().mkpath(folder))
        return;
    const QString canonicalData = QFileInfo(data_location()).canonicalFilePath();
    // After mkpath, the folder's canonical path must equal the data location's plus
    // "/Data/Splash", so a link standing in for the folder is refused.
    if (canonicalData.isEmpty() ||
        QFileInfo(folder).canonicalFilePath() != canonicalData + "/Data/Splash")
        return;
    const QString path = folder + "/" + kCacheFileName;
    // A link or folder at the file's name is refused instead of being written through.
    if (QFileInfo(path).isSymLink() || QFileInfo(path).isDir())
        return;
    // QSaveFile replaces the target only on commit, so a failed write leaves the old picture. The
    // settings are written only after a commit, so they never name a partial file.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(body) != body.size() || !file.commit())
        return;
    Settings settings;
    settings.beginGroup("splash");
    settings.setValue("version", version);
    settings.setValue("path", path);
    // Six significant digits, read back by the constructor's toFloat.
    settings.setValue("timeout", QString::number(double(mTimeout), 'g', 6));
    settings.setValue("spots", spots.join('|'));
    settings.setValue("targets", targets.join('|'));
    settings.endGroup();
}
