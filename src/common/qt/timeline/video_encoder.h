#pragma once

#include "common/qt/timeline/encoder_command.h"

#include <QObject>
#include <QProcess>
#include <QString>

// Runs the encoder passes of one video and watches them. A pass succeeds only when it ends
// normally with exit code 0 after reporting every frame; the video then replaces the target.
// On any failure or Cancel the target is left as it was and the partial video is removed.
class VideoEncoder : public QObject
{
    Q_OBJECT
public:
    explicit VideoEncoder(QObject* parent = nullptr);
    ~VideoEncoder() override;

    // Starts the first pass; false (and Finished follows) when it could not start.
    bool Start(EncoderCommand const& command);
    bool IsRunning() const { return mpProcess != nullptr; }
    int GetPass() const { return mPass; }
    int GetLastFrame() const { return mLastFrame; }

    // The number of the last "frame=" report in text, or -1.
    static int LastReportedFrame(QByteArray const& text);

public slots:
    // Stops the encoder: no further pass, the target stays untouched, Finished(false, "").
    void Cancel();

signals:
    // The last frame the running pass reported; pass counts from 1.
    void Progress(int frame, int pass);
    // Once per Start: ok, or the message for the user (empty after Cancel).
    void Finished(bool ok, QString message);

private slots:
    void OnReadyRead();
    void OnProcessFinished(int exitCode, QProcess::ExitStatus status);
    void OnProcessError(QProcess::ProcessError error);

private:
    void StartPass();
    void End(bool ok, QString const& message);
    QString LastErrorLine() const;

    EncoderCommand mCommand;
    QProcess* mpProcess = nullptr;
    int mPass = 0;
    int mLastFrame = -1;
    QByteArray mTail;
    bool mEnded = true;
};
