// The main window's file flows: close question, open, save, export, import, current file, recent
// files and the command line.
#include "common/qt/app/main_window.h"

#include "common/painter/app/app_info.h"
#include "common/painter/app/data_locations.h"
#include "common/painter/app/settings.h"
#include "common/painter/base/dbg.h"
#include "common/painter/base/critical_error.h"
#include "common/painter/base/error_report.h"
#include "common/painter/base/functor_call.h"
#include "common/painter/base/keep_state.h"
#include "common/painter/base/painter_pause_guard.h"
#include "common/painter/base/scoped_guard.h"
#include "common/painter/core/painter.h"
#include "common/painter/files/file_format.h"
#include "common/painter/files/regular_file.h"
#include "common/painter/image/image.h"
#include "common/painter/image/qcolor_conversions.h"
#include "common/painter/layers/layer.h"
#include "common/painter/layers/layer_bitmap.h"
#include "common/painter/layers/layer_editable.h"
#include "common/painter/layers/layer_manager.h"
#include "common/painter/view/canvas.h"
#include "common/qt/app/auto_save.h"
#include "common/qt/app/drop_address.h"
#include "common/qt/app/file_flow_rules.h"
#include "common/qt/canvas/glwidget.h"
#include "common/qt/online/remote_data.h"
#include "common/qt/dialogs/dialog_new_artwork.h"
#include "common/qt/dialogs/dialog_question.h"
#include "common/qt/dialogs/dialog_tutorial.h"
#include "common/qt/dialogs/dialog_resize_artwork.h"
#include "common/qt/timeline/timeline_dock.h"
#include "common/qt/widgets/image_helpers.h"
#include "common/qt/widgets/lambda_connector_helper.h"
#include "common/qt/widgets/message_helpers.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QDomDocument>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QPointer>
#include <QImageWriter>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QSaveFile>
#include <QThread>
#include <QTimer>
#include <cmath>
#include <stdexcept>
#include <utility>
#include <vector>

namespace
{
// Returned without a dot. Suffixes elsewhere are lower-cased before they are compared with it,
// except in HandleDrop, where the dropped path's suffix is compared exactly.
QString artwork_extension()
{
    return QStringLiteral("hlv");
}

// The cap handed to recent_list_with. The menu shows only as many entries as mRecentFileActions
// holds, since UpdateRecentFileActions takes the smaller of the two counts.
constexpr int kRecentFiles = 15;

// Writes the composed artwork as one flat picture, through a temporary file beside the target.
void write_flat_picture(Painter* painter, QString const& file, QString const& suffix)
{
    // Callers have already checked that the painter is a Painter; this function does not check it
    // again.
    Canvas* canvas = painter->GetCanvas();
    QImage picture;
    {
        // The canvas mutex is held only while the image and its DPI are read. The format
        // conversion and the disk write below run after it is released.
        QMutexLocker lock(canvas->GetMutex().GetMutex());
        BoundingBox<int> const box = canvas->GetSafeBoundingBox();
        // The picture covers only the box's region of the canvas image, so whatever lies outside
        // GetSafeBoundingBox is not exported.
        picture = image_to_qimage(*canvas->GetImage(), box.x0, box.y0, box.x1, box.y1);
        // A null picture counts as an allocation failure. It is thrown as bad_alloc, which
        // WriteArtworkFileOrSay catches as a std::exception and reports with its message.
        if (picture.isNull())
            throw std::bad_alloc();
        // QImage keeps resolution in dots per metre, so the canvas DPI is converted. The open path
        // turns it back with a factor of 0.0254.
        int const dotsPerMetre = FileFormat::DotsPerMetre(canvas->GetDpi());
        picture.setDotsPerMeterX(dotsPerMetre);
        picture.setDotsPerMeterY(dotsPerMetre);
    }
    // The suffix doubles as the QImageWriter format name for png, bmp and tif; jpg alone is
    // renamed to "jpeg" below.
    QByteArray format = suffix.toLatin1();
    // A quality of -1 leaves the writer's default in place; only JPEG reads a quality from the
    // settings.
    int quality = -1;
    if (suffix == "jpg") {
        format = "jpeg";
        Settings settings;
        settings.beginGroup("general");
        // The jpeg_quality setting, read with the bounds 0 and 100 and the fallback 99 that are
        // passed to ReadInt.
        quality = settings.ReadInt("jpeg_quality", 0, 100, 99);
        settings.endGroup();
    }
    // JPEG and BMP get an opaque RGB32 picture; PNG and TIFF keep their alpha in ARGB32. The
    // conversion can fail for lack of memory, which the check below catches.
    if (suffix == "jpg" || suffix == "bmp")
        picture = picture.convertToFormat(QImage::Format_RGB32);
    else
        picture = picture.convertToFormat(QImage::Format_ARGB32);
    if (picture.isNull())
        throw std::bad_alloc();
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a write that
    // fails leaves an existing file as it was.
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly))
        throw std::runtime_error(QCoreApplication::translate("MainWindow", "Can not create the file.")
                                     .toUtf8()
                                     .toStdString());
    QImageWriter writer(&out, format);
    writer.setQuality(quality);
    if (!writer.write(picture)) {
        // Cancelling makes the save file drop its temporary, so the target file is never touched.
        out.cancelWriting();
        throw std::runtime_error(writer.errorString().toUtf8().toStdString());
    }
    // The commit itself can fail when the temporary cannot take the target's place; its error
    // string becomes the message.
    if (!out.commit())
        throw std::runtime_error(out.errorString().toUtf8().toStdString());
}
} // namespace

// ---- closing -----------------------------------------------------------------------------------

