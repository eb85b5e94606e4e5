/*
 * Places, writes and cleans up the frame files of a final render. Prepare must run before any
 * write: it stores the values and picks the frame folder. For a video this is a named subfolder of
 * the render folder, created if needed and cleared of earlier render files; for an image sequence
 * it is the render folder itself. Write and CopyFrame then work on the names FramePath gives.
 * Folders that Prepare creates go into one list shared by every FrameStore, and
 * RemoveCreatedFolder deletes what a render left in them.
 */
#include "common/qt/timeline/frame_store.h"

#include "common/qt/timeline/encoder_command.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QRegularExpression>
#include <QSaveFile>

namespace
{
// Every frame folder this run made, in order; renders into other folders add theirs.
QStringList& created_folders()
{
    // A function-local static shared by every store. A folder stays listed until it is removed or
    // forgotten.
    static QStringList folders;
    return folders;
}

// Maps the format setting to the image writer's format name. Any value other than jpg, bmp or tif
// falls back to PNG.
char const* image_format(QString const& format)
{
    if (format == QLatin1String("jpg"))
        return "jpg";
    if (format == QLatin1String("bmp"))
        return "bmp";
    if (format == QLatin1String("tif"))
        return "tif";
    return "png";
}
} // namespace

bool FrameStore::IsRenderFile(QString const& name)
{
    // A frame file is any name, a dot, exactly ten digits and ".png", as in "clip.0000000007.png".
    // \A and \z make the pattern match the whole name only.
    static const QRegularExpression kFrame(QStringLiteral("\\A.+\\.[0-9]{10}\\.png\\z"));
    // Matches the two-pass logs: ffmpeg2pass-<number>.log, optionally followed by .mbtree and then
    // by .temp.
    static const QRegularExpression kLog(QStringLiteral("\\Affmpeg2pass-[0-9]+\\.log(\\.mbtree)?(\\.temp)?\\z"));
    return kFrame.match(name).hasMatch() || kLog.match(name).hasMatch();
}

bool FrameStore::Prepare(FinalRenderValues const& values, QString* error)
{
    auto fail = [error](QString const& text) {
        if (error)
            *error = text;
        return false;
    };
    // The values are stored first, so FramePath follows them even when a check below fails.
    mValues = values;
    QFileInfo const root(values.mPath);
    if (values.mPath.isEmpty() || !root.isAbsolute() || !root.isDir())
        return fail(QStringLiteral("The render folder '%1' does not exist.").arg(values.mPath));
    // The cleaned absolute path is the base of every frame name; any trailing slash is dropped.
    QString const path = QDir::cleanPath(root.absoluteFilePath());
    // An image sequence writes straight into the render folder, which is neither created nor
    // emptied.
    if (!values.IsVideo()) {
        mFrameFolder = path;
        return true;
    }
    // The temporary folder is one plain name inside the render folder, never the folder itself.
    if (!FinalRenderSettings::IsSafeFileName(values.mTmpDir) || values.mTmpDir.startsWith(QLatin1Char('-')))
        return fail(QStringLiteral("The temporary folder name '%1' cannot be used.").arg(values.mTmpDir));
    mFrameFolder = path + QLatin1Char('/') + values.mTmpDir;
    QFileInfo const folder(mFrameFolder);
    // A link or a file standing in the folder's place is refused rather than written through or
    // replaced.
    if (folder.isSymLink() || (folder.exists() && !folder.isDir()))
        return fail(QStringLiteral("The temporary folder '%1' is not a plain folder.").arg(mFrameFolder));
    if (!folder.exists()) {
        if (!QDir(path).mkdir(values.mTmpDir))
            return fail(QStringLiteral("Cannot create folder '%1'").arg(mFrameFolder));
        // Only a folder made here is listed, so RemoveCreatedFolder never deletes one the user
        // already had.
        created_folders().append(mFrameFolder);
    }
    // Frames of an earlier render must not be encoded: only what a render writes is removed.
    QDir const dir(mFrameFolder);
    // System and Hidden also list broken links and dot-files. Anything that is not a render file
    // is left in place.
    for (QFileInfo const& entry : dir.entryInfoList(QDir::Files | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot)) {
        if (IsRenderFile(entry.fileName()) && !QFile::remove(entry.absoluteFilePath()))
            return fail(QStringLiteral("Cannot remove the old frame '%1'").arg(entry.absoluteFilePath()));
    }
    return true;
}

