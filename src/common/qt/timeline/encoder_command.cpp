/*
 * Turns the final render values into encoder argument lists and finds the encoder executable.
 * FindEncoder searches once and keeps the result in two function-local statics that ResetEncoder
 * clears. Build checks the program, the values, the frame range and the render folder. It then
 * fills an EncoderCommand with one argument list per pass: each pass reads the ten-digit PNG
 * frames named by FramePattern and writes to the temporary output. FramePath and FramePattern must
 * name the same files, because frames are written under one name and read back through the other.
 */
#include "common/qt/timeline/encoder_command.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcessEnvironment>

namespace
{
// Holds the cached encoder path. It is empty both before the search and when the search found
// nothing, so encoder_searched is what tells those two cases apart.
QString& found_encoder()
{
    static QString path;
    return path;
}
bool& encoder_searched()
{
    static bool searched = false;
    return searched;
}

bool is_executable_file(QString const& path)
{
    QFileInfo const info(path);
    return info.isFile() && info.isExecutable();
}
} // namespace

QString EncoderCommand::FindEncoder()
{
    // A search that found nothing is not repeated either: the empty result stays until
    // ResetEncoder.
    if (encoder_searched())
        return found_encoder();
    encoder_searched() = true;
    // The copy beside the application wins over any copy found on PATH.
    QString const beside = QCoreApplication::applicationDirPath() + QStringLiteral("/ffmpeg/bin/ffmpeg");
    if (is_executable_file(beside)) {
        found_encoder() = QFileInfo(beside).absoluteFilePath();
        return found_encoder();
    }
    // Only absolute entries: a relative one would depend on the current folder.
    QString const path = QProcessEnvironment::systemEnvironment().value(QStringLiteral("PATH"));
    // Entries are split on ':' and empty ones are dropped. The first folder holding an executable
    // ffmpeg wins, so with "/opt/bin:/usr/bin" and both holding one, /opt/bin/ffmpeg is kept.
    for (QString const& folder : path.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        if (!QDir::isAbsolutePath(folder))
            continue;
        QString const candidate = QDir(folder).filePath(QStringLiteral("ffmpeg"));
        if (is_executable_file(candidate)) {
            found_encoder() = QDir::cleanPath(candidate);
            break;
        }
    }
    return found_encoder();
}

void EncoderCommand::ResetEncoder()
{
    encoder_searched() = false;
    found_encoder().clear();
}

QString EncoderCommand::FramePattern(QString const& frameFolder, QString const& fileName)
{
    // %010d is the printf-style number the image2 reader expands: ten digits, zero-padded. Frame
    // 42 of "shot" is shot.0000000042.png, the same name FramePath builds.
    return frameFolder + QLatin1Char('/') + fileName + QStringLiteral(".%010d.png");
}

QString EncoderCommand::FramePath(QString const& frameFolder, QString const& fileName, int frame)
{
    // Pads the number to ten digits with zeros, so the name matches what FramePattern expands to.
    return frameFolder + QLatin1Char('/') + fileName + QLatin1Char('.') +
           QStringLiteral("%1").arg(frame, 10, 10, QLatin1Char('0')) + QStringLiteral(".png");
}

QString EncoderCommand::OutputPath(FinalRenderValues const& values)
{
    // cleanPath drops a trailing slash of the folder, so "/out/" with name "clip" and format "mp4"
    // gives "/out/clip.mp4".
    return QDir::cleanPath(values.mPath) + QLatin1Char('/') + values.mFileName + QLatin1Char('.') + values.mFormat;
}

