/*
 * Runs the external encoder program one pass at a time through a QProcess, reading "frame="
 * reports from its error output to emit Progress and judging each pass when its process finishes.
 * Start copies the command and launches the first pass. OnProcessFinished then starts the next
 * pass, or after the last one renames the temporary output onto the target, or ends with a message
 * built from the exit state and the last non-progress line of the kept error tail. A null
 * mpProcess means no pass is running; each handler checks it first, so signals from a process
 * already let go do nothing. End lets Finished out once per Start.
 */
#include "common/qt/timeline/video_encoder.h"

#include <QByteArray>
#include <QFile>
#include <QRegularExpression>

#include <cstdio>

namespace
{
// The end of the encoder's error output kept for the progress and the failure message.
constexpr int kTailBytes = 4096;
} // namespace

VideoEncoder::VideoEncoder(QObject* parent)
    : QObject(parent)
{
}

VideoEncoder::~VideoEncoder()
{
    // Disconnecting before the kill keeps the process's finished signal away from an object being
    // destroyed; no Finished is emitted here.
    if (mpProcess) {
        mpProcess->disconnect(this);
        mpProcess->kill();
        mpProcess->waitForFinished(5000);
        delete mpProcess;
        mpProcess = nullptr;
        QFile::remove(mCommand.mTemporaryOutput);
    }
}

int VideoEncoder::LastReportedFrame(QByteArray const& text)
{
    // Static, so the pattern is built once for all calls.
    static const QRegularExpression kReport(QStringLiteral("frame=\\s*(\\d+)"));
    int frame = -1;
    // Every byte counts: a stray zero byte must not hide the reports after it.
    auto it = kReport.globalMatch(QString::fromLatin1(text.constData(), text.size()));
    // The last match wins: for "frame=  12 ... frame= 30" the result is 30.
    while (it.hasNext()) {
        bool ok = false;
        int const n = it.next().captured(1).toInt(&ok);
        // A capture that does not convert, such as one too large for int, keeps the earlier frame.
        if (ok)
            frame = n;
    }
    return frame;
}

bool VideoEncoder::Start(EncoderCommand const& command)
{
    if (mpProcess)
        return false;
    mCommand = command;
    // StartPass reads mPasses at mPass and then increments it, so once the first pass is running
    // mPass is 1, the 1-based number Progress reports.
    mPass = 0;
    mEnded = false;
    // mEnded was just cleared, so End still emits Finished even though Start returns false.
    if (mCommand.mPasses.isEmpty() || mCommand.mProgram.isEmpty()) {
        End(false, QStringLiteral("Failed to run FFmpeg"));
        return false;
    }
    StartPass();
    return mpProcess != nullptr;
}

void VideoEncoder::StartPass()
{
    // Reset per pass, so the frame check at finish looks only at this pass's reports.
    mLastFrame = -1;
    mTail.clear();
    mpProcess = new QProcess();
    mpProcess->setProcessChannelMode(QProcess::SeparateChannels);
    mpProcess->setStandardOutputFile(QProcess::nullDevice());
    mpProcess->setWorkingDirectory(mCommand.mWorkingFolder);
    connect(mpProcess, &QProcess::readyReadStandardError, this, &VideoEncoder::OnReadyRead);
    connect(mpProcess, &QProcess::errorOccurred, this, &VideoEncoder::OnProcessError);
    connect(mpProcess, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
            &VideoEncoder::OnProcessFinished);
    QStringList const arguments = mCommand.mPasses.at(mPass);
    ++mPass;
    // Program and arguments go as they are: no shell, no splitting.
    mpProcess->start(mCommand.mProgram, arguments, QIODevice::ReadOnly);
}

