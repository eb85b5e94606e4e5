/*
 * Keeps one process-wide gallery configuration text and answers the gallery's addresses and
 * picture limits from it. The first Instance call loads the cached or built-in text and starts a
 * single download. OnDownload later replaces the text and rewrites the cache when the reply passes
 * IsValidConfig, so the getters may answer differently once the download lands.
 */
#include "common/qt/online/gallery_config.h"

#include "common/painter/app/app_info.h"
#include "common/painter/app/data_locations.h"
#include "common/qt/online/config_values.h"
#include "common/qt/online/remote_data.h"
#include "common/qt/online/service_cipher.h"

#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>

namespace
{
constexpr int kDefaultSide = 1280;
constexpr int kDefaultCompression = 99;

// An integer key that is either absent or present, readable and within [low, high].
bool sane_value(QString const& text, QString const& key, int low, int high)
{
    // Presence is tested on its own, so a missing key counts as sane and its getter is handed its
    // default. A present key with an unreadable value fails: "picCompression = abc" makes the
    // whole configuration unusable.
    const QRegularExpression present("^" + QRegularExpression::escape(key) + " ?=", QRegularExpression::MultilineOption);
    if (!present.match(text).hasMatch())
        return true;
    const QString raw = config_value_raw(text, key, "([+-]?\\d+)\\s*$");
    if (raw.isNull())
        return false;
    bool ok = false;
    // toInt rejects numbers beyond the int range, so an overflowing value fails too.
    const int value = raw.toInt(&ok);
    return ok && value >= low && value <= high;
}
} // namespace

namespace
{
GalleryConfig* gInstance = nullptr;

// Goes with the application object, while its network classes still work.
void destroy_instance()
{
    delete gInstance;
    gInstance = nullptr;
}
} // namespace

GalleryConfig& GalleryConfig::Instance()
{
    if (!gInstance) {
        gInstance = new GalleryConfig();
        // Registered only on the creating call; after destroy_instance runs, gInstance is null
        // again.
        qAddPostRoutine(destroy_instance);
    }
    return *gInstance;
}

QString GalleryConfig::CachePath()
{
    return data_location() + "/" + "Data/data.vkg";
}

bool GalleryConfig::IsValidConfig(QByteArray const& plain)
{
    if (plain.isEmpty() || plain.size() > kMaxSize)
        return false;
    const QString text = QString::fromLatin1(plain);
    // A line is a key of letters, digits and underscores, optionally followed by [], then = with
    // at most one space on each side, then a value without control characters except tab. A
    // carriage return inside a line therefore fails.
    static const QRegularExpression line("^[A-Za-z0-9_]+(\\[\\])? ?= ?[^\\x00-\\x08\\x0b-\\x1f\\x7f]*$");
    int entries = 0;
    for (QString const& l : text.split('\n')) {
        QString entry = l;
        // Windows line ends pass because one trailing carriage return is dropped before matching.
        if (entry.endsWith('\r'))
            entry.chop(1);
        if (entry.trimmed().isEmpty())
            continue;
        if (!line.match(entry).hasMatch())
            return false;
        ++entries;
    }
    // A text of blank lines only has no entries and is refused, and so is "picMaxWidth = 0", which
    // lies below 1..16384.
    return entries > 0 && sane_value(text, "picMaxWidth", 1, 16384) && sane_value(text, "picMaxHeight", 1, 16384)
           && sane_value(text, "picCompression", 0, 100);
}

GalleryConfig::GalleryConfig()
    : mpRemoteData(new RemoteData())
{
    QFile::remove(data_location() + "/VKGalleryDefault.config");
    const QString cache = CachePath();
    for (QString const& source : {cache, QString(":/configs/VKGalleryDefault.dat")}) {
        QFile file(source);
        if (!file.exists() || !file.open(QIODevice::ReadOnly))
            continue;
        // At most kMaxSize + 1 bytes are read, so a huge file is never read whole. A cache that
        // fails the check gives way to the resource, and when both fail mText stays empty.
        const QByteArray plain = ServiceCipher::DecipherBytes(file.read(kMaxSize + 1));
        // A damaged cache gives way to the built-in configuration.
        if (IsValidConfig(plain)) {
            mText = QString::fromLatin1(plain);
            break;
        }
        qWarning("Gallery configuration: %s is not usable", qPrintable(source));
    }
    // The download is bounded to the size the check allows. Capturing this holds because the
    // RemoteData is owned here and drops pending callbacks when it is destroyed.
    mpRemoteData->SetMaxReplySize(kMaxSize);
    mpRemoteData->Get(
        gallery_default_config_url(), [this](QByteArray const& body) { OnDownload(body); },
        [](int code, int status) {
            qWarning("Gallery configuration download failed: error %d, status %d", code, status);
        });
}

GalleryConfig::~GalleryConfig() = default;

void GalleryConfig::OnDownload(QByteArray const& body)
{
    const QByteArray plain = ServiceCipher::DecipherBytes(body);
    if (!IsValidConfig(plain)) {
        qWarning("Gallery configuration download is not a usable configuration (%d bytes)", int(body.size()));
        return;
    }
    // The text in memory is replaced even when writing the cache below fails.
    mText = QString::fromLatin1(plain);
    QSaveFile file(CachePath());
    if (!file.open(QIODevice::WriteOnly) || file.write(ServiceCipher::EncipherBytes(plain)) != plain.size()
        || !file.commit()) {
        qWarning("Can not open file '%s' for writing", qPrintable(CachePath()));
        // Cancelling leaves the previous cache file as it was.
        file.cancelWriting();
    }
}

QString GalleryConfig::GetPublishUrl() const
{
    return website_url() + "/gallery/xx_publish.php";
}

QString GalleryConfig::GetListUrl() const
{
    return website_url() + "/gallery/list.php";
}

int GalleryConfig::GetPicMaxWidth() const
{
    return config_value_int(mText, "picMaxWidth", kDefaultSide);
}

int GalleryConfig::GetPicMaxHeight() const
{
    return config_value_int(mText, "picMaxHeight", kDefaultSide);
}

int GalleryConfig::GetPicCompression() const
{
    return config_value_int(mText, "picCompression", kDefaultCompression);
}