void MainWindow::CloseArtwork(std::function<void()> continuation)
{
    // Null when the interface is not a Painter. Every use below checks for that and falls back to
    // "saved, own format".
    auto* painter = dynamic_cast<Painter*>(mpPainter);
    // A close that arrives while an earlier one waits for the painter's queue returns here, and
    // its continuation never runs.
    if (mClosingArtwork)
        return;
    {
        // A save still queued in the painter thread decides whether there is anything to ask,
        // and leaves the file's name and its recent entry for this thread: both come first. A
        // paused painter would not say so: the pause only waits for a pass, not for its queue.
        ScopedGuard closing([this] { mClosingArtwork = false; });
        // The flag is set before the wait starts, so a close that events served during the wait
        // might start is dropped. The guard clears the flag when the block is left, even by an
        // exception.
        mClosingArtwork = true;
        if (painter)
            serve_until_posted_work_ran(painter->thread());
    }
    // The pause lasts until this method returns. It covers the question dialog and, on Yes, the
    // hand-off of the save, which takes a pause of its own.
    PainterPauseGuard pause(mpPainter);
    int count = 0;
    bool singleBitmap = false;
    // Without a painter or a layer manager, the count stays 0 and singleBitmap stays false.
    if (LayerManager* layers = mpPainter ? mpPainter->GetLayerManager() : nullptr) {
        count = layers->GetLayerCount();
        if (count == 1)
            if (Layer* layer = layers->GetLayerAt(0))
                singleBitmap = layer->GetType() == LayerType::BITMAP;
    }
    bool const saved = painter ? painter->IsArtworkSaved() : true;
    bool const own = painter ? painter->IsSavedInOwnFormat() : true;
    // choose_close_question turns the layer count, the single-bitmap case and the two flags into
    // one of three outcomes: no question, the plain question, or the question with the note.
    CloseQuestion::Enum const kind = choose_close_question(count, singleBitmap, saved, own);
    // With nothing to ask, the continuation runs at once, in the calling thread.
    if (kind == CloseQuestion::NONE) {
        if (continuation)
            continuation();
        return;
    }
    QString text = tr("Do you want to save changes?");
    // The note names the artwork's own extension; the question otherwise reads the same.
    if (kind == CloseQuestion::WITH_NOTE)
        text = tr("Do you want to save changes?\n\nNote: You should save it in .%1 format to keep all artwork data.")
                   .arg(artwork_extension());
    DialogQuestion question(app_name(), text, DialogQuestion::YES | DialogQuestion::NO | DialogQuestion::CANCEL,
                            DialogQuestion::YES, this);
    question.exec();
    switch (question.mAnswer) {
    case DialogQuestion::YES:
        // On Yes, the continuation goes with the save. It runs only after the file was written, in
        // the painter thread, or after the Save As dialog led to a write; a failed save drops it.
        SaveFile(continuation);
        break;
    case DialogQuestion::NO:
        if (continuation)
            continuation();
        break;
    // On Cancel, or when the dialog is closed, nothing happens: the artwork stays and the
    // continuation is dropped.
    default:
        break;
    }
}

// ---- current file, title, recent files, folders ------------------------------------------------

void MainWindow::SetCurrentFilename(QString const& name)
{
    // Save and open jobs call this from the painter thread. Settings, menu actions, the save
    // dialog and the title belong to the GUI thread, so the call is posted there, and the QPointer
    // covers a window that is gone before it runs.
    if (QThread::currentThread() != QCoreApplication::instance()->thread()) {
        QPointer<MainWindow> self(this);
        exec_in_gui_thread(
            [self, name] {
                if (self)
                    self->SetCurrentFilename(name);
            },
            "");
        return;
    }
    // The name is stored even when empty; an empty name means the artwork is untitled.
    mCurrentFilename = name;
    // Empty names never enter the recent list, and the menu is refreshed only when the list
    // changed.
    if (!name.isEmpty()) {
        Settings settings;
        settings.beginGroup("recent");
        QStringList const list =
            recent_list_with(settings.value("fileList").toStringList(), name, kRecentFiles);
        settings.setValue("fileList", list);
        settings.endGroup();
        UpdateRecentFileActions();
    }
    QString title = app_title();
    // An untitled artwork shows a default file name with the artwork extension. The same name is
    // preselected in the save dialog below.
    QString const shown =
        name.isEmpty() ? QStringLiteral("HalvaneArtwork.") + artwork_extension() : QFileInfo(name).fileName();
    auto* painter = dynamic_cast<Painter*>(mpPainter);
    // The file name and the unsaved marker go into the title only once both the window and the
    // painter report the core ready. Before that, the title is only the application title.
    bool const ready = mPainterCoreInitialized && painter && painter->IsCoreInitialized();
    if (ready) {
        title += " | " + shown;
        // The asterisk marks unsaved changes. OnSavedStateChanged calls this method again so that
        // the mark follows the painter's flag.
        if (!painter->IsArtworkSaved())
            title += "*";
    }
    if (mpFileDialogSave) {
        mpFileDialogSave->selectFile(shown);
        // Matches a filter whose parenthesised part lists "*.<suffix>". For "cat.PNG" the suffix
        // is lowered to "png", so "Images (*.png *.jpg)" matches, and the first filter that
        // matches is selected.
        QRegularExpression const pattern("\\(.*\\*\\." + QRegularExpression::escape(QFileInfo(shown).suffix().toLower()) +
                                         ".*\\)");
        for (QString const& filter : mpFileDialogSave->nameFilters())
            if (pattern.match(filter).hasMatch()) {
                mpFileDialogSave->selectNameFilter(filter);
                break;
            }
    }
    // The canvas size text goes after the file name, and only once the core is ready.
    if (ready)
        if (Canvas* canvas = painter->GetCanvas()) {
            QString const size = canvas->GetSizeText();
            if (!size.isEmpty())
                title += " | " + size;
        }
    setWindowTitle(title);
}

void MainWindow::OnSavedStateChanged()
{
    // An edit after a close was allowed asks again at the next close.
    if (auto* painter = dynamic_cast<Painter*>(mpPainter))
        if (!painter->IsArtworkSaved())
            mCloseAccepted = false;
    // Reapplies the current name so that the title's asterisk follows the saved flag. A named file
    // also goes through recent_list_with and the menu refresh again.
    SetCurrentFilename(mCurrentFilename);
}

void MainWindow::UpdateRecentFileActions()
{
    Settings settings;
    settings.beginGroup("recent");
    QStringList const files = settings.value("fileList").toStringList();
    settings.endGroup();
    // The number of visible entries. With 3 stored files and 15 actions, the first 3 actions show
    // and the other 12 are hidden; files beyond the action count are not shown.
    int const n = std::min<int>(files.size(), int(mRecentFileActions.size()));
    for (int k = 0; k < int(mRecentFileActions.size()); ++k) {
        QAction* action = mRecentFileActions[size_t(k)];
        if (k < n) {
            // The "&" before the 1-based number makes it the menu mnemonic. The text shows only
            // the file name, while the full path goes into the data that OpenRecentArtwork reads.
            action->setText(tr("&%1 %2").arg(k + 1).arg(QFileInfo(files.at(k)).fileName()));
            action->setData(files.at(k));
            action->setVisible(true);
        } else {
            action->setVisible(false);
        }
    }
}

void MainWindow::SetDialogDirsFromSettings()
{
    QPointer<MainWindow> self(this);
    // Open and import jobs call this from the painter thread, and the file dialogs belong to the
    // GUI thread, so the work goes through exec_in_gui_thread.
    exec_in_gui_thread(
        [self] {
            if (!self)
                return;
            Settings settings;
            QString const pictures = dialogs_location();
            // The program's own folders (the auto-save copy lies there) are no place for the user's
            // files: a dialog pointed there, or at a folder that is gone, starts in the pictures
            // folder instead.
            QString const data = QDir::cleanPath(data_location());
            auto folder = [&settings, &pictures, &data](char const* key) {
                // The stored folder is cleaned before it is compared, and the pictures folder is
                // the fallback when the key is unset.
                QString const stored = QDir::cleanPath(settings.value(key, pictures).toString());
                // Only the data folder itself or a path under it with a "/" counts. With data
                // "/x/app", "/x/app/saves" is the program's own, while "/x/app-old" is not.
                bool const ours = !data.isEmpty() && (stored == data || stored.startsWith(data + '/'));
                return ours || !QFileInfo(stored).isDir() ? pictures : stored;
            };
            QString const openSave = folder("open_save_file_path");
            QString const exportPath = folder("export_file_path");
            // Open, import and save share the open_save_file_path folder; export keeps its own
            // folder.
            for (QFileDialog* dialog : {self->mpFileDialogOpen, self->mpFileDialogImport, self->mpFileDialogSave})
                if (dialog)
                    dialog->setDirectory(openSave);
            if (self->mpFileDialogExport)
                self->mpFileDialogExport->setDirectory(exportPath);
        },
        "");
}

