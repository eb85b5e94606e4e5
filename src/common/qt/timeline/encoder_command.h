#pragma once

#include "common/painter/animation/final_render_settings.h"

#include <QList>
#include <QString>
#include <QStringList>

// The encoder runs of one video: the program, one argument list per pass (no shell ever sees
// them), and where the video goes. The video is written under a temporary name beside the
// target and renamed over it only when every pass succeeded.
struct EncoderCommand
{
    QString mProgram;
    QList<QStringList> mPasses;
    QString mWorkingFolder;
    QString mOutput;
    QString mTemporaryOutput;
    int mFrameCount = 0;

    // The encoder executable, found once: ffmpeg/bin/ffmpeg beside the program, else the first
    // absolute folder of PATH that holds an executable "ffmpeg"; empty when there is none.
    static QString FindEncoder();
    // Forgets the found executable (tests change PATH).
    static void ResetEncoder();

    // Builds the runs over frames first..first + count - 1 of the frame files in frameFolder.
    // program is the encoder; temporaryOutput the name the video is written to. False with a
    // message when the output folder or a value cannot be used.
    static bool Build(FinalRenderValues const& values, int first, int count, QString const& frameFolder,
                      QString const& program, QString const& temporaryOutput, EncoderCommand& command,
                      QString* error);

    // The frame file pattern the encoder reads, inside frameFolder.
    static QString FramePattern(QString const& frameFolder, QString const& fileName);
    // The frame file of frame n.
    static QString FramePath(QString const& frameFolder, QString const& fileName, int frame);
    // The video's path: the folder joined with the plain name and the format.
    static QString OutputPath(FinalRenderValues const& values);
};
