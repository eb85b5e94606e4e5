#pragma once

#include <QByteArray>
#include <QString>
#include <memory>

class RemoteData;

// The gallery's configuration: a key = value text kept (in the cipher's raw form) in the cache
// file Data/data.vkg of the data folder, else taken from the built-in resource, and downloaded
// once a run from the service. A download replaces the text and the cache only when it holds a
// sane configuration (key = value lines, picture sides 1..16384, compression 0..100, at most
// 64 KiB); anything else leaves both as they were and writes one log line. The cache is written
// through a temporary file, so it is never left half-written.
class GalleryConfig
{
public:
    static constexpr int kMaxSize = 64 * 1024;

    static GalleryConfig& Instance();

    // Loads the cache (or the resource), deletes the former cache file and starts the download.
    GalleryConfig();
    ~GalleryConfig();

    QString GetPublishUrl() const;
    QString GetListUrl() const;
    int GetPicMaxWidth() const;
    int GetPicMaxHeight() const;
    int GetPicCompression() const;

    QString const& GetText() const { return mText; }
    RemoteData* GetRemoteData() const { return mpRemoteData.get(); }
    static QString CachePath();

    // True when the deciphered text is a configuration worth using.
    static bool IsValidConfig(QByteArray const& plain);

private:
    void OnDownload(QByteArray const& body);

    std::unique_ptr<RemoteData> mpRemoteData;
    QString mText;
};