// ---- saving ------------------------------------------------------------------------------------

void MainWindow::SaveFile()
{
    // The slot form, which runs no continuation.
    SaveFile([] {});
}

void MainWindow::SaveFile(std::function<void()> continuation)
{
    SaveCurrentFile(std::move(continuation), false);
}

void MainWindow::SaveFileIterative(std::function<void()> continuation)
{
    SaveCurrentFile(std::move(continuation), true);
}

void MainWindow::SaveFileAs()
{
    SaveFileAs([] {});
}

void MainWindow::SaveFileAs(std::function<void()> continuation)
{
    // The continuation waits in the member until the dialog is accepted. A second Save As before
    // that replaces it, and a rejected dialog never runs it.
    mSaveContinuation = std::move(continuation);
    // open() returns at once; the write happens later, in SaveDialogAccepted.
    mpFileDialogSave->open();
}

void MainWindow::SaveDialogAccepted()
{
    // Hands over the continuation that SaveFileAs stored. The save is never iterative from here.
    DialogAccepted(mpFileDialogSave, "open_save_file_path", mSaveContinuation);
}

void MainWindow::SaveCurrentFile(std::function<void()> continuation, bool iterative)
{
    // Without a painter, the layer count passed to choose_save is 0.
    int layers = 0;
    if (LayerManager* manager = mpPainter ? mpPainter->GetLayerManager() : nullptr)
        layers = manager->GetLayerCount();
    // choose_save decides from the current name, the layer count and the own extension whether to
    // ask for a name; otherwise the current name is written again, numbered when iterative.
    if (choose_save(mCurrentFilename, layers, artwork_extension()) == SaveChoice::SAVE_AS)
        SaveFileAs(std::move(continuation));
    else
        SaveFile(mCurrentFilename, std::move(continuation), iterative);
}

QString MainWindow::AcceptedFileName(QFileDialog* dialog, QString const& key)
{
    // With no selection, nothing is remembered and the empty name makes the caller do nothing.
    QStringList const files = dialog->selectedFiles();
    if (files.isEmpty())
        return QString();
    // A name typed without a suffix takes the selected filter's suffix, so "sketch" with a
    // "(*.png)" filter becomes "sketch.png".
    QString const name = name_with_filter_suffix(files.first(), dialog->selectedNameFilter());
    {
        // Scoped so that this Settings object is gone before SetDialogDirsFromSettings opens its
        // own.
        Settings settings;
        settings.setValue(key, QFileInfo(name).absolutePath());
    }
    // All four dialogs take their folders again, so the one just used starts there next time.
    SetDialogDirsFromSettings();
    return name;
}

void MainWindow::DialogAccepted(QFileDialog* dialog, QString const& key, std::function<void()> continuation)
{
    QString const name = AcceptedFileName(dialog, key);
    // A cancelled or empty selection writes nothing, and the continuation does not run.
    if (!name.isEmpty())
        SaveFile(name, std::move(continuation), false);
}

QString MainWindow::NextNumberedFileName(QString const& path)
{
    return next_numbered_file_name(path);
}

void MainWindow::SaveFile(QString const& name, std::function<void()> continuation, bool iterative)
{
    // Without a Painter nothing is written and the continuation is dropped.
    auto* painter = dynamic_cast<Painter*>(mpPainter);
    if (!painter)
        return;
    PainterPauseGuard pause(mpPainter);
    // The job runs in the painter thread. It captures the name, the continuation and the flag by
    // value, because the caller's objects may be gone by then.
    exec_in_thread_keepstate(
        mpPainter, painter->thread(),
        [this, painter, name, continuation, iterative] {
            // Processing start and end nest. The guard emits the end on every way out, including
            // the early return after a failed write.
            emit ProcessingStart();
            ScopedGuard end([this] { emit ProcessingEnd(); });
            // An iterative save writes a numbered variant, which then becomes the current name, so
            // the next iterative save numbers on from it.
            QString const file = iterative ? NextNumberedFileName(name) : name;
            // A failure changes nothing: the name, the flags and the recent list stay, the
            // continuation (a close among them) does not run.
            if (!WriteArtworkFileOrSay(file))
                return;
            // Called from the painter thread, so it posts itself to the GUI thread. The title and
            // the recent list are updated there, later.
            SetCurrentFilename(file);
            // Only the artwork extension counts as the own format, in any letter case;
            // "sketch.PNG" is saved but is not own.
            bool const own = QFileInfo(file).suffix().toLower() == artwork_extension();
            // The flat formats are marked saved too, but SetSavedState(false) keeps the fact that
            // the work is not in its own format. CloseArtwork hands that fact to
            // choose_close_question.
            painter->SetArtworkSaved(true);
            painter->SetSavedState(own);
            // Runs in the painter thread, only after the write and the flag updates succeeded.
            if (continuation)
                continuation();
        },
        "");
}

bool MainWindow::WriteArtworkFileOrSay(QString const& file)
{
    try {
        // Any std::exception from the writer, bad_alloc included, ends as a message with the
        // absolute path and an answer of false.
        WriteArtworkFile(file);
        return true;
    } catch (std::exception const& e) {
        show_error(tr("Unable to save the file '%1'.\n\nError: %2")
                       .arg(QFileInfo(file).absoluteFilePath(), exception_message(e)));
        return false;
    }
}

void MainWindow::WriteArtworkFile(QString const& file)
{
    // Only SaveFile and ExportFile jobs call this, and both have checked that the painter is a
    // Painter.
    auto* painter = dynamic_cast<Painter*>(mpPainter);
    // The suffix is lower-cased, so "A.PNG" takes the png path.
    QString const suffix = QFileInfo(file).suffix().toLower();
    if (suffix == artwork_extension()) {
        // The writer turns every layer into a picture of the canvas's size through this one.
        QImage scratch(painter->GetCanvas()->GetWidth(), painter->GetCanvas()->GetHeight(), QImage::Format_ARGB32);
        // A null scratch picture means the canvas-sized allocation failed. It is reported like any
        // other memory failure.
        if (scratch.isNull())
            throw std::bad_alloc();
        FileFormat::SaveArtwork(file, painter, &scratch);
        return;
    }
    // Anything else throws, so "a.gif" ends as "Unknown file format 'gif'" in the save error.
    if (suffix == "png" || suffix == "jpg" || suffix == "bmp" || suffix == "tif") {
        write_flat_picture(painter, file, suffix);
        return;
    }
    throw std::runtime_error(tr("Unknown file format '%1'.").arg(suffix).toUtf8().toStdString());
}