QString FrameStore::FramePath(int frame) const
{
    if (mValues.IsVideo())
        return EncoderCommand::FramePath(mFrameFolder, mValues.mFileName, frame);
    return mFrameFolder + QLatin1Char('/') +
           FinalRenderSettings::FrameFileName(mValues.mExt, mValues.mFormat, mValues.mPadding, mValues.mFileName,
                                              frame);
}

bool FrameStore::Write(int frame, QImage const& picture, QString* error) const
{
    QString const path = FramePath(frame);
    // Written under a temporary name, so no half-written frame ever carries the frame's name.
    QSaveFile file(path);
    bool ok = file.open(QIODevice::WriteOnly);
    if (ok) {
        // Video frames are always PNG, whatever the output format, because the encoder reads the
        // PNG pattern. Setting compression to 1 asks for light compression, which writes faster
        // but gives larger files.
        QImageWriter writer(&file, image_format(mValues.IsVideo() ? QStringLiteral("png") : mValues.mFormat));
        if (mValues.IsVideo())
            writer.setCompression(1);
        // commit gives the file its name only after the image was written whole. On failure the
        // previous file stays and the partial one is discarded.
        ok = writer.write(picture) && file.commit();
    }
    if (!ok && error)
        *error = QStringLiteral("Cannot write the frame '%1'").arg(path);
    return ok;
}

bool FrameStore::CopyFrame(int from, int to, QString* error) const
{
    QString const target = FramePath(to);
    // The target is removed first because QFile::copy does not overwrite an existing file.
    QFile::remove(target);
    if (QFile::copy(FramePath(from), target))
        return true;
    if (error)
        *error = QStringLiteral("Cannot write the frame '%1'").arg(target);
    return false;
}

QString FrameStore::CreatedFolder()
{
    // The last entry is the newest folder; an empty string means this run created none.
    return created_folders().isEmpty() ? QString() : created_folders().last();
}

void FrameStore::ForgetCreatedFolder()
{
    created_folders().clear();
}

bool FrameStore::RemoveCreatedFolder(QString* error)
{
    QStringList failed;
    for (QString const& folder : created_folders()) {
        QFileInfo const info(folder);
        // A folder that is already gone counts as removed, unless a dangling link now stands at
        // its name.
        if (!info.exists() && !info.isSymLink())
            continue;
        // Replaced by a link or a file since: not ours any more.
        bool ok = info.isDir() && !info.isSymLink();
        if (ok) {
            // Only files a render writes, and links as links; a folder inside is someone else's.
            QDir const dir(folder);
            for (QFileInfo const& entry :
                 dir.entryInfoList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot)) {
                // Any other entry marks the folder as failed, yet the remaining render files are
                // still removed after a failure.
                if (!entry.isSymLink() && entry.isFile() && IsRenderFile(entry.fileName()))
                    ok = QFile::remove(entry.absoluteFilePath()) && ok;
                else
                    ok = false;
            }
            // rmdir runs only when every entry is gone, and it removes only an empty folder.
            ok = ok && QDir().rmdir(folder);
        }
        if (!ok)
            failed.append(folder);
    }
    // The list keeps only the folders that stayed, so a later call retries them, and a full
    // success leaves the list empty.
    created_folders() = failed;
    if (!failed.isEmpty() && error)
        *error = QStringLiteral("Can't remove temporary directory ") + failed.join(QStringLiteral(", "));
    return failed.isEmpty();
}