void VideoEncoder::OnReadyRead()
{
    if (!mpProcess)
        return;
    QByteArray const bytes = mpProcess->readAllStandardError();
    // Reports may arrive split or several at once: the last complete one counts.
    mTail += bytes;
    // Bounds the tail: 4000 kept bytes plus 200 new become 4200, of which the last 4096 stay.
    if (mTail.size() > kTailBytes)
        mTail = mTail.right(kTailBytes);
    int const frame = LastReportedFrame(mTail);
    if (frame >= 0 && frame != mLastFrame) {
        mLastFrame = frame;
        emit Progress(frame, mPass);
    }
}

QString VideoEncoder::LastErrorLine() const
{
    QList<QByteArray> lines = mTail.split('\n');
    for (int i = lines.size() - 1; i >= 0; --i) {
        QByteArray line = lines[i];
        // A progress report ends with a carriage return; its last part is what was printed last.
        int const cr = line.lastIndexOf('\r', line.size() - 2);
        if (cr >= 0)
            line = line.mid(cr + 1);
        line = line.trimmed();
        if (!line.isEmpty() && !line.startsWith("frame=") && !line.startsWith("video:"))
            return QString::fromLocal8Bit(line).left(300);
    }
    return QString();
}

void VideoEncoder::OnProcessError(QProcess::ProcessError error)
{
    if (!mpProcess)
        return;
    if (error == QProcess::FailedToStart) {
        // No finished signal follows a failed start.
        QProcess* process = mpProcess;
        mpProcess = nullptr;
        process->disconnect(this);
        process->deleteLater();
        QFile::remove(mCommand.mTemporaryOutput);
        End(false, QStringLiteral("Failed to run FFmpeg"));
    }
    // A crash or a read error is judged when the process has finished.
}

void VideoEncoder::OnProcessFinished(int exitCode, QProcess::ExitStatus status)
{
    if (!mpProcess)
        return;
    // Drains the output still unread so the frame count reflects the whole pass.
    OnReadyRead();
    QProcess* process = mpProcess;
    mpProcess = nullptr;
    process->disconnect(this);
    process->deleteLater();
    QString failure;
    if (status != QProcess::NormalExit)
        failure = QStringLiteral("FFmpeg crashed");
    else if (exitCode != 0)
        failure = QStringLiteral("FFmpeg ended with code %1").arg(exitCode);
    else if (mLastFrame != mCommand.mFrameCount)
        failure = QStringLiteral("%1 of %2 frames were encoded").arg(qMax(mLastFrame, 0)).arg(mCommand.mFrameCount);
    if (!failure.isEmpty()) {
        QString const detail = LastErrorLine();
        // The error line is added only for a normal exit, not after a crash.
        if (!detail.isEmpty() && status == QProcess::NormalExit)
            failure += QStringLiteral(": ") + detail;
        QFile::remove(mCommand.mTemporaryOutput);
        End(false, QStringLiteral("Encoding failed (%1)").arg(failure));
        return;
    }
    // mPass was already advanced by StartPass, so this compares passes started with passes given.
    if (mPass < mCommand.mPasses.size()) {
        StartPass();
        return;
    }
    // Complete: the new video takes the target's name in one step.
    if (std::rename(QFile::encodeName(mCommand.mTemporaryOutput).constData(),
                    QFile::encodeName(mCommand.mOutput).constData()) != 0) {
        QFile::remove(mCommand.mTemporaryOutput);
        End(false, QStringLiteral("Encoding failed (the video could not be saved as %1)").arg(mCommand.mOutput));
        return;
    }
    End(true, QString());
}

void VideoEncoder::Cancel()
{
    if (!mpProcess) {
        // mEnded starts true, so Cancel before any Start emits nothing.
        if (!mEnded)
            End(false, QString());
        return;
    }
    QProcess* process = mpProcess;
    mpProcess = nullptr;
    process->disconnect(this);
    process->kill();
    // Blocks for up to 5000 ms while the killed process exits.
    process->waitForFinished(5000);
    process->deleteLater();
    QFile::remove(mCommand.mTemporaryOutput);
    End(false, QString());
}

void VideoEncoder::End(bool ok, QString const& message)
{
    if (mEnded)
        return;
    mEnded = true;
    emit Finished(ok, message);
}