// ---- export and import -------------------------------------------------------------------------

void MainWindow::Export()
{
    // Returns at once; the file is written from ExportDialogAccepted.
    mpFileDialogExport->open();
}

void MainWindow::ExportDialogAccepted()
{
    // An export is a copy: the artwork keeps its own file, so a later Save never flattens it into
    // the picture.
    QString const name = AcceptedFileName(mpFileDialogExport, "export_file_path");
    // A cancelled dialog exports nothing.
    if (!name.isEmpty())
        ExportFile(name);
}

void MainWindow::ExportFile(QString const& name)
{
    auto* painter = dynamic_cast<Painter*>(mpPainter);
    if (!painter)
        return;
    // The painter is paused while the export job is handed to its thread, as for a save.
    PainterPauseGuard pause(mpPainter);
    exec_in_thread_keepstate(
        mpPainter, painter->thread(),
        [this, name] {
            emit ProcessingStart();
            ScopedGuard end([this] { emit ProcessingEnd(); });
            // The answer is not needed: a failure has already shown its message, and no name, flag
            // or recent entry changes either way.
            WriteArtworkFileOrSay(name);
        },
        "");
}

void MainWindow::ShowImportDialog()
{
    // A missing import dialog makes the command do nothing.
    if (mpFileDialogImport)
        mpFileDialogImport->open();
}

void MainWindow::ImportFile()
{
    auto* painter = dynamic_cast<Painter*>(mpPainter);
    // Without a Painter there is no thread to run the import in.
    if (!painter)
        return;
    // The selection is read here, in the GUI thread; the job only gets the names.
    QStringList const files = mpFileDialogImport->selectedFiles();
    PainterPauseGuard pause(mpPainter);
    exec_in_thread_keepstate(
        mpPainter, painter->thread(), [this, files] { ImportSelectedFile(files); }, "");
}

void MainWindow::ImportSelectedFile(QStringList const& files)
{
    // Only the first selected file is imported; any others are ignored.
    if (files.isEmpty())
        return;
    QString const file = files.first();
    {
        Settings settings;
        // Imports share the open and save folder key, so the open and save dialogs follow the
        // import's folder too.
        settings.setValue("open_save_file_path", QFileInfo(file).absolutePath());
    }
    SetDialogDirsFromSettings();
    // The job runs in the painter thread and hands the placing back to the GUI thread, where the
    // canvas may already be gone.
    QPointer<GLWidget> canvas(mpCanvas);
    exec_in_gui_thread(
        [canvas, file] {
            // The canvas places the picture when it offers the placing.
            if (canvas && canvas->metaObject()->indexOfMethod("ImportPicture(QString)") >= 0)
                QMetaObject::invokeMethod(canvas, "ImportPicture", Q_ARG(QString, file));
        },
        "");
}

// ---- opening -----------------------------------------------------------------------------------

void MainWindow::OpenArtwork()
{
    // An empty name asks the close question and then shows the open dialog.
    OpenArtwork(QString());
}

void MainWindow::OpenArtwork(QString const& file)
{
    QPointer<MainWindow> self(this);
    // Runs only once the close question is settled. On Yes it runs in the painter thread after the
    // save; on No, or with nothing to ask, it runs in the calling thread, so self is checked
    // first.
    CloseArtwork([self, file] {
        if (!self)
            return;
        PainterPauseGuard pause(self->mpPainter);
        if (!file.isEmpty()) {
            auto* painter = dynamic_cast<Painter*>(self->mpPainter);
            if (!painter)
                return;
            MainWindow* window = self;
            // The job captures a plain pointer taken from self, which was checked just before.
            self->ReplaceArtworkJob([window, file] { window->OpenArtwork_Process(file); });
        } else {
            // This continuation may run in the painter thread, and the open dialog belongs to the
            // GUI thread.
            exec_in_gui_thread(
                [self] {
                    if (!self)
                        return;
                    // Clearing the selection keeps the last file's name from being preselected.
                    self->mpFileDialogOpen->selectFile(QString());
                    self->mpFileDialogOpen->open();
                },
                "");
        }
    });
}

void MainWindow::OpenDialogAccepted()
{
    // No close question here: OpenArtwork asked it before the dialog opened.
    QStringList const files = mpFileDialogOpen->selectedFiles();
    auto* painter = dynamic_cast<Painter*>(mpPainter);
    if (files.isEmpty() || !painter)
        return;
    QString const file = files.first();
    PainterPauseGuard pause(mpPainter);
    ReplaceArtworkJob([this, file] { OpenArtwork_Process(file); });
}

void MainWindow::OpenRecentArtwork()
{
    // sender() is null when the slot is called directly rather than by a signal; then nothing
    // opens.
    auto* action = qobject_cast<QAction*>(sender());
    if (!action)
        return;
    // The path is taken now: the action may show another file by the time the job runs.
    QString const file = action->data().toString();
    // The close question may save first, and the continuation may then run in the painter thread.
    QPointer<MainWindow> self(this);
    CloseArtwork([self, file] {
        if (!self)
            return;
        auto* painter = dynamic_cast<Painter*>(self->mpPainter);
        if (!painter)
            return;
        PainterPauseGuard pause(self->mpPainter);
        MainWindow* window = self;
        self->ReplaceArtworkJob([window, file] { window->OpenArtwork_Process(file); });
    });
}