bool EncoderCommand::Build(FinalRenderValues const& v, int first, int count, QString const& frameFolder,
                           QString const& program, QString const& temporaryOutput, EncoderCommand& command,
                           QString* error)
{
    // Stores the message only when the caller asked for one, and returns false, so each check can
    // end Build in one line.
    auto fail = [error](QString const& text) {
        if (error)
            *error = text;
        return false;
    };
    // Only an absolute program path is accepted, which is the form FindEncoder returns.
    if (program.isEmpty() || !QDir::isAbsolutePath(program))
        return fail(QStringLiteral("Failed to run FFmpeg: FFmpeg was not found"));
    // Codec, profile and level go to the encoder exactly as they stand, so each must be one of the
    // values the settings offer.
    if (!v.IsVideo() || !FinalRenderSettings::AllowedValues(QStringLiteral("codec")).contains(v.mCodec) ||
        !FinalRenderSettings::AllowedValues(QStringLiteral("profile_h264")).contains(v.mProfile) ||
        !FinalRenderSettings::AllowedValues(QStringLiteral("level_h264")).contains(v.mLevel))
        return fail(QStringLiteral("The encoder settings are not ones the program offers."));
    // The file name becomes part of both the frame pattern and the output path, so it is checked
    // here before any argument is built.
    if (!FinalRenderSettings::IsSafeFileName(v.mFileName) || v.mFileName.startsWith(QLatin1Char('-')))
        return fail(QStringLiteral("The file name '%1' cannot be used.").arg(v.mFileName));
    // count is the number of frames from first on. Zero frames or a negative first frame leaves
    // nothing to encode.
    if (count <= 0 || first < 0)
        return fail(QStringLiteral("There are no frames to encode."));
    // Written as a negated range test, so a NaN rate, which fails every comparison, is refused
    // too.
    if (!(v.mFps >= 1.0 && v.mFps <= 240.0))
        return fail(QStringLiteral("The frame rate is not a number from 1 to 240."));
    QFileInfo const folder(v.mPath);
    // The folder must already exist; Build does not create it.
    if (v.mPath.isEmpty() || !folder.isAbsolute() || !folder.isDir())
        return fail(QStringLiteral("The render folder '%1' does not exist.").arg(v.mPath));

    // Resetting the command stops a reused object from keeping passes from an earlier build.
    // Nothing is written into it until every check has passed.
    command = EncoderCommand();
    command.mProgram = program;
    command.mWorkingFolder = frameFolder;
    command.mOutput = OutputPath(v);
    command.mTemporaryOutput = temporaryOutput;
    command.mFrameCount = count;

    // Every value is its own argument; "-xerror" makes a failed write end the encoder with an error.
    QStringList l{QStringLiteral("-hide_banner"), QStringLiteral("-xerror"), QStringLiteral("-y"),
                  QStringLiteral("-f"), QStringLiteral("image2"), QStringLiteral("-start_number"),
                  QString::number(first), QStringLiteral("-framerate"), QString::number(v.mFps, 'g', 6),
                  QStringLiteral("-i"), FramePattern(frameFolder, v.mFileName), QStringLiteral("-vframes"),
                  QString::number(count), QStringLiteral("-c:v"), v.mCodec};
    bool const mov = v.mFormat == QLatin1String("mov");
    QString const crf = QString::number(v.mCrf, 'g', 6);
    // The basic run is one pass with a constant rate factor. The output goes last, after every
    // option.
    if (v.mBasic) {
        if (mov)
            l << QStringLiteral("-pix_fmt") << QStringLiteral("yuv420p");
        l << QStringLiteral("-crf") << crf << temporaryOutput;
        command.mPasses.append(l);
        return true;
    }
    // The pixel format follows the profile: "high422" gives yuv422p, "high444" gives yuv444p, and
    // any other profile gives yuv420p.
    QString const sampling = v.mProfile == QLatin1String("high422")   ? QStringLiteral("422")
                             : v.mProfile == QLatin1String("high444") ? QStringLiteral("444")
                                                                      : QStringLiteral("420");
    // Bitrates are whole megabits per second: mBitrate 8 becomes "8M". In constant mode the
    // maximum equals the target, so the buffer below is sized from the target.
    QString const rate = QString::number(v.mBitrate) + QLatin1Char('M');
    QString const maxRate = QString::number(v.mConstantBitrate ? v.mBitrate : v.mBitrateMax) + QLatin1Char('M');
    l << QStringLiteral("-pix_fmt") << QStringLiteral("yuv%1p").arg(sampling) << QStringLiteral("-profile:v")
      << v.mProfile << QStringLiteral("-level") << v.mLevel << QStringLiteral("-b:v") << rate;
    if (v.mConstantBitrate)
        l << QStringLiteral("-minrate") << rate << QStringLiteral("-maxrate") << rate;
    else
        l << QStringLiteral("-maxrate") << maxRate;
    // Without a buffer size the encoder ignores the maximum rate; one second of the maximum.
    l << QStringLiteral("-bufsize") << maxRate;
    // Forces a keyframe whenever frame n reaches the next multiple of mKeyframes. With 24, that is
    // frames 0, 24, 48 and so on.
    if (v.mForceKeyframes)
        l << QStringLiteral("-force_key_frames:v") << QStringLiteral("expr:gte(n,n_forced*%1)").arg(v.mKeyframes);
    // A rate factor would turn the bitrate settings off, so the advanced runs have none.
    if (!v.mTwoPass) {
        // A single advanced pass appends the output to l itself, since nothing uses l afterwards.
        command.mPasses.append(l << temporaryOutput);
        return true;
    }
    // The first pass only gathers statistics, so its video is discarded to /dev/null, and the
    // container must then be named with -f. Matroska is the encoder's name for mkv; other formats
    // go by their extension.
    QString const container = v.mFormat == QLatin1String("mkv") ? QStringLiteral("matroska") : v.mFormat;
    // Each pass gets its own copy of l, so both passes share every option and differ only in the
    // pass number and the output.
    command.mPasses.append(QStringList(l) << QStringLiteral("-pass") << QStringLiteral("1") << QStringLiteral("-f")
                                          << container << QStringLiteral("/dev/null"));
    command.mPasses.append(QStringList(l) << QStringLiteral("-pass") << QStringLiteral("2") << temporaryOutput);
    return true;
}
