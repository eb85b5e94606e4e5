/*
 * Keeps a single safety copy. SetPainter stores the painter and fixes the folder, Save pauses the
 * painter and writes the artwork there, and the destructor deletes it at static teardown. Remove
 * does nothing until SetPainter has fixed a folder.
 */
#include "common/qt/app/auto_save.h"

#include "common/painter/app/data_locations.h"
#include "common/painter/base/scoped_guards.h"
#include "common/painter/core/painter_qt_interface.h"
#include "common/painter/files/file_format.h"
#include "common/painter/view/canvas.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <exception>

AutoSave& AutoSave::Instance()
{
    static AutoSave instance;
    return instance;
}

AutoSave::~AutoSave()
{
    Remove();
}

void AutoSave::SetPainter(PainterQtInterface* painter)
{
    mpPainter = painter;
    mFolder = GetFolder();
}

QString AutoSave::GetFolder() const
{
    // Once known the folder is kept: at exit the application object is already gone.
    if (!mFolder.isEmpty())
        return mFolder;
    return data_location() + "/AutoSave";
}

QString AutoSave::GetFilePath() const
{
    return GetFolder() + "/AutoSave.hlv";
}

bool AutoSave::Exists() const
{
    return QFile::exists(GetFilePath());
}

void AutoSave::Save()
{
    if (!mpPainter)
        return;
    // The painter stays paused until Save returns, even when something throws.
    Painter_PauseResume_ScopedGuard pause(mpPainter);
    try {
        QDir().mkpath(GetFolder());
        Canvas* canvas = mpPainter->GetCanvas();
        QImage scratch(canvas->GetWidth(), canvas->GetHeight(), QImage::Format_ARGB32);
        // A canvas too large for a scratch image is not saved.
        if (scratch.isNull())
            return;
        FileFormat::SaveArtwork(GetFilePath(), mpPainter, &scratch);
    } catch (std::exception const&) {
        // The copy is a safety net only; the resize goes on without it.
    }
}

void AutoSave::Remove()
{
    if (mFolder.isEmpty())
        return;
    QFile::remove(GetFilePath());
    // rmpath also removes parent folders left empty.
    QDir().rmpath(GetFolder());
}