void MainWindow::OpenArtwork_Process(QString const& path, bool recovered)
{
    auto* painter = dynamic_cast<Painter*>(mpPainter);
    if (!painter)
        return;
    // Every way out of the job, returns and exceptions alike, ends with the guard's ProcessingEnd.
    emit ProcessingStart();
    ScopedGuard end([this] { emit ProcessingEnd(); });
    QFileInfo const info(path);
    // A recovered copy lies in the program's own folder: the user's last folder stays.
    if (!recovered) {
        Settings settings;
        settings.setValue("open_save_file_path", info.absolutePath());
    }
    // Runs even for a recovered copy, so the dialogs take the folders from the settings again.
    SetDialogDirsFromSettings();
    // A missing file leaves the current artwork alone. It is dropped from the recent list, matched
    // by its exact string, and the menu is refreshed in the GUI thread.
    if (!info.exists()) {
        show_error(tr("File does not exist: '%1'.").arg(info.absoluteFilePath()));
        {
            Settings settings;
            settings.beginGroup("recent");
            QStringList list = settings.value("fileList").toStringList();
            list.removeAll(path);
            settings.setValue("fileList", list);
            settings.endGroup();
        }
        QPointer<MainWindow> self(this);
        exec_in_gui_thread(
            [self] {
                if (self)
                    self->UpdateRecentFileActions();
            },
            "");
        return;
    }
    // A pipe or a device would block the reading for ever.
    if (!is_regular_file(path)) {
        // Refused before any reading, with the same message as an unreadable file.
        show_error(tr("Unable to open the file '%1'.").arg(info.absoluteFilePath()));
        return;
    }
    // Until the old artwork is given up a failure leaves it, its name and its flags as they were.
    bool givenUp = false;
    try {
        // is_artwork_file decides between the artwork reader and the picture loader.
        if (is_artwork_file(path, artwork_extension())) {
            QDomDocument document;
            // The XML is read first, only to check it, while the old artwork still stands.
            if (!FileFormat::ReadArtworkXml(path, document)) {
                show_error(tr("Unable to open the file '%1'.").arg(info.absoluteFilePath()));
                return;
            }
            // The reader adds the file's layers to the painter's: they go into a fresh canvas of
            // the file's size, which is checked like a picture's before the old one goes.
            QDomElement const canvas = document.documentElement().firstChildElement(QStringLiteral("canvas"));
            bool widthOk = false;
            bool heightOk = false;
            int const width = canvas.attribute(QStringLiteral("width")).toInt(&widthOk);
            int const height = canvas.attribute(QStringLiteral("height")).toInt(&heightOk);
            // Both sizes must parse and be at least 1. The product is taken in 64 bits, so 100000
            // x 100000 is compared with kMaxLoadImagePixels without overflowing int.
            if (!widthOk || !heightOk || width < 1 || height < 1 ||
                qint64(width) * qint64(height) > kMaxLoadImagePixels) {
                show_error(tr("Unable to open the file '%1'.").arg(info.absoluteFilePath()));
                return;
            }
            // The file's safe band, so its margin pictures are made with the canvas; the reader
            // checks it and refuses a band that leaves no artwork.
            int margin = canvas.attribute(QStringLiteral("safe_boundary")).toInt();
            // Twice the margin must stay below each side. With width 100 and margin 50, 100 >=
            // 100, so the margin becomes 0; a negative margin becomes 0 as well.
            if (margin < 0 || qint64(margin) * 2 >= width || qint64(margin) * 2 >= height)
                margin = 0;
            // From here on, a failure cannot bring the old artwork back, so the catch below sets
            // up a blank default canvas.
            givenUp = true;
            bool loaded = false;
            // The load runs inside the new-artwork callback. loaded is read right after the call,
            // so the code relies on the callback having run by then.
            painter->SetupNewArtwork(
                float(width), float(height), margin,
                [&loaded, &path, painter] { loaded = FileFormat::LoadArtwork(path, painter); }, false);
            // A failed load throws. The catch then shows the message and replaces the half-built
            // artwork with a blank default.
            if (!loaded)
                throw std::runtime_error(tr("The file is damaged.").toUtf8().toStdString());
            // The units the artwork was set up in come back with it; unknown ones read as pixels.
            int const units = canvas.attribute(QStringLiteral("units")).toInt();
            // Values outside the PIXELS to INCHES range of Canvas::Units fall back to PIXELS.
            painter->GetCanvas()->SetUnits(units >= Canvas::Units::PIXELS && units <= Canvas::Units::INCHES
                                               ? units
                                               : int(Canvas::Units::PIXELS));
            // Returns before SetCurrentFilename(path), so the auto-save path never becomes the
            // current name or a recent entry.
            if (recovered) {
                painter->SetArtworkSaved(false);
                SetCurrentFilename(QString());
                return;
            }
            // An artwork read from its own format starts saved and in its own format.
            painter->SetArtworkSaved(true);
            painter->SetSavedState(true);
        } else {
            QImage picture;
            try {
                load_image(picture, path);
            } catch (std::bad_alloc const&) {
                throw;
            } catch (std::exception const&) {
                show_error(tr("Unable to open the file '%1'.").arg(info.absoluteFilePath()));
                return;
            }
            givenUp = true;
            // A picture opens on a canvas of exactly its size, with no margin.
            painter->SetupNewArtwork(
                float(picture.width()), float(picture.height()),
                [painter, &picture] {
                    LayerManager* layers = painter->GetLayerManager();
                    // A transparent bitmap layer named "Image" takes the picture's pixels. A field
                    // layer follows, the layer at position 1 is moved to 0 and position 0 is made
                    // current, the same steps as for a new artwork.
                    Layer* layer = layers->AddNewLayerBitmap(ColorAuc(0, 0, 0, 0));
                    if (layer) {
                        layer->SetName("Image");
                        if (auto* bitmap = dynamic_cast<LayerBitmap*>(layer))
                            copy_qimage_to_image(picture, *bitmap->GetImage(), 0, 0, -1, -1, 0, 0);
                        if (Layer* field = layers->AddNewLayerKestra())
                            field->SetName("Halvane");
                        layers->MoveLayer(1, 0);
                        layers->SetCurrentLayerByPosition(0, true);
                        layers->UpdateLayerAt(0);
                        // Dots per metre to DPI: 11811 x 0.0254 gives about 300. A zero or
                        // negative result leaves the canvas DPI unchanged.
                        double const dpi = double(picture.dotsPerMeterX()) * 0.0254;
                        if (dpi > 0.0)
                            painter->GetCanvas()->SetDpi(float(dpi));
                    }
                    painter->UpdateOldSnapPix();
                },
                false);
            // A picture opens as saved but not in the own format, so closing and saving treat it
            // like a flat file.
            painter->SetArtworkSaved(true);
            painter->SetSavedState(false);
        }
        // Only a successful open reaches this line; it makes the path current and adds it to the
        // recent list.
        SetCurrentFilename(path);
    } catch (std::exception const& e) {
        show_error(tr("Unable to open the file '%1'.\n\nError: %2")
                       .arg(info.absoluteFilePath(), exception_message(e)));
        // A failure before the old artwork was given up leaves everything as it was, apart from
        // the message.
        if (!givenUp)
            return;
        // The fallback is a blank 1280 x 720 canvas, then 800 x 600. A failure of the last one
        // leaves the method as an exception.
        try {
            painter->SetupNewArtwork(1280.0f, 720.0f, [] {}, false);
        } catch (std::exception const&) {
            painter->SetupNewArtwork(800.0f, 600.0f, [] {}, false);
        }
    }
}

// ---- command line ------------------------------------------------------------------------------

