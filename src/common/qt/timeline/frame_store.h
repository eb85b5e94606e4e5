#pragma once

#include "common/painter/animation/final_render_settings.h"

#include <QString>
#include <QStringList>

class QImage;

// Where the frames of a final render go. For a video: the temporary folder "tmp_dir" inside the
// render folder, emptied of earlier frames before a render, as PNG files the encoder reads; for an
// image sequence: the named files in the render folder itself.
class FrameStore
{
public:
    // Checks the values and readies the folders. False with a message for the user when the
    // render folder is missing or the temporary folder cannot be used.
    bool Prepare(FinalRenderValues const& values, QString* error);
    // Writes frame n; false with a message when the file could not be written whole.
    bool Write(int frame, QImage const& picture, QString* error) const;
    // Copies the file of frame from to frame to (a frame whose picture equals an earlier one).
    bool CopyFrame(int from, int to, QString* error) const;
    QString FramePath(int frame) const;
    QString FrameFolder() const { return mFrameFolder; }

    // The temporary folder this run created last, if any.
    static QString CreatedFolder();
    // Removes the temporary folders this run created that still are plain folders of frame files;
    // true when nothing is left to remove. error names the folders that stayed.
    static bool RemoveCreatedFolder(QString* error);
    // Forgets the created folders without removing them (tests).
    static void ForgetCreatedFolder();

    // Whether the name is a frame file or encoder log that a render leaves in the temporary folder.
    static bool IsRenderFile(QString const& name);

private:
    FinalRenderValues mValues;
    QString mFrameFolder;
};