void MainWindow::ParseArgs(QStringList const& arguments)
{
    // arguments[0] is the program, so exactly one more argument that exists, as in "app
    // picture.png", becomes the start-up file. It skips the new-artwork dialog, and no option is
    // parsed then.
    if (arguments.size() == 2 && QFileInfo::exists(arguments.at(1))) {
        mStartupFile = QFileInfo(arguments.at(1)).absoluteFilePath();
        mShowNewArtworkAtStartup = false;
        return;
    }
    for (int i = 0; i < arguments.size(); ++i) {
        QString const& entry = arguments.at(i);
        if (entry == "-replay-mouse") {
            // The recording's name follows; as the last entry there is nothing to replay.
            if (i + 1 >= arguments.size())
                break;
            QString const file = arguments.at(++i);
            auto* painter = dynamic_cast<Painter*>(mpPainter);
            // Without a Painter the option is skipped, but its file name has already been
            // consumed, so parsing goes on after it.
            if (!painter)
                continue;
            QPointer<MainWindow> self(this);
            painter->AddBeforeMainLoopEvent(
                [self, painter, file] {
                    // Connected before ReplayMouse starts, so the finish signal cannot come before
                    // anyone listens.
                    new LambdaConnectorHelper(painter, SIGNAL(ReplayMouseFinished()), [self] {
                        // The replay ends in the painter thread; the window closes in the GUI thread.
                        exec_in_gui_thread(
                            [self] {
                                if (!self)
                                    return;
                                self->mCloseAccepted = true;
                                self->close();
                            },
                            "");
                    });
                    painter->ReplayMouse(file);
                },
                true);
        } else if (entry == "-disable-debug") {
            Dbg::Instance().SetEnabled(false);
        } else if (entry == "-fluid-engine") {
            // A missing engine name ends the parsing.
            if (i + 1 >= arguments.size())
                break;
            QString const name = arguments.at(++i);
            auto* painter = dynamic_cast<Painter*>(mpPainter);
            if (!painter)
                continue;
            // Engine names other than these three are ignored.
            if (name == "opencl")
                painter->select_fluid_engine_opencl();
            else if (name == "cpp")
                painter->select_fluid_engine_cpp();
            else if (name == "simdmp")
                painter->select_fluid_engine_simdmp();
        }
    }
}

// ---- new and resized artwork -------------------------------------------------------------------

void MainWindow::CreateNewArtwork()
{
    QPointer<MainWindow> self(this);
    CloseArtwork([self] {
        // After "Yes" to saving, the save job runs this in the painter thread: the dialog belongs
        // to the GUI thread, and the painter stays paused while it is open.
        exec_in_gui_thread(
            [self] {
                if (!self)
                    return;
                PainterPauseGuard pause(self->mpPainter);
                // Modal. The pause guard keeps the painter paused until the dialog closes.
                self->mpDialogNewArtwork->exec();
            },
            "");
    });
}

void MainWindow::DialogNewArtworkAccepted()
{
    float const w = mpDialogNewArtwork->GetWidth();
    float const h = mpDialogNewArtwork->GetHeight();
    // The safe boundary value, used below as a percentage of the mean side.
    float const p = float(mpDialogNewArtwork->GetSafeBoundary());
    // The dialog has written its frame rate into the settings, where the play clock reads it.
    if (mpTimelineDock) {
        mpTimelineDock->ApplyFrameRate();
        mpTimelineDock->SetLooping(mpDialogNewArtwork->IsLooping());
    }
    // The margin is p percent of the mean side: (w + h) / 2 x p / 100. For 1920 x 1080 at 5 this
    // is 3000 x 5 x 0.005 = 75 pixels; the sides are rounded before the sum.
    int const margin = int((std::round(w) + std::round(h)) * p * 0.005f);
    SetupNewArtwork(w, h, mpDialogNewArtwork->GetDpi(), mpDialogNewArtwork->GetUnits(), margin);
}

void MainWindow::SetupNewArtwork(float width, float height, int dpi, int units, int margin)
{
    auto* painter = dynamic_cast<Painter*>(mpPainter);
    if (!painter)
        return;
    // The dialog is read here: the job may run in the painter thread.
    QColor background(0, 0, 0, 0);
    // In the GUI thread the colour comes from the dialog. Elsewhere it is the last colour
    // remembered, which starts as transparent black.
    if (QThread::currentThread() == thread() && mpDialogNewArtwork)
        background = mpDialogNewArtwork->GetBackgroundColor();
    else
        background = mNewArtworkBackground;
    // Remembered for later calls that come from other threads.
    mNewArtworkBackground = background;
    ReplaceArtworkJob([this, width, height, dpi, units, margin, background] {
        SetupNewArtworkJob(width, height, dpi, units, margin, background, false);
    });
}

void MainWindow::SetupNewArtworkJob(float width, float height, int dpi, int units, int margin, QColor background,
                                    bool nested)
{
    // Not checked here, because SetupNewArtwork has checked it before queuing the job.
    auto* painter = dynamic_cast<Painter*>(mpPainter);
    emit ProcessingStart();
    ScopedGuard end([this] { emit ProcessingEnd(); });
    QString const fatal =
        tr("Could not allocate enough memory for a new canvas. \n\n Try to close other applications and run %1 again.")
            .arg(app_name());
    try {
        // The canvas adds the margin on each side: 1920 x 1080 with margin 75 becomes 2070 x 1230.
        painter->SetupNewArtwork(
            width + 2.0f * float(margin), height + 2.0f * float(margin), margin,
            [painter, margin, background] {
                LayerManager* layers = painter->GetLayerManager();
                painter->GetCanvas()->SetSafeMargin(margin);
                if (Layer* image = layers->AddNewLayerBitmap(ColorAuc(0, 0, 0, 0)))
                    image->SetName("Image");
                if (Layer* field = layers->AddNewLayerKestra())
                    field->SetName("Halvane");
                layers->MoveLayer(1, 0);
                layers->SetBackgroundColor(from_qcolor(background));
                layers->SetCurrentLayerByPosition(0, true);
                layers->UpdateLayerAt(0);
            },
            false);
        // A DPI of 0 keeps the canvas's current DPI; the fallback attempt passes 0.
        if (dpi > 0)
            painter->GetCanvas()->SetDpi(float(dpi));
        painter->GetCanvas()->SetUnits(units);
        // A new artwork always starts with a sample factor of 1.
        painter->SetSampleFactor(1.0f);
        SetCurrentFilename(QString());
    } catch (std::exception const&) {
        // The fallback attempt hands its failure to the attempt that started it, which turns it
        // into a critical error.
        if (nested)
            throw;
        // When the request is no larger than 800 x 600, the fallback cannot help. A failing 640 x
        // 480 is therefore fatal at once.
        if (800.0f * 600.0f >= width * height)
            throw critical_error(fatal.toUtf8().toStdString());
        try {
            SetupNewArtworkJob(800.0f, 600.0f, 0, Canvas::Units::PIXELS, 0, background, true);
        } catch (std::exception const&) {
            throw critical_error(fatal.toUtf8().toStdString());
        }
        // Shown only after the 800 x 600 fallback succeeded.
        show_error(tr("Could not allocate enough memory for a new canvas (%1 x %2 pixels), changing to default "
                      "settings.")
                       .arg(width, 0, 'g', -1)
                       .arg(height, 0, 'g', -1));
    }
    // Reached after a success or a working fallback, so both leave a clean, saved artwork.
    painter->SetArtworkSaved(true);
    painter->SetSavedState(true);
}

void MainWindow::ResizeArtwork()
{
    auto* painter = dynamic_cast<Painter*>(mpPainter);
    if (!painter)
        return;
    // The painter stays paused while the values are read and the dialog is open.
    PainterPauseGuard pause(mpPainter);
    Canvas* canvas = painter->GetCanvas();
    {
        QMutexLocker lock(canvas->GetMutex().GetMutex());
        float const sf = canvas->GetSampleFactor();
        float const m = float(canvas->GetSafeMargin());
        // The dialog shows the size without the margins. With a sampled width of 1035, a sample
        // factor of 2 and a margin of 75, it shows 2070 - 150 = 1920.
        mpDialogResizeArtwork->SetValues(sf * canvas->GetSampledWidth() - 2.0f * m,
                                         sf * canvas->GetSampledHeight() - 2.0f * m, canvas->GetUnits(),
                                         canvas->GetSafeMargin());
    }
    mpDialogResizeArtwork->exec();
}

void MainWindow::DialogResizeArtworkAccepted()
{
    auto* painter = dynamic_cast<Painter*>(mpPainter);
    if (!painter || !painter->GetCanvas())
        return;
    float const w = mpDialogResizeArtwork->GetWidth();
    float const h = mpDialogResizeArtwork->GetHeight();
    float const p = float(mpDialogResizeArtwork->GetSafeBoundary());
    if (mpTimelineDock) {
        mpTimelineDock->ApplyFrameRate();
        mpTimelineDock->SetLooping(mpDialogResizeArtwork->IsLooping());
    }
    // The margin is p percent of the mean side, here without rounding the sides first: 1920 x 1080
    // at 5 gives 75.
    ResizeArtwork(w, h, mpDialogResizeArtwork->GetDpi(), mpDialogResizeArtwork->GetUnits(),
                  int(p * (h + w) * 0.005f));
}

void MainWindow::ResizeArtwork(float width, float height, int dpi, int units, int margin)
{
    auto* painter = dynamic_cast<Painter*>(mpPainter);
    if (!painter)
        return;
    // Read in the calling thread, under the canvas lock. The job uses it to compute the size to go
    // back to after a failure.
    CanvasBefore before{};
    {
        Canvas* canvas = painter->GetCanvas();
        QMutexLocker lock(canvas->GetMutex().GetMutex());
        before.width = float(canvas->GetWidth());
        before.height = float(canvas->GetHeight());
        before.margin = canvas->GetSafeMargin();
        before.sampleFactor = canvas->GetSampleFactor();
    }
    // With no dialog, field layers are scaled.
    bool const scaleFields = mpDialogResizeArtwork ? mpDialogResizeArtwork->ScaleMagnets() : true;
    // The resize and any retreat from it run in the painter thread.
    exec_in_thread_keepstate(
        mpPainter, painter->thread(),
        [this, width, height, dpi, units, margin, before, scaleFields] {
            ResizeArtworkJob(width, height, dpi, units, margin, before, scaleFields, 0);
        },
        "");
}

void MainWindow::ResizeArtworkJob(float width, float height, int dpi, int units, int margin, CanvasBefore before,
                                  bool scaleFields, int attempt)
{
    auto* painter = dynamic_cast<Painter*>(mpPainter);
    // Set once the artwork starts to change: a failure before it leaves everything as it was.
    bool changed = false;
    try {
        // Only the first attempt auto-saves, before anything changes. Retreats never write over
        // that copy.
        if (attempt == 0)
            AutoSave::Instance().Save();
        int const oldMargin = painter->GetCanvas()->GetSafeMargin();
        // The sizes are truncated: 1920.7 becomes 1920.
        int const w = int(width);
        int const h = int(height);
        // Every layer's images of the new size are made and filled before anything changes, the
        // canvas's and its margin pictures next: a size that cannot be had leaves the layers, their
        // fields and the undo history as they were.
        std::vector<std::pair<Layer*, std::function<void()>>> steps;
        {
            LayerManager* layers = painter->GetLayerManager();
            for (int i = 0; i < layers->GetLayerCount(); ++i) {
                Layer* layer = layers->GetLayerAt(i);
                if (!layer)
                    continue;
                // Only KESTRA layers follow the dialog's choice; every other layer is scaled.
                bool const scale = layer->GetType() == LayerType::KESTRA ? scaleFields : true;
                // Preparing allocates the new images. If it throws, nothing has changed yet, and
                // the catch only shows the message.
                steps.emplace_back(layer, layer->PrepareResizeArtwork(w, h, scale, oldMargin, margin));
            }
        }
        // The outer size is truncated too: 1920.5 plus 2 x 75 gives 2070.
        painter->SetupNewArtwork(
            float(int(width + 2.0f * float(margin))), float(int(height + 2.0f * float(margin))), margin,
            [painter, &steps, &changed, margin, dpi, units, before] {
                // Set at the start of the callback, so any failure from here on counts as a
                // partial change and leads to the retreat.
                changed = true;
                for (auto& step : steps) {
                    step.second();
                    if (auto* editable = dynamic_cast<LayerEditable*>(step.first))
                        editable->SetNeedsRepaint(true);
                }
                // DPI 0 keeps the canvas's DPI, as for a new artwork.
                if (dpi > 0)
                    painter->GetCanvas()->SetDpi(float(dpi));
                painter->GetCanvas()->SetUnits(units);
                // A resized artwork is unsaved and no longer matches its own-format file.
                painter->SetArtworkSaved(false);
                painter->SetSavedState(false);
                painter->GetCanvas()->SetSafeMargin(margin);
                // The sample factor is set back to the value read before the job.
                painter->SetSampleFactor(before.sampleFactor);
            },
            true);
        QPointer<MainWindow> self(this);
        // After the next pass: the title takes the new size text in the GUI thread, and the
        // editable layers repaint.
        painter->AddBeforeMainLoopEvent(
            [self, painter] {
                exec_in_gui_thread(
                    [self] {
                        if (self)
                            self->SetCurrentFilename(self->mCurrentFilename);
                    },
                    "");
                painter->RepaintAllEditableLayers();
                painter->GetLayerManager()->UpdateCurrentLayer();
            },
            true);
    } catch (std::exception const&) {
        // Retreat attempts hand their failure up to attempt 0, which chooses the next step.
        if (attempt > 0)
            throw;
        // The previous visible size. A width of 2070 with sample factor 1 and margin 75 gives
        // 1920.
        float const wa = before.sampleFactor * before.width - 2.0f * float(before.margin);
        float const ha = before.sampleFactor * before.height - 2.0f * float(before.margin);
        QString const reverted = tr("Could not allocate enough memory for a new canvas (%1 x %2 pixels), reverting to "
                                    "previous size (%3 x %4 pixels).")
                                     .arg(width, 0, 'g', -1)
                                     .arg(height, 0, 'g', -1)
                                     .arg(wa, 0, 'g', -1)
                                     .arg(ha, 0, 'g', -1);
        // Nothing changed: the artwork is still at its previous size, with its fields and its undo
        // history; resampling it back would only blur it.
        if (!changed) {
            show_error(reverted);
            return;
        }
        try {
            // Goes back to the previous size and margin. On success, the message says so and the
            // method ends.
            ResizeArtworkJob(wa, ha, dpi, units, before.margin, before, scaleFields, 1);
            show_error(reverted);
            return;
        } catch (std::exception const&) {
        }
        QString const fatal =
            tr("Could not allocate enough memory for a new canvas.\n\nTry to close other applications and run %1 again.")
                .arg(app_name());
        // When the request is no larger than 800 x 600, the default size cannot help, so the
        // failure is fatal.
        if (800.0f * 600.0f >= height * width)
            throw critical_error(fatal.toUtf8().toStdString());
        try {
            // The last retreat is the default size with no margin. Its failure is fatal.
            ResizeArtworkJob(800.0f, 600.0f, dpi, units, 0, before, scaleFields, 2);
        } catch (std::exception const&) {
            throw critical_error(fatal.toUtf8().toStdString());
        }
        // Shown only after the default size was set up.
        show_error(tr("Could not allocate enough memory for a new canvas (%1 x %2 pixels), changing to default "
                      "settings.")
                       .arg(width, 0, 'g', -1)
                       .arg(height, 0, 'g', -1));
    }
}

// ---- auto-save recovery ------------------------------------------------------------------------

void MainWindow::ShowStartupNewArtworkDialog()
{
    // A recovered artwork, like a file named at start, takes the place of a new one.
    if (!mStartupFile.isEmpty() || mRecovering)
        return;
    // Two modal dialogs at once would hide one under the other.
    if (!mRecoveryOffered) {
        // OfferAutoSaveRecovery reads this flag and shows the dialog once the question is settled.
        mStartupDialogWaits = true;
        return;
    }
    // Modal, so it is shown only once the recovery question is out of the way.
    mpDialogNewArtwork->exec();
}

void MainWindow::OfferAutoSaveRecovery()
{
    AutoSave& autoSave = AutoSave::Instance();
    // The auto-save object needs the painter before the check for a copy.
    autoSave.SetPainter(mpPainter);
    bool recover = false;
    // Without a copy there is no question, and recover stays false.
    if (autoSave.Exists()) {
        DialogQuestion question(
            app_name(),
            tr("It seems that %1 crashed unexpectedly or another instance is running.\n\nWould you "
               "like to open the last auto-saved artwork?")
                .arg(app_name()),
            DialogQuestion::YES | DialogQuestion::NO, DialogQuestion::YES, this);
        question.exec();
        recover = question.mAnswer == DialogQuestion::YES;
    }
    // Set whether a copy existed or not, so a later ShowStartupNewArtworkDialog goes straight to
    // the dialog, or skips it when recovering.
    mRecoveryOffered = true;
    mRecovering = recover;
    if (mStartupDialogWaits) {
        // From the event loop, once the start-up wiring is done.
        QPointer<MainWindow> self(this);
        // When recovering, the waiting dialog's call returns without showing anything.
        QTimer::singleShot(0, this, [self] {
            if (self)
                self->ShowStartupNewArtworkDialog();
        });
    }
    mStartupDialogWaits = false;
    // The start-up tutorial waits for the question in the same way and is shown from the event
    // loop.
    if (mTutorialWaits) {
        mTutorialWaits = false;
        QPointer<MainWindow> self(this);
        QTimer::singleShot(0, this, [self] {
            if (self && self->mpDialogTutorial)
                self->DisplayStartupTutorial();
        });
    }
    if (!recover)
        return;
    auto* painter = dynamic_cast<Painter*>(mpPainter);
    if (!painter)
        return;
    QString const path = autoSave.GetFilePath();
    PainterPauseGuard pause(mpPainter);
    // The name and the flags are cleared by the open job itself, after it read the copy, so a
    // later Save asks for a name and never writes over the copy. A file named at start is not
    // opened over the work the user chose to recover: it stays for the user to open.
    ReplaceArtworkJob([this, path] { OpenArtwork_Process(path, true); });
}

// ---- drag and drop -----------------------------------------------------------------------------

void MainWindow::dragEnterEvent(QDragEnterEvent* event)
{
    QMimeData const* data = event->mimeData();
    // URLs and images are accepted, but not drags that start in this window itself.
    if ((data->hasUrls() || data->hasImage()) && event->source() != this)
        event->acceptProposedAction();
    else
        event->ignore();
}

void MainWindow::dropEvent(QDropEvent* event)
{
    // The drop is accepted whenever HandleDrop took something, even when the work finishes later.
    if (HandleDrop(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

bool MainWindow::HandleDrop(QMimeData const* data)
{
    // An empty address means the drop names no picture location, so only the data it carries can
    // be used.
    QUrl const address = drop_picture_address(*data);
    if (address.isEmpty()) {
        if (!data->hasImage())
            return false;
        QImage picture;
        // A null conversion is thrown as bad_alloc, so exec_with_memory_retry treats it as a
        // memory failure. Its false answer ends in the memory message.
        bool const converted = exec_with_memory_retry([&picture, data] {
            picture = qvariant_cast<QImage>(data->imageData());
            if (picture.isNull())
                throw std::bad_alloc();
        });
        if (!converted) {
            show_error(tr("Not enough memory for loading the image."));
            return false;
        }
        ImportDroppedPicture(picture);
        return true;
    }
    if (address.isLocalFile()) {
        QString const file = address.toLocalFile();
        // Here only the exact extension opens as an artwork; "Sunset.HLV" is placed as a picture.
        QString const path = address.path();
        int const dot = path.lastIndexOf('.');
        // Opening goes through OpenArtwork, and so through the close question first.
        if (dot >= 0 && path.mid(dot + 1) == artwork_extension())
            OpenArtwork(file);
        else if (mpCanvas && mpCanvas->metaObject()->indexOfMethod("ImportPicture(QString)") >= 0)
            QMetaObject::invokeMethod(mpCanvas, "ImportPicture", Q_ARG(QString, file));
        // The drop counts as taken even when the canvas has no ImportPicture slot.
        return true;
    }
    // A picture on the web is downloaded in the background; a picture the drop carries is placed
    // once the download succeeded, without decoding what came.
    QImage carried;
    if (data->hasImage())
        carried = qvariant_cast<QImage>(data->imageData());
    QPointer<MainWindow> self(this);
    // The call returns at once, and the drop is accepted before the download ends. The callbacks
    // check self, because the window may be gone by then.
    mpRemoteData->Get(
        address.toString(),
        [self, carried](QByteArray const& body) {
            if (!self)
                return;
            QImage picture = carried;
            if (picture.isNull() && !picture.loadFromData(body)) {
                show_error(tr("Unable to open the image."));
                return;
            }
            self->ImportDroppedPicture(picture);
        },
        [self](int, int) {
            // A failed download only shows a message; nothing is placed.
            if (self)
                show_error("Unable to download the image.");
        },
        0);
    return true;
}

void MainWindow::ImportDroppedPicture(QImage const& picture)
{
    // Nothing happens when the canvas has no ImportPicture(QImage,QString) slot.
    if (mpCanvas && mpCanvas->metaObject()->indexOfMethod("ImportPicture(QImage,QString)") >= 0)
        QMetaObject::invokeMethod(mpCanvas, "ImportPicture", Q_ARG(QImage, picture), Q_ARG(QString, QString()));
}
