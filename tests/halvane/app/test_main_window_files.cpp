#include "common/painter/actions/actions.h"
#include "common/painter/app/app_info.h"
#include "common/painter/app/data_locations.h"
#include "common/painter/app/settings.h"
#include "common/painter/base/painter_pause_guard.h"
#include "common/painter/base/parameter_float.h"
#include "common/painter/base/parameter_int.h"
#include "common/painter/core/painter.h"
#include "common/painter/files/file_format.h"
#include "common/painter/image/image.h"
#include "common/painter/image/palette.h"
#include "common/painter/layers/layer.h"
#include "common/painter/layers/layer_bitmap.h"
#include "common/painter/layers/layer_manager.h"
#include "common/painter/view/canvas.h"
#include "common/qt/app/application.h"
#include "common/qt/app/auto_save.h"
#include "common/qt/app/main_window.h"
#include "common/qt/colors/color_button.h"
#include "common/qt/canvas/glwidget.h"
#include "common/qt/dialogs/dialog_new_artwork.h"
#include "common/qt/dialogs/dialog_new_artwork_base_form.h"
#include "common/qt/dialogs/dialog_resize_artwork.h"
#include "common/qt/dialogs/dialog_question.h"
#include "common/qt/dialogs/dialog_tutorial.h"
#include "common/qt/widgets/image_helpers.h"
#include "halvane/files/file_format_kestra.h"
#include "halvane/lightfield/editor/kestra_field_editor.h"
#include "halvane/lightfield/kestra_fields.h"
#include "halvane/lightfield/layer_kestra.h"
#include "halvane/qt/colors/panel_gradients.h"
#include "halvane/qt/colors/panel_gradients_form.h"
#include "halvane/register_program.h"
#include "support/drain_queues.h"
#include "support/loopback_http_server.h"
#include "support/message_box_recorder.h"
#include "support/named_pipe.h"
#include "support/private_settings.h"
#include "support/sanitizer_report.h"
#include "support/sanitizer_slowdown.h"
#include "support/watchdog.h"
#include "support/zip_files.h"

#include <QAbstractButton>
#include <QAction>
#include <QBuffer>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QDialogButtonBox>
#include <QDomDocument>
#include <QRadioButton>
#include <QFile>
#include <QFileDialog>
#include <QImageReader>
#include <QLabel>
#include <QJsonArray>
#include <QLocalServer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QProcess>
#include <QSemaphore>
#include <QMimeData>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QMenu>
#include <QMutexLocker>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <atomic>
#include <memory>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <sstream>
#include <sys/resource.h>

namespace
{
void run_in_painter(Painter* painter, std::function<void()> fn)
{
    // Shared: the call may still run after a timeout has ended the wait.
    auto done = std::make_shared<std::atomic<bool>>(false);
    painter->AddBeforeMainLoopEvent(
        [fn, done] {
            fn();
            *done = true;
        },
        true);
    QTRY_VERIFY_WITH_TIMEOUT(done->load(), 20000);
}

void wait_for_core(MainWindow& window)
{
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.StartPeriodicUpdate();
    QTRY_VERIFY_WITH_TIMEOUT(window.IsPainterCoreInitialized(), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(window.GetCanvas()->GetPainter()->IsArtworkInitialized(), 20000);
}

// Presses the given button of the next question that opens, and keeps its text; a user who
// reads first answers a number of ticks (20 ms each) after the question showed.
struct QuestionAnswer
{
    int button;
    int reading;
    QString text;
    int asked = 0;
    int shown = 0;
    // The buttons for the questions after the first, in order; the last one given stays.
    QList<int> then;
    QTimer timer;

    explicit QuestionAnswer(int b, int readingTicks = 0)
        : button(b)
        , reading(readingTicks)
    {
        timer.setInterval(20);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* question = qobject_cast<DialogQuestion*>(w);
                if (!question || !question->isVisible())
                    continue;
                if (shown++ < reading)
                    continue;
                shown = 0;
                ++asked;
                text = question->GetText();
                int const pressed = button;
                if (!then.isEmpty())
                    button = then.takeFirst();
                if (pressed == 0)
                    question->reject();
                else
                    question->GetPushButton(DialogQuestion::Button(pressed))->click();
            }
        });
        timer.start();
    }
};

// Notes in which thread a dialog is shown and whether the artwork was saved then, and closes the
// dialog again.
struct ShowWatch : QObject
{
    QDialog* dialog;
    Painter* painter;
    std::atomic<bool> shown{false};
    std::atomic<bool> savedBefore{false};
    std::atomic<QThread*> thread{nullptr};

    ShowWatch(QDialog* d, Painter* p)
        : dialog(d)
        , painter(p)
    {
        dialog->installEventFilter(this);
    }
    ~ShowWatch() override { dialog->removeEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == dialog && event->type() == QEvent::Show && !shown.load()) {
            thread = QThread::currentThread();
            savedBefore = painter->IsArtworkSaved();
            shown = true;
            QTimer::singleShot(0, dialog, &QDialog::reject);
        }
        return false;
    }
};

// Accepts a file dialog with the name and the filter once it is shown.
void accept_file_dialog(QFileDialog* dialog, QString const& file, QString const& filter = QString())
{
    QTRY_VERIFY_WITH_TIMEOUT(dialog->isVisible(), 5000);
    if (!filter.isEmpty())
        dialog->selectNameFilter(filter);
    dialog->selectFile(file);
    QMetaObject::invokeMethod(dialog, "accept");
}

QByteArray file_bytes(QString const& path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

void set_unsaved(Painter* painter)
{
    run_in_painter(painter, [painter] { painter->SetArtworkSaved(false); });
}

QStringList recent_files()
{
    Settings settings;
    settings.beginGroup("recent");
    return settings.value("fileList").toStringList();
}

int layer_count(Painter* painter)
{
    int n = 0;
    run_in_painter(painter, [&] { n = painter->GetLayerManager()->GetLayerCount(); });
    return n;
}

// Paints a recognisable square into the bitmap layer and returns a copy of its pixels.
QByteArray mark_bitmap(Painter* painter)
{
    QByteArray pixels;
    run_in_painter(painter, [&] {
        auto* layer =
            dynamic_cast<LayerBitmap*>(painter->GetLayerManager()->GetLayerByType(LayerType::BITMAP));
        Image* image = layer->GetImage();
        auto* words = reinterpret_cast<quint32*>(image->GetPixels());
        for (int y = 10; y < 40; ++y)
            for (int x = 20; x < 60; ++x)
                words[y * image->GetWidth() + x] = 0xFF336699u;
        pixels = QByteArray(reinterpret_cast<char const*>(image->GetPixels()),
                            image->GetWidth() * image->GetHeight() * 4);
    });
    return pixels;
}

QByteArray bitmap_pixels(Painter* painter)
{
    QByteArray pixels;
    run_in_painter(painter, [&] {
        auto* layer =
            dynamic_cast<LayerBitmap*>(painter->GetLayerManager()->GetLayerByType(LayerType::BITMAP));
        Image* image = layer->GetImage();
        pixels = QByteArray(reinterpret_cast<char const*>(image->GetPixels()),
                            image->GetWidth() * image->GetHeight() * 4);
    });
    return pixels;
}

LayerKestra* field_layer(Painter* painter)
{
    return dynamic_cast<LayerKestra*>(painter->GetLayerManager()->GetLayerByType(LayerType::KESTRA));
}

ParameterInt* target_iterations(LayerKestra* layer)
{
    return layer->GetKestraFields()->mpParameters->GetInt(KestraFieldsParameterIds::TARGET_ITERATIONS);
}

// Whether the light field rendered its target count and stopped.
bool render_finished(Painter* painter)
{
    bool finished = false;
    run_in_painter(painter, [&] {
        LayerKestra* layer = field_layer(painter);
        finished = layer->mIterations.load() >= target_iterations(layer)->GetValue();
    });
    return finished;
}

// A new artwork, shown once its light field rendered the given count, as the Scene panel sets it.
void new_rendered_artwork(MainWindow& window, QSize size, int margin, int iterations)
{
    Painter* painter = window.GetCanvas()->GetPainter();
    window.SetupNewArtwork(float(size.width()), float(size.height()), 0, 0, margin);
    QTRY_COMPARE_WITH_TIMEOUT(painter->GetCanvas()->GetWidth(), size.width() + 2 * margin, 20000);
    QTRY_COMPARE_WITH_TIMEOUT(painter->GetCanvas()->GetSafeMargin(), margin, 20000);
    // As a user sees it: the panels bind to the new artwork before its size reaches the title.
    QString const title = QString(" | %1 x %2 pixels").arg(size.width()).arg(size.height());
    QTRY_VERIFY_WITH_TIMEOUT(window.windowTitle().endsWith(title), 20000);
    auto* target = window.findChild<QSpinBox*>("spinboxKestraTargetIterations");
    QVERIFY(target);
    auto targetOfTheLayer = [painter] {
        int n = 0;
        run_in_painter(painter, [&] {
            n = target_iterations(field_layer(painter))->GetValue();
        });
        return n;
    };
    // The panel binds to the new artwork's field set once it is set up: typed until it took.
    QTRY_VERIFY_WITH_TIMEOUT((target->setValue(iterations), targetOfTheLayer() == iterations), 20000);
    // Watched from here: a job for the painter thread at every look would end its batches early.
    LayerKestra* layer = nullptr;
    run_in_painter(painter, [&] { layer = field_layer(painter); });
    QVERIFY(layer);
    QTRY_VERIFY_WITH_TIMEOUT(layer->mIterations.load() >= iterations, 120000);
    QVERIFY(render_finished(painter));
}

QAction* action_by_id(MainWindow& window, QString const& id)
{
    for (QAction* action : window.actions())
        if (action->property("id").toString() == id)
            return action;
    return nullptr;
}

// The count of iterations the Scene panel shows, as the render reported it.
int shown_iterations(MainWindow& window)
{
    auto* label = window.findChild<QLabel*>("labelKestraCurrentIterationsCount");
    return label ? label->text().toInt() : -1;
}

// Waits until the window's light field rendered more than n iterations and the panel showed it.
void wait_rendered_past(MainWindow& window, int n)
{
    Painter* painter = window.GetCanvas()->GetPainter();
    LayerKestra* layer = nullptr;
    run_in_painter(painter, [&] { layer = field_layer(painter); });
    QVERIFY(layer);
    QTRY_VERIFY_WITH_TIMEOUT(layer->mIterations.load() > n, 120000);
    QTRY_VERIFY_WITH_TIMEOUT(shown_iterations(window) > n, 20000);
}

// Saves the window's artwork to path and waits until it is written; false on a failure.
bool save_to(MainWindow& window, QString const& path)
{
    auto written = std::make_shared<std::atomic<bool>>(false);
    window.SaveFile(path, [written] { *written = true; });
    return QTest::qWaitFor([written] { return written->load(); }, 20000);
}

QByteArray zip_entry(QString const& path, QString const& name)
{
    QByteArray data;
    FileFormat::ReadZipEntry(path, name, data);
    return data;
}

QString description(QString const& path)
{
    return QString::fromUtf8(zip_entry(path, "artwork.xml"));
}

// The stops' colours of a saved artwork's gradient, in order.
QStringList saved_stops(QString const& path)
{
    QStringList stops;
    QRegularExpression const stop("<color active='[01]' val='(#[0-9a-f]{6})'/>");
    for (auto it = stop.globalMatch(description(path)); it.hasNext();)
        stops << it.next().captured(1);
    return stops;
}

// The value of an attribute of the first element that has it.
QString saved_attribute(QString const& path, QString const& name)
{
    QRegularExpression const attribute(" " + name + "='([^']*)'");
    return attribute.match(description(path)).captured(1);
}
} // namespace

// ---- out of memory, in a child process ------------------------------------------------------------

namespace
{
// The address space this process holds now, in bytes; 0 when unknown.
qint64 address_space()
{
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (QByteArray const& line : status.readAll().split('\n'))
        if (line.startsWith("VmSize:"))
            return line.mid(7).trimmed().split(' ').value(0).toLongLong() * 1024;
    return 0;
}

void set_address_space_limit(rlim_t bytes)
{
    rlimit limit{};
    getrlimit(RLIMIT_AS, &limit);
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_AS, &limit);
}

// Runs fn in the painter thread and waits for it, also while the painter makes no passes.
void call_in_painter(Painter* painter, std::function<void()> const& fn)
{
    auto done = std::make_shared<std::atomic<bool>>(false);
    painter->ExecKeepState(
        [fn, done] {
            fn();
            *done = true;
        },
        "");
    if (!QTest::qWaitFor([done] { return done->load(); }, 20000))
        qWarning("the painter thread did not run the call within 20 s");
}

QByteArray layer_pixels(Painter* painter)
{
    QByteArray pixels;
    call_in_painter(painter, [&] {
        auto* layer =
            dynamic_cast<LayerBitmap*>(painter->GetLayerManager()->GetLayerByType(LayerType::BITMAP));
        Image* image = layer->GetImage();
        pixels = QByteArray(reinterpret_cast<char const*>(image->GetPixels()),
                            image->GetWidth() * image->GetHeight() * 4);
    });
    return pixels;
}

// The child's side: a window whose new artwork or resize runs with the address space limited to
// what the process holds plus the headroom given; the limit goes when the first message opens.
// Prints the canvas and the messages as JSON and ends with the application's exit code.
int run_out_of_memory_child(Application& app, QString const& operation)
{
    QTemporaryDir dir;
    if (!use_private_settings(dir.path()))
        return 90;
    {
        Settings settings;
        settings.setValue("tutorial/shown_v" + app_version(), true);
        settings.setValue("show_new_artwork", false);
    }
    QStringList texts;
    set_message_box_hook([&texts](QMessageBox& box) {
        set_address_space_limit(RLIM_INFINITY);
        texts << box.text();
    });
    install_message_box_reporter();
    auto window = std::make_unique<MainWindow>();
    window->show();
    Painter* painter = window->GetCanvas()->GetPainter();
    if (!QTest::qWaitFor([&] { return window->IsPainterCoreInitialized() && painter->IsArtworkInitialized(); },
                         60000))
        return 93;
    // What a failed resize must leave as it was: an undoable change, the fields, the pixels.
    bool const keeps = operation.startsWith("resize-keeps");
    int const margin = operation == "resize-keeps-margin" ? 300 : 0;
    std::unique_ptr<KestraFields> fieldsBefore;
    QByteArray pixelsBefore;
    int actionsBefore = 0;
    if (keeps) {
        window->SetTiling();
        if (!QTest::qWaitFor([&] { return painter->GetActions()->GetCount() >= 1; }, 30000))
            return 95;
        call_in_painter(painter, [&] {
            fieldsBefore = std::make_unique<KestraFields>(*field_layer(painter)->GetKestraFields());
            actionsBefore = painter->GetActions()->GetCount();
        });
        pixelsBefore = layer_pixels(painter);
    }
    // The painter's passes (the light field renders on its own timer) stop first; then the limit
    // is set in the painter thread just before the window's job and lifted just after it. The
    // retreats leave room for everything but the large canvas asked: their small canvas replaces
    // the layers, and the layer list starts over in this thread meanwhile, which takes a tiny part
    // of that room. The fatal case asks for a canvas of the default size with room for one of its
    // pictures, not for the others, and replaces nothing: this thread waits without handling any
    // event, so the job's allocations are the only ones made under the limit. The kept resize
    // leaves room for the two canvases of 6000 x 6000, the undo's scratch copy and one layer's
    // image, not for all the layers' images. With a band of 300 it leaves 29.5 bytes a pixel of
    // 6600 x 6600: room for the layers' three pictures, the two canvases and the scratch copy (24)
    // with the light field's buffer (4), not with the full and the inner margin picture as well
    // (about 7 more).
    qint64 const side = qint64(6000) * 6000 * 4;
    qint64 const sideWithMargin = qint64(6000 + 2 * margin) * (6000 + 2 * margin) * 4;
    qint64 const headroom = operation.endsWith("fatal")       ? (qint64(3) << 20)
                            : margin > 0                      ? sideWithMargin * 59 / 8
                            : keeps                           ? side * 17 / 4
                                                              : (qint64(400) << 20);
    {
        PainterPauseGuard pause(painter);
        QSemaphore lifted;
        painter->ExecKeepState([headroom] { set_address_space_limit(rlim_t(address_space() + headroom)); }, "");
        if (operation.startsWith("new"))
            operation.endsWith("fatal") ? window->SetupNewArtwork(800.0f, 600.0f, 0, 0, 0)
                                        : window->SetupNewArtwork(20000.0f, 20000.0f, 0, 0, 0);
        else if (keeps)
            window->ResizeArtwork(6000.0f, 6000.0f, 0, 0, margin);
        else
            window->ResizeArtwork(20000.0f, 20000.0f, 0, 0, 0);
        painter->ExecKeepState(
            [&lifted] {
                set_address_space_limit(RLIM_INFINITY);
                lifted.release();
            },
            "");
        // The job allocates and clears pictures of up to 6600 x 6600 pixels, which a sanitizer
        // build on a busy machine takes minutes to do.
        int const bound = 120000 * kSanitizerSlowdown;
        bool const ran = operation.endsWith("fatal")
                             ? lifted.tryAcquire(1, bound)
                             : QTest::qWaitFor([&lifted] { return lifted.tryAcquire(); }, bound);
        if (!ran)
            return 94;
    }
    // The job posted its message (and a fatal error its request to end the program) to this thread
    // before the limit was lifted: they are delivered here, at once.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    int const code = app.IsExitRequested() ? app.GetRequestedExitCode() : 0;
    Canvas* canvas = painter->GetCanvas();
    QJsonObject out;
    out["width"] = canvas->GetWidth();
    out["height"] = canvas->GetHeight();
    out["margin"] = canvas->GetSafeMargin();
    out["messages"] = QJsonArray::fromStringList(texts);
    if (keeps) {
        bool fieldsKept = false;
        int actionsAfter = -1;
        call_in_painter(painter, [&] {
            fieldsKept = *field_layer(painter)->GetKestraFields() == *fieldsBefore;
            actionsAfter = painter->GetActions()->GetCount();
        });
        out["fieldsKept"] = fieldsKept;
        out["undoKept"] = actionsBefore >= 1 && actionsAfter == actionsBefore;
        out["pixelsKept"] = layer_pixels(painter) == pixelsBefore;
    }
    std::fputs(QJsonDocument(out).toJson(QJsonDocument::Compact).constData(), stdout);
    std::fputs("\n", stdout);
    std::fflush(stdout);
    // The window is left as it is: what matters was printed.
    std::_Exit(code);
}
} // namespace

class TestMainWindowFiles : public QObject
{
    Q_OBJECT
    QTemporaryDir mDir;

private slots:
    void initTestCase() { QVERIFY(use_private_settings(mDir.path())); }
    void init()
    {
        Settings().clear();
        Settings settings;
        settings.beginGroup("tutorial");
        settings.setValue("shown_v" + app_version(), true);
        settings.endGroup();
        settings.setValue("show_new_artwork", false);
    }
    // A resize leaves the auto-save copy; a test that ends early must not leave it to the next
    // window, which would ask about it with nobody to answer.
    void cleanup() { AutoSave::Instance().Remove(); }

    // ---- closing --------------------------------------------------------------------------------

    void closeQuestion_data()
    {
        QTest::addColumn<bool>("edited");
        QTest::addColumn<int>("button"); // 0: closed without a button
        QTest::addColumn<bool>("closes");
        QTest::addColumn<int>("asked");
        QTest::newRow("fresh artwork: nothing asked") << false << int(DialogQuestion::CANCEL) << true << 0;
        QTest::newRow("edited, No") << true << int(DialogQuestion::NO) << true << 1;
        QTest::newRow("edited, Cancel") << true << int(DialogQuestion::CANCEL) << false << 1;
        QTest::newRow("edited, closed otherwise") << true << 0 << false << 1;
    }
    void closeQuestion()
    {
        QFETCH(bool, edited);
        QFETCH(int, button);
        QFETCH(bool, closes);
        QFETCH(int, asked);
        MainWindow window;
        wait_for_core(window);
        Painter* painter = window.GetCanvas()->GetPainter();
        if (edited)
            set_unsaved(painter);
        QuestionAnswer answer(button);
        window.close();
        QCOMPARE(answer.asked, asked);
        QCOMPARE(window.isVisible(), !closes);
        if (asked)
            QCOMPARE(answer.text, QString("Do you want to save changes?"));
        if (!closes) {
            // An edit after a refused close asks again.
            window.close();
            QCOMPARE(answer.asked, 2);
        }
    }

    void closeYesSavesThenClosesLater()
    {
        MessageBoxRecorder boxes;
        MainWindow window;
        wait_for_core(window);
        Painter* painter = window.GetCanvas()->GetPainter();
        set_unsaved(painter);
        QuestionAnswer answer(DialogQuestion::YES);
        QTemporaryDir dir;
        QString const path = dir.filePath("closing.hlv");
        window.close();
        QCOMPARE(answer.asked, 1);
        // Untitled: Save asks for a name first; the window stays until the save is written.
        accept_file_dialog(window.GetFileDialog(2), path);
        QTRY_VERIFY_WITH_TIMEOUT(!window.isVisible() || boxes.count.load() > 0, 20000);
        QVERIFY2(boxes.count.load() == 0, qPrintable(boxes.boxes.empty() ? QString() : boxes.boxes[0].text));
        QVERIFY(QFile::exists(path));
        QVERIFY(window.IsCloseAccepted());
    }

    // Quit right after a save: the save's job has ended in the painter thread, and what it left for
    // the GUI thread (the name, the recent files) has not been served yet when the window closes.
    // It is done before the window goes, as the program ends without serving it afterwards.
    void closeRightAfterASaveKeepsWhatTheSaveLeft()
    {
        MainWindow window;
        wait_for_core(window);
        Painter* painter = window.GetCanvas()->GetPainter();
        QTemporaryDir dir;
        QString const path = dir.filePath("last.hlv");
        // The end of a save job, as it runs in the painter thread. This thread serves no event until
        // the close, so the name waits in its queue.
        QSemaphore done;
        exec_in_thread(
            painter->thread(),
            [&] {
                window.SetCurrentFilename(path);
                painter->SetArtworkSaved(true);
                done.release();
            },
            false, "test");
        QVERIFY(done.tryAcquire(1, 20000));
        QuestionAnswer answer(DialogQuestion::CANCEL);
        window.close();
        QCOMPARE(answer.asked, 0);
        QVERIFY(!window.isVisible());
        QCOMPARE(recent_files(), QStringList{path});
        QCOMPARE(window.GetCurrentFilename(), path);
    }

    // Quit right after Save, with the save job still in the painter thread's queue: the close waits
    // for it, so nothing asks about saving, and the saved name and its recent entry stay.
    void closeWhileASaveIsQueuedWaitsForIt()
    {
        MainWindow window;
        wait_for_core(window);
        Painter* painter = window.GetCanvas()->GetPainter();
        set_unsaved(painter);
        QTemporaryDir dir;
        QString const path = dir.filePath("queued.hlv");
        QuestionAnswer answer(DialogQuestion::CANCEL);
        window.SaveFile(path, {});
        window.close();
        QCOMPARE(answer.asked, 0);
        QVERIFY(!window.isVisible());
        QVERIFY(QFileInfo::exists(path));
        QCOMPARE(recent_files(), QStringList{path});
        QCOMPARE(window.GetCurrentFilename(), path);
    }

    // File > New on an edited artwork, "Yes": the save job runs the rest in the painter thread, and
    // the new-artwork dialog still opens in the GUI thread, after the save.
    void newAfterSavingAsksInTheGuiThread()
    {
        MessageBoxRecorder boxes;
        MainWindow window;
        wait_for_core(window);
        Painter* painter = window.GetCanvas()->GetPainter();
        QTemporaryDir dir;
        QString const path = dir.filePath("before-new.hlv");
        window.SetCurrentFilename(path);
        set_unsaved(painter);
        DialogNewArtwork* dialog = window.GetDialogNewArtwork();
        ShowWatch watch(dialog, painter);
        QuestionAnswer answer(DialogQuestion::YES);
        window.CreateNewArtwork();
        QCOMPARE(answer.asked, 1);
        QTRY_VERIFY_WITH_TIMEOUT(watch.shown.load(), 20000);
        QCOMPARE(watch.thread.load(), QCoreApplication::instance()->thread());
        QVERIFY(watch.savedBefore.load());
        QTRY_VERIFY(!dialog->isVisible());
        QVERIFY2(boxes.count.load() == 0, qPrintable(boxes.boxes.empty() ? QString() : boxes.boxes[0].text));
    }

    // The units chosen for a new artwork and in Scene Settings stay with the canvas: Scene Settings
    // shows them again, the file keeps them and opening it brings them back.
    void unitsStayWithTheArtwork_data()
    {
        QTest::addColumn<int>("units");
        QTest::addColumn<int>("resizedUnits");
        QTest::newRow("centimetres, then inches") << 1 << 2;
        QTest::newRow("inches, then pixels") << 2 << 0;
        QTest::newRow("pixels, then centimetres") << 0 << 1;
    }
    void unitsStayWithTheArtwork()
    {
        QFETCH(int, units);
        QFETCH(int, resizedUnits);
        MessageBoxRecorder boxes;
        MainWindow window;
        wait_for_core(window);
        Painter* painter = window.GetCanvas()->GetPainter();
        // Read after every job handed to the painter thread before it.
        auto canvasUnits = [painter] {
            auto read = std::make_shared<std::atomic<int>>(-1);
            painter->ExecKeepState([painter, read] { *read = painter->GetCanvas()->GetUnits(); }, "");
            return QTest::qWaitFor([&] { return read->load() >= 0; }, 20000) ? read->load() : -1;
        };
        window.SetupNewArtwork(300.0f, 200.0f, 150, units, 0);
        QCOMPARE(canvasUnits(), units);

        // Scene Settings opens in the canvas's units; the user picks others and confirms.
        int shownUnits = -1;
        QTimer closer;
        closer.setInterval(20);
        QObject::connect(&closer, &QTimer::timeout, [&] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* dialog = qobject_cast<DialogResizeArtwork*>(w);
                if (!dialog || !dialog->isVisible())
                    continue;
                closer.stop();
                shownUnits = dialog->GetUnits();
                Ui_DialogNewArtworkBase* ui = dialog->Form();
                QRadioButton* pick[] = {ui->radiobuttonPx, ui->radiobuttonCm, ui->radiobuttonInch};
                pick[resizedUnits]->click();
                ui->buttonBox->button(QDialogButtonBox::Ok)->click();
            }
        });
        closer.start();
        window.ResizeArtwork();
        QCOMPARE(shownUnits, units);
        QCOMPARE(canvasUnits(), resizedUnits);

        QTemporaryDir dir;
        QString const path = dir.filePath("units.hlv");
        window.SaveFile(path, [] {});
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(path), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(painter->IsArtworkSaved(), 20000);
        QDomDocument document;
        QVERIFY(FileFormat::ReadArtworkXml(path, document));
        QCOMPARE(document.documentElement().firstChildElement("canvas").attribute("units"),
                 QString::number(resizedUnits));

        // A light field past its first hundred iterations counts as a change: closing it is not saved.
        QuestionAnswer dontSave(DialogQuestion::NO);
        window.SetupNewArtwork(300.0f, 200.0f, 0, 0, 0);
        QCOMPARE(canvasUnits(), 0);
        window.OpenArtwork(path);
        QTRY_COMPARE_WITH_TIMEOUT(window.GetCurrentFilename(), path, 20000);
        QCOMPARE(canvasUnits(), resizedUnits);

        // Units the program never writes open as pixels.
        QString const xml = description(path);
        for (QString const& damaged : {QString("9"), QString("-1"), QString("cm"), QString()}) {
            QString const other = dir.filePath("damaged-units-" + damaged + ".hlv");
            ZipEntries entries;
            for (QString const& name : {QString("artwork.xml"), QString("canvas.png"), QString("layer0.png"),
                                        QString("layer1.png")})
                entries.emplace_back(name, name == "artwork.xml"
                                               ? QString(xml).replace(QRegularExpression("units='[^']*'"),
                                                             "units='" + damaged + "'")
                                                     .toUtf8()
                                               : zip_entry(path, name));
            QVERIFY(WriteZip(other, entries));
            window.SetupNewArtwork(300.0f, 200.0f, 0, resizedUnits == 1 ? 2 : 1, 0);
            QVERIFY(canvasUnits() != 0);
            window.OpenArtwork(other);
            QTRY_COMPARE_WITH_TIMEOUT(window.GetCurrentFilename(), other, 20000);
            QCOMPARE(canvasUnits(), 0);
        }
        QVERIFY2(boxes.count.load() == 0, qPrintable(boxes.boxes.empty() ? QString() : boxes.boxes[0].text));
    }

    void closeAfterAFailedSaveKeepsTheWindow()
    {
        MessageBoxRecorder boxes;
        MainWindow window;
        wait_for_core(window);
        Painter* painter = window.GetCanvas()->GetPainter();
        set_unsaved(painter);
        QuestionAnswer answer(DialogQuestion::YES);
        window.close();
        accept_file_dialog(window.GetFileDialog(2), "/nonexistent-folder/x/closing.hlv");
        QTRY_COMPARE_WITH_TIMEOUT(boxes.count.load(), 1, 20000);
        QVERIFY2(boxes.boxes[0].text.startsWith("Unable to save the file '") &&
                     boxes.boxes[0].text.contains("/nonexistent-folder/x/closing.hlv'."),
                 qPrintable(boxes.boxes[0].text));
        QVERIFY(drain_queues(painter));
        QVERIFY(window.isVisible());
        QVERIFY(!window.IsCloseAccepted());
        QVERIFY(!painter->IsArtworkSaved());
    }

    void openedPictureAsksWithTheNote()
    {
        QTemporaryDir dir;
        QString const path = dir.filePath("p.png");
        QImage picture(64, 48, QImage::Format_ARGB32);
        picture.fill(QColor(200, 10, 10));
        picture.setDotsPerMeterX(11811); // 300 dpi
        picture.setDotsPerMeterY(11811);
        QVERIFY(picture.save(path));
        MainWindow window;
        wait_for_core(window);
        Painter* painter = window.GetCanvas()->GetPainter();
        window.OpenArtwork(path);
        QTRY_COMPARE_WITH_TIMEOUT(window.GetCurrentFilename(), path, 20000);
        QCOMPARE(layer_count(painter), 2);
        QVERIFY(painter->IsArtworkSaved());
        QVERIFY(!painter->IsSavedInOwnFormat());
        QCOMPARE(int(std::lround(painter->GetCanvas()->GetDpi())), 300);
        QCOMPARE(painter->GetCanvas()->GetWidth(), 64);
        QuestionAnswer answer(DialogQuestion::CANCEL);
        window.close();
        QCOMPARE(answer.text,
                 QString("Do you want to save changes?\n\nNote: You should save it in .hlv format to keep all "
                         "artwork data."));
        QVERIFY(window.isVisible());
    }

    // Only a change marks the artwork unsaved: a fresh start, an opened file and a Save made during
    // a render stay saved however far the light field renders; an undoable edit, its undo and its
    // redo each mark it.
    void onlyChangesMarkTheArtworkUnsaved()
    {
        QTemporaryDir dir;
        QString const art = dir.filePath("art.hlv");
        MainWindow window;
        wait_for_core(window);
        Painter* painter = window.GetCanvas()->GetPainter();
        auto saved = [&window, painter] {
            return painter->IsArtworkSaved() && !window.windowTitle().contains('*');
        };
        wait_rendered_past(window, 100);
        QVERIFY(drain_queues(painter));
        QVERIFY2(saved(), qPrintable(window.windowTitle()));
        QVERIFY(save_to(window, art));
        QTRY_COMPARE(window.GetCurrentFilename(), art);
        // Opened again: the name comes back when the open job is done.
        window.SetCurrentFilename(QString());
        window.OpenArtwork(art);
        QTRY_COMPARE_WITH_TIMEOUT(window.GetCurrentFilename(), art, 20000);
        wait_rendered_past(window, 100);
        QVERIFY(drain_queues(painter));
        QVERIFY2(saved(), qPrintable(window.windowTitle()));
        QCOMPARE(window.GetCurrentFilename(), art);
        // An edit through the Scene panel: a target far away keeps the render going.
        auto* target = window.findChild<QSpinBox*>("spinboxKestraTargetIterations");
        QVERIFY(target);
        target->setValue(900000);
        QTRY_VERIFY(!painter->IsArtworkSaved() && window.windowTitle().contains("art.hlv*"));
        // Saved while the render goes on: it stays saved.
        window.SaveFile();
        QTRY_VERIFY_WITH_TIMEOUT(saved(), 20000);
        int const atSave = shown_iterations(window);
        wait_rendered_past(window, atSave + 30);
        QVERIFY(drain_queues(painter));
        QVERIFY2(saved(), qPrintable(window.windowTitle()));
        // Undo and redo change the artwork too.
        action_by_id(window, "menuEdit_undo")->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(!painter->IsArtworkSaved() && window.windowTitle().contains("art.hlv*"), 20000);
        QTRY_COMPARE(target->value(), 5000);
        window.SaveFile();
        QTRY_VERIFY_WITH_TIMEOUT(saved(), 20000);
        action_by_id(window, "menuEdit_redo")->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(!painter->IsArtworkSaved() && window.windowTitle().contains("art.hlv*"), 20000);
        QTRY_COMPARE(target->value(), 900000);
        // What a quit asks now is about the redone edit.
        QuestionAnswer answer(DialogQuestion::CANCEL);
        window.close();
        QCOMPARE(answer.asked, 1);
    }

    // An opened artwork is as it was saved, whatever palette value it brings that differs from
    // the artwork before it: opened over another one through File > Open, or at start with its
    // name on the command line, it keeps a clean title, Quit asks nothing, and the artwork holds
    // the file's value (saved again, the file says so).
    void openedPaletteIsNoEdit_data()
    {
        QTest::addColumn<QString>("pattern"); // the first match in artwork.xml is replaced
        QTest::addColumn<QString>("replacement");
        QTest::addColumn<bool>("atStart");
        struct Change
        {
            char const* name;
            char const* pattern;
            char const* replacement;
        };
        Change const changes[] = {
            {"contrast base", "grad_coeff1='[^']*'", "grad_coeff1='1.25'"},
            {"contrast peak", "grad_coeff2='[^']*'", "grad_coeff2='3.5'"},
            {"contrast limit", "grad_norm_max='[^']*'", "grad_norm_max='0.5'"},
            {"gradient stop", "<color active='[01]' val='#[0-9a-f]{6}'/>", "<color active='1' val='#12ab34'/>"},
            {"target colour black", "target_color='[^']*'", "target_color='BLACK'"},
            {"target colour white", "target_color='[^']*'", "target_color='WHITE'"},
        };
        for (Change const& change : changes)
            for (bool atStart : {false, true})
                QTest::newRow(qPrintable(QString("%1, %2").arg(change.name, atStart ? "start file" : "File > Open")))
                    << change.pattern << change.replacement << atStart;
    }
    void openedPaletteIsNoEdit()
    {
        QFETCH(QString, pattern);
        QFETCH(QString, replacement);
        QFETCH(bool, atStart);
        QTemporaryDir dir;
        QString const plain = dir.filePath("plain.hlv");
        QString const path = dir.filePath("changed.hlv");
        auto window = std::make_unique<MainWindow>();
        wait_for_core(*window);
        QVERIFY(save_to(*window, plain));
        QString xml = description(plain);
        QRegularExpressionMatch const found = QRegularExpression(pattern).match(xml);
        QVERIFY2(found.hasMatch(), qPrintable(pattern));
        QVERIFY2(found.captured() != replacement, "the file must differ from the artwork it opens over");
        xml.replace(found.capturedStart(), found.capturedLength(), replacement);
        ZipEntries entries;
        for (QString const& name :
             {QString("artwork.xml"), QString("canvas.png"), QString("layer0.png"), QString("layer1.png")})
            entries.emplace_back(name, name == "artwork.xml" ? xml.toUtf8() : zip_entry(plain, name));
        QVERIFY(WriteZip(path, entries));
        if (atStart) {
            window.reset();
            window = std::make_unique<MainWindow>();
            window->ParseArgs({"halvane", path});
            wait_for_core(*window);
        } else {
            window->OpenArtwork(path);
        }
        QTRY_COMPARE_WITH_TIMEOUT(window->GetCurrentFilename(), path, 20000);
        Painter* painter = window->GetCanvas()->GetPainter();
        // The panels follow the opened values in the GUI thread, and the painter hears of it after.
        QVERIFY(drain_queues(painter));
        QVERIFY(drain_queues(painter));
        QVERIFY(painter->IsArtworkSaved());
        QVERIFY2(!window->windowTitle().contains("changed.hlv*"), qPrintable(window->windowTitle()));
        QString const again = dir.filePath("again.hlv");
        QVERIFY(save_to(*window, again));
        QVERIFY2(description(again).contains(replacement), qPrintable(description(again)));
        QuestionAnswer answer(DialogQuestion::CANCEL);
        window->close();
        QCOMPARE(answer.asked, 0);
        QVERIFY(!window->isVisible());
    }

    // A Save closes the undo step made before it: a change after the save that takes an edit back
    // is a step of its own, for every kind of step that merges. The artwork is marked changed (the
    // file holds the edit), and Ctrl+Z takes back only the change after the save.
    void anEditAfterASaveIsNeverMarkedSaved_data()
    {
        QTest::addColumn<QString>("widget"); // "gradient": a drag in the colour selector
        QTest::addColumn<int>("edited");
        QTest::newRow("Scene, target steps") << "spinboxKestraTargetIterations" << 900000;
        QTest::newRow("Scene, raster") << "comboboxQuality" << 1;
        QTest::newRow("Contrast Curve, base") << "spinboxGradCoeff1" << 80;
        QTest::newRow("Parameters, force") << "spinboxMass" << 7;
        QTest::newRow("Layers, opacity") << "spinboxOpacity" << 40;
        QTest::newRow("Palette, a stop dragged") << "gradient" << 0x12ab34;
    }
    void anEditAfterASaveIsNeverMarkedSaved()
    {
        QFETCH(QString, widget);
        QFETCH(int, edited);
        QTemporaryDir dir;
        QString const path = dir.filePath("art.hlv");
        MainWindow window;
        wait_for_core(window);
        Painter* painter = window.GetCanvas()->GetPainter();
        auto saved = [&window, painter] { return painter->IsArtworkSaved() && !window.windowTitle().contains('*'); };
        auto* gradients = window.findChild<PanelGradients*>();
        QVERIFY(gradients);
        std::function<int()> value;
        std::function<void(int)> set;
        if (widget == "gradient") {
            value = [gradients] { return int(gradients->GetGradient().mColors[0].rgb() & 0xffffff); };
            set = [gradients](int rgb) { gradients->SetColorG(QColor::fromRgb(QRgb(rgb))); };
        } else if (auto* combo = window.findChild<QComboBox*>(widget)) {
            value = [combo] { return combo->currentIndex(); };
            set = [combo](int index) { combo->setCurrentIndex(index); };
        } else if (auto* spin = window.findChild<QSpinBox*>(widget)) {
            value = [spin] { return spin->value(); };
            set = [spin](int v) { spin->setValue(v); };
        } else if (auto* spin = window.findChild<QDoubleSpinBox*>(widget)) {
            // The Parameters panel edits the selected fields.
            KestraFieldEditor* editor = painter->GetKestraFieldEditor();
            QVERIFY(editor);
            QTRY_VERIFY_WITH_TIMEOUT(editor->GetKestraFields() != nullptr, 20000);
            editor->SetSelectedFields({0});
            QTRY_VERIFY_WITH_TIMEOUT(spin->isEnabled(), 20000);
            value = [spin] { return int(std::lround(spin->value())); };
            set = [spin](int v) { spin->setValue(double(v)); };
        } else {
            QFAIL(qPrintable("no widget " + widget));
        }
        QVERIFY(drain_queues(painter));
        int const original = value();
        QVERIFY(original != edited);
        int const steps = painter->GetActions()->GetCount();
        // The stop is dragged from the colour, past the save and back.
        if (widget == "gradient")
            gradients->MovingStarted();
        set(edited);
        QTRY_VERIFY_WITH_TIMEOUT(!painter->IsArtworkSaved(), 20000);
        QVERIFY(save_to(window, path));
        QTRY_VERIFY_WITH_TIMEOUT(saved(), 20000);
        set(original);
        if (widget == "gradient")
            gradients->MovingFinished();
        QCOMPARE(value(), original);
        // The raster's step is made in the painter thread.
        QVERIFY(drain_queues(painter));
        QVERIFY(drain_queues(painter));
        QVERIFY2(!painter->IsArtworkSaved() && window.windowTitle().contains("art.hlv*"),
                 qPrintable(window.windowTitle()));
        QVERIFY(painter->GetActions()->GetCount() > steps + 1);
        action_by_id(window, "menuEdit_undo")->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(value(), edited, 20000);
        // Quit asks about the change the file does not hold.
        QuestionAnswer answer(DialogQuestion::CANCEL);
        window.close();
        QCOMPARE(answer.asked, 1);
    }

    // ---- save, reopen ---------------------------------------------------------------------------

    void saveAsThenReopen()
    {
        QTemporaryDir dir;
        QString const path = dir.filePath("art.hlv");
        QByteArray pixels;
        {
            MainWindow window;
            wait_for_core(window);
            Painter* painter = window.GetCanvas()->GetPainter();
            pixels = mark_bitmap(painter);
            set_unsaved(painter);
            QTRY_VERIFY(window.windowTitle().contains("HalvaneArtwork.hlv*"));
            window.SaveFileAs();
            accept_file_dialog(window.GetFileDialog(2), dir.filePath("art")); // the filter gives .hlv
            QTRY_COMPARE_WITH_TIMEOUT(window.GetCurrentFilename(), path, 20000);
            QTRY_VERIFY(painter->IsArtworkSaved() && painter->IsSavedInOwnFormat());
            QTRY_VERIFY(window.windowTitle().startsWith(app_title() + " | art.hlv | "));
            QCOMPARE(recent_files(), QStringList{path});
            QCOMPARE(Settings().value("open_save_file_path").toString(), QFileInfo(path).absolutePath());
        }
        MainWindow window;
        wait_for_core(window);
        Painter* painter = window.GetCanvas()->GetPainter();
        QAction* first = nullptr;
        for (QAction* action : window.findChildren<QAction*>())
            if (action->data().toString() == path)
                first = action;
        QVERIFY(first);
        QVERIFY(first->isVisible());
        QCOMPARE(first->text(), QString("&1 art.hlv"));
        first->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(window.GetCurrentFilename(), path, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(bitmap_pixels(painter), pixels, 20000);
        // Opened as saved, however far the light field renders meanwhile.
        QVERIFY(painter->IsArtworkSaved());
        // The file's layers replace the window's, not join them.
        QCOMPARE(layer_count(painter), 2);
    }

    // An artwork of another size than the window's opens at its own size.
    void openedArtworkTakesItsSize()
    {
        QTemporaryDir dir;
        QString const path = dir.filePath("small.hlv");
        {
            MainWindow window;
            wait_for_core(window);
            Painter* painter = window.GetCanvas()->GetPainter();
            window.SetupNewArtwork(300.0f, 200.0f, 0, 0, 0);
            QTRY_COMPARE_WITH_TIMEOUT(painter->GetCanvas()->GetWidth(), 300, 20000);
            // Set in the painter thread.
            std::atomic<bool> saved{false};
            window.SaveFile(path, [&saved] { saved = true; });
            QTRY_VERIFY_WITH_TIMEOUT(saved.load(), 20000);
        }
        MainWindow window;
        wait_for_core(window);
        Painter* painter = window.GetCanvas()->GetPainter();
        MessageBoxRecorder boxes;
        window.OpenArtwork(path);
        QTRY_COMPARE_WITH_TIMEOUT(window.GetCurrentFilename(), path, 20000);
        QCOMPARE(boxes.count.load(), 0);
        QCOMPARE(painter->GetCanvas()->GetWidth(), 300);
        QCOMPARE(painter->GetCanvas()->GetHeight(), 200);
        QCOMPARE(layer_count(painter), 2);
    }

    // Saved, opened and saved again, an artwork keeps its own size, its safe band and its pixels.
    void saveOpenSaveKeepsTheArtwork_data()
    {
        QTest::addColumn<int>("margin");
        QTest::newRow("no safe band") << 0;
        QTest::newRow("safe band") << 35;
    }
    void saveOpenSaveKeepsTheArtwork()
    {
        QFETCH(int, margin);
        QTemporaryDir dir;
        QString const first = dir.filePath("first.hlv");
        QString const second = dir.filePath("second.hlv");
        QByteArray pixels;
        {
            MainWindow window;
            wait_for_core(window);
            Painter* painter = window.GetCanvas()->GetPainter();
            window.SetupNewArtwork(400.0f, 300.0f, 0, 0, margin);
            QTRY_COMPARE_WITH_TIMEOUT(painter->GetCanvas()->GetWidth(), 400 + 2 * margin, 20000);
            QTRY_COMPARE_WITH_TIMEOUT(painter->GetCanvas()->GetSafeMargin(), margin, 20000);
            pixels = mark_bitmap(painter);
            window.SaveFile(first, [] {});
            QTRY_COMPARE_WITH_TIMEOUT(window.GetCurrentFilename(), first, 20000);
        }
        MainWindow window;
        wait_for_core(window);
        Painter* painter = window.GetCanvas()->GetPainter();
        window.OpenArtwork(first);
        QTRY_COMPARE_WITH_TIMEOUT(window.GetCurrentFilename(), first, 20000);
        Canvas* canvas = painter->GetCanvas();
        QCOMPARE(canvas->GetWidth(), 400 + 2 * margin);
        QCOMPARE(canvas->GetHeight(), 300 + 2 * margin);
        QCOMPARE(canvas->GetSafeMargin(), margin);
        QTRY_VERIFY(window.windowTitle().endsWith(" | 400 x 300 pixels"));
        QCOMPARE(bitmap_pixels(painter), pixels);
        window.SaveFile(second, [] {});
        QTRY_COMPARE_WITH_TIMEOUT(window.GetCurrentFilename(), second, 20000);
        for (char const* name : {"width", "height", "safe_boundary"})
            QCOMPARE(saved_attribute(second, name), saved_attribute(first, name));
        QCOMPARE(saved_attribute(second, "safe_boundary"), QString::number(margin));
        // The picture entry of the bitmap layer, under the light field's.
        QCOMPARE(zip_entry(second, "layer1.png"), zip_entry(first, "layer1.png"));
    }

    // Scene Settings keeps the light field drawn: its layer covers the whole new canvas, safe
    // band included, and the render draws on it again.
    void resizedArtworkKeepsItsLightField_data()
    {
        QTest::addColumn<int>("before");
        QTest::addColumn<int>("after");
        QTest::newRow("no safe band") << 0 << 0;
        QTest::newRow("safe band added") << 0 << 20;
        QTest::newRow("safe band kept") << 15 << 25;
    }
    void resizedArtworkKeepsItsLightField()
    {
        QFETCH(int, before);
        QFETCH(int, after);
        MainWindow window;
        wait_for_core(window);
        Painter* painter = window.GetCanvas()->GetPainter();
        window.SetupNewArtwork(200.0f, 150.0f, 0, 0, before);
        QTRY_COMPARE_WITH_TIMEOUT(painter->GetCanvas()->GetSafeMargin(), before, 20000);
        window.ResizeArtwork(260.0f, 180.0f, 0, 0, after);
        QTRY_COMPARE_WITH_TIMEOUT(painter->GetCanvas()->GetWidth(), 260 + 2 * after, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(painter->GetCanvas()->GetSafeMargin(), after, 20000);
        LayerKestra* layer = nullptr;
        run_in_painter(painter, [&] { layer = field_layer(painter); });
        QVERIFY(layer);
        // The resize restarted the render; a few steps later the picture shows.
        QTRY_VERIFY_WITH_TIMEOUT(!layer->mRestart.load() && layer->mIterations.load() >= 3, 30000);
        QSize size;
        bool lit = false;
        run_in_painter(painter, [&] {
            Image const* image = layer->GetImage();
            size = QSize(image->GetWidth(), image->GetHeight());
            unsigned char const* px = image->GetPixels();
            for (qint64 i = 0; i < qint64(image->GetWidth()) * image->GetHeight() && !lit; ++i)
                lit = px[4 * i + 3] != 0;
        });
        QCOMPARE(size, QSize(260 + 2 * after, 180 + 2 * after));
        QVERIFY(lit);
        AutoSave::Instance().Remove();
    }

    // Every value a panel shows and the file stores is saved as shown, also when it was changed
    // after the render's last step (the render takes the colouring only when a pass starts).
    void editsAfterTheRenderAreSaved_data()
    {
        QTest::addColumn<QString>("widget");
        QTest::addColumn<QString>("attribute");
        QTest::newRow("gradient stop") << "" << "";
        QTest::newRow("contrast") << "spinboxGradCoeff1" << "grad_coeff1";
        QTest::newRow("glow radius") << "spinboxGlowRadius" << "glow_radius";
        QTest::newRow("tint strength") << "spinboxTintStrength" << "tint_strength";
        QTest::newRow("wave amplitude") << "spinboxWaveAmplitude" << "wave_amplitude";
        QTest::newRow("background colour hidden") << "checkboxBgColor" << "bg_color";
    }
    void editsAfterTheRenderAreSaved()
    {
        QFETCH(QString, widget);
        QFETCH(QString, attribute);
        QTemporaryDir dir;
        MainWindow window;
        wait_for_core(window);
        Painter* painter = window.GetCanvas()->GetPainter();
        new_rendered_artwork(window, QSize(200, 150), 10, 120);
        QString const before = dir.filePath("before.hlv");
        QVERIFY(save_to(window, before));
        QString const after = dir.filePath("after.hlv");
        if (widget.isEmpty()) {
            auto* gradients = window.findChild<PanelGradients*>();
            QVERIFY(gradients);
            QTest::mouseClick(gradients->Form()->colors[5], Qt::LeftButton);
            QColor const picked(30, 160, 90);
            gradients->SetColorG(picked);
            QCOMPARE(gradients->CopyGradient().mColors[5].name(), picked.name());
            QVERIFY(save_to(window, after));
            QStringList const stops = saved_stops(after);
            QCOMPARE(stops.size(), Gradient::kStops);
            QCOMPARE(stops[5], picked.name());
            QVERIFY(saved_stops(before)[5] != picked.name());
            // No render pass ran since the edit: the colouring was taken from what is shown.
            QVERIFY(render_finished(painter));
        } else {
            if (auto* box = window.findChild<QSpinBox*>(widget))
                box->setValue(box->value() == box->maximum() ? box->minimum() : box->maximum());
            else if (auto* button = window.findChild<QAbstractButton*>(widget))
                button->click();
            else
                QFAIL(qPrintable("no widget " + widget));
            // The edit reaches the artwork a moment later, through an undo step or the painter thread.
            auto changed = [&] {
                return save_to(window, after) &&
                       saved_attribute(after, attribute) != saved_attribute(before, attribute);
            };
            QTRY_VERIFY_WITH_TIMEOUT(changed(), 20000);
        }
    }

    // The path a user takes: a new artwork rendered to its end, a gradient stop and a panel value
    // changed, saved through Save As, the window closed; a new window opens the file through
    // Open and shows it at its own size, with the same stop, value and pixels, and saves it again
    // as it was.
    void userPathKeepsWhatWasShown()
    {
        QTemporaryDir dir;
        QString const path = dir.filePath("mine.hlv");
        QColor const picked(200, 40, 120);
        QByteArray pixels;
        QString glow;
        {
            MainWindow window;
            wait_for_core(window);
            Painter* painter = window.GetCanvas()->GetPainter();
            new_rendered_artwork(window, QSize(240, 180), 12, 120);
            pixels = mark_bitmap(painter);
            auto* gradients = window.findChild<PanelGradients*>();
            QVERIFY(gradients);
            QTest::mouseClick(gradients->Form()->colors[3], Qt::LeftButton);
            gradients->SetColorG(picked);
            auto* radius = window.findChild<QSpinBox*>("spinboxGlowRadius");
            QVERIFY(radius);
            auto* fields = field_layer(painter)->GetKestraFields();
            ParameterFloat* glowRadius =
                fields->mpParameters->GetFloat(KestraFieldsParameterIds::GLOW_RADIUS);
            QString const shown = FileFormatKestra::FloatText(glowRadius->GetValue());
            radius->setValue(radius->value() + 7);
            QTRY_VERIFY_WITH_TIMEOUT((glow = FileFormatKestra::FloatText(glowRadius->GetValue())) != shown,
                                     20000);
            window.SaveFileAs();
            accept_file_dialog(window.GetFileDialog(2), path);
            QTRY_COMPARE_WITH_TIMEOUT(window.GetCurrentFilename(), path, 20000);
            QTRY_VERIFY(painter->IsArtworkSaved());
            QuestionAnswer answer(DialogQuestion::NO);
            window.close();
            QTRY_VERIFY(!window.isVisible());
        }
        QCOMPARE(saved_stops(path).value(3), picked.name());
        QCOMPARE(saved_attribute(path, "glow_radius"), glow);

        MainWindow window;
        wait_for_core(window);
        Painter* painter = window.GetCanvas()->GetPainter();
        window.OpenArtwork();
        accept_file_dialog(window.GetFileDialog(0), path);
        QTRY_COMPARE_WITH_TIMEOUT(window.GetCurrentFilename(), path, 20000);
        Canvas* canvas = painter->GetCanvas();
        QCOMPARE(QSize(canvas->GetWidth(), canvas->GetHeight()), QSize(264, 204));
        QCOMPARE(canvas->GetSafeMargin(), 12);
        QTRY_VERIFY(window.windowTitle().contains("mine.hlv") &&
                    window.windowTitle().endsWith(" | 240 x 180 pixels"));
        auto* gradients = window.findChild<PanelGradients*>();
        QTRY_COMPARE(gradients->CopyGradient().mColors[3].name(), picked.name());
        QCOMPARE(bitmap_pixels(painter), pixels);
        QString const again = dir.filePath("again.hlv");
        QVERIFY(save_to(window, again));
        QCOMPARE(description(again), description(path));
        QCOMPARE(zip_entry(again, "layer1.png"), zip_entry(path, "layer1.png"));
    }

    void saveInPlaceAndIteratively()
    {
        QTemporaryDir dir;
        QString const path = dir.filePath("Sunset.hlv");
        MainWindow window;
        wait_for_core(window);
        Painter* painter = window.GetCanvas()->GetPainter();
        window.SaveFile(path, [] {});
        QTRY_COMPARE_WITH_TIMEOUT(window.GetCurrentFilename(), path, 20000);
        window.SaveFileIterative();
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(dir.filePath("Sunset_1.hlv")), 20000);
        QTRY_COMPARE(window.GetCurrentFilename(), dir.filePath("Sunset_1.hlv"));
        // A picture with more layers than one: Save asks for a name.
        window.SaveFile(dir.filePath("flat.png"), [] {});
        QTRY_COMPARE_WITH_TIMEOUT(window.GetCurrentFilename(), dir.filePath("flat.png"), 20000);
        QVERIFY(!painter->IsSavedInOwnFormat());
        window.SaveFile();
        QTRY_VERIFY(window.GetFileDialog(2)->isVisible());
        window.GetFileDialog(2)->reject();
    }

    // Failures leave the file on disk, the name, the flags and the recent list as they were.
    void failedSaveChangesNothing_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("full disk") << "fsize";
        QTest::newRow("missing folder") << "folder";
    }
    void failedSaveChangesNothing()
    {
        QFETCH(QString, how);
        MessageBoxRecorder boxes;
        QTemporaryDir dir;
        QString const path = dir.filePath("keep.hlv");
        MainWindow window;
        wait_for_core(window);
        Painter* painter = window.GetCanvas()->GetPainter();
        window.SaveFile(path, [] {});
        QTRY_COMPARE_WITH_TIMEOUT(window.GetCurrentFilename(), path, 20000);
        QByteArray const before = file_bytes(path);
        QVERIFY(!before.isEmpty());
        mark_bitmap(painter);
        set_unsaved(painter);
        QTRY_VERIFY(window.windowTitle().contains("keep.hlv*"));
        QStringList const recent = recent_files();
        QString target = path;
        rlimit old{};
        if (how == "fsize") {
            // Writes past 1 KiB fail as on a full disk (EFBIG, the signal ignored).
            std::signal(SIGXFSZ, SIG_IGN);
            getrlimit(RLIMIT_FSIZE, &old);
            rlimit small = old;
            small.rlim_cur = 1024;
            setrlimit(RLIMIT_FSIZE, &small);
        } else {
            target = dir.filePath("gone/keep.hlv");
        }
        bool continued = false;
        window.SaveFile(target, [&continued] { continued = true; });
        QTRY_COMPARE_WITH_TIMEOUT(boxes.count.load(), 1, 20000);
        if (how == "fsize")
            setrlimit(RLIMIT_FSIZE, &old);
        QVERIFY(boxes.boxes[0].text.startsWith(QString("Unable to save the file '%1'.").arg(target)));
        QCOMPARE(file_bytes(path), before);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"keep.hlv"});
        QVERIFY(!continued);
        QCOMPARE(window.GetCurrentFilename(), path);
        QVERIFY(!painter->IsArtworkSaved());
        QVERIFY(window.windowTitle().contains("keep.hlv*"));
        QCOMPARE(recent_files(), recent);
    }

    // ---- open failures --------------------------------------------------------------------------

    void failedOpenKeepsTheArtwork_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("message");
        QTest::newRow("text named png") << QByteArray("not a picture") << "bad.png" << "Unable to open the file '%1'.";
        QTest::newRow("no suffix, not a picture") << QByteArray(100, 'x') << "picture"
                                                  << "Unable to open the file '%1'.";
        QTest::newRow("artwork cut short") << QByteArray() << "cut.hlv" << "Unable to open the file '%1'.";
        QTest::newRow("artwork bit flipped") << QByteArray("flip") << "flip.HLV" << "Unable to open the file '%1'.";
        // Opening a pipe waited for a writer for ever.
        QTest::newRow("pipe named as an artwork") << QByteArray() << "pipe.hlv" << "Unable to open the file '%1'.";
        QTest::newRow("pipe named as a picture") << QByteArray() << "pipe.png" << "Unable to open the file '%1'.";
    }
    void failedOpenKeepsTheArtwork()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, name);
        QFETCH(QString, message);
        // A reading that never ends keeps the window from closing: the guard outlives it.
        Watchdog watchdog("opening " + name.toStdString(), 240);
        QTemporaryDir dir;
        MainWindow window;
        wait_for_core(window);
        Painter* painter = window.GetCanvas()->GetPainter();
        QString const good = dir.filePath("good.hlv");
        window.SaveFile(good, [] {});
        QTRY_COMPARE_WITH_TIMEOUT(window.GetCurrentFilename(), good, 20000);
        QByteArray const whole = file_bytes(good);
        if (name.startsWith("cut"))
            bytes = whole.left(whole.size() / 2);
        else if (name.startsWith("flip")) {
            bytes = whole;
            for (int i = 30; i < bytes.size(); i += 97)
                bytes[i] = char(bytes[i] ^ 0x04);
        }
        QString const path = dir.filePath(name);
        if (name.startsWith("pipe")) {
            QVERIFY(MakeNamedPipe(path));
        } else {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(bytes);
        }
        QByteArray const pixels = mark_bitmap(painter);
        set_unsaved(painter);
        int const layers = layer_count(painter);
        MessageBoxRecorder boxes;
        QuestionAnswer answer(DialogQuestion::NO);
        window.OpenArtwork(path);
        QTRY_COMPARE_WITH_TIMEOUT(boxes.count.load(), 1, 20000);
        QCOMPARE(boxes.boxes[0].text.section("\n", 0, 0), message.arg(QFileInfo(path).absoluteFilePath()));
        QVERIFY(drain_queues(painter));
        QCOMPARE(window.GetCurrentFilename(), good);
        QCOMPARE(layer_count(painter), layers);
        QCOMPARE(bitmap_pixels(painter), pixels);
        QVERIFY(!painter->IsArtworkSaved());
    }

    void missingRecentFileIsDropped()
    {
        QTemporaryDir dir;
        QString const missing = dir.filePath("gone.hlv");
        {
            Settings settings;
            settings.beginGroup("recent");
            settings.setValue("fileList", QStringList{missing, "/x/other.hlv"});
        }
        MessageBoxRecorder boxes;
        MainWindow window;
        wait_for_core(window);
        QAction* entry = nullptr;
        for (QAction* action : window.findChildren<QAction*>())
            if (action->data().toString() == missing)
                entry = action;
        QVERIFY(entry && entry->isVisible());
        entry->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(boxes.count.load(), 1, 20000);
        QCOMPARE(boxes.boxes[0].text, QString("File does not exist: '%1'.").arg(missing));
        QCOMPARE(recent_files(), QStringList{"/x/other.hlv"});
        QTRY_VERIFY(!entry->isVisible() || entry->data().toString() != missing);
        QCOMPARE(window.GetCurrentFilename(), QString());
    }

    // ---- title, filters, folders ----------------------------------------------------------------

    void titleAndSaveFilter()
    {
        MainWindow window;
        QCOMPARE(window.windowTitle(), app_title());
        wait_for_core(window);
        Painter* painter = window.GetCanvas()->GetPainter();
        QTRY_VERIFY(window.windowTitle().startsWith(app_title() + " | HalvaneArtwork.hlv | "));
        QVERIFY(window.windowTitle().endsWith(painter->GetCanvas()->GetSizeText()));
        QFileDialog* save = window.GetFileDialog(2);
        window.SetCurrentFilename("/pictures/sketch.JPG");
        QCOMPARE(save->selectedNameFilter(), QString("JPEG Image (*.jpg)"));
        window.SetCurrentFilename("/pictures/sketch.xyz");
        QCOMPARE(save->selectedNameFilter(), QString("JPEG Image (*.jpg)"));
        for (int i = 0; i < 17; ++i)
            window.SetCurrentFilename(QString("/p/f%1.hlv").arg(i));
        QStringList const recent = recent_files();
        QCOMPARE(recent.size(), 15);
        QCOMPARE(recent.first(), QString("/p/f16.hlv"));
    }

    void exportFormats_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QByteArray>("format");
        QTest::newRow("png") << "PNG Image (*.png)" << QByteArray("png");
        QTest::newRow("jpeg") << "JPEG Image (*.jpg)" << QByteArray("jpeg");
        QTest::newRow("bmp") << "BMP Image (*.bmp)" << QByteArray("bmp");
        QTest::newRow("tiff") << "TIFF Image 8bit (*.tif)" << QByteArray("tiff");
    }
    void exportFormats()
    {
        QFETCH(QString, filter);
        QFETCH(QByteArray, format);
        QTemporaryDir dir;
        QTemporaryDir exportDir;
        {
            Settings settings;
            settings.setValue("open_save_file_path", dir.path());
            settings.beginGroup("general");
            settings.setValue("jpeg_quality", 10);
        }
        MainWindow window;
        wait_for_core(window);
        Painter* painter = window.GetCanvas()->GetPainter();
        // An artwork of the user's, edited since it was saved.
        QString const art = dir.filePath("art.hlv");
        QVERIFY(save_to(window, art));
        mark_bitmap(painter);
        set_unsaved(painter);
        QTRY_VERIFY(window.windowTitle().contains("art.hlv*"));
        QStringList const recent = recent_files();
        window.Export();
        accept_file_dialog(window.GetFileDialog(3), exportDir.filePath("sketch"), filter);
        QString const suffix = filter.section("*.", 1).section(")", 0, 0);
        QString const path = exportDir.filePath("sketch." + suffix);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(path), 20000);
        // The picture is a copy: the artwork keeps its file, its unsaved mark and the recent list,
        // also once what the export queued has run.
        QVERIFY(drain_queues(painter));
        QCOMPARE(window.GetCurrentFilename(), art);
        QVERIFY(window.windowTitle().contains("art.hlv*"));
        QVERIFY(!painter->IsArtworkSaved());
        QCOMPARE(recent_files(), recent);
        // Save writes the artwork in place, with its layers, and asks nothing.
        QByteArray const before = file_bytes(art);
        window.SaveFile();
        QTRY_VERIFY_WITH_TIMEOUT(painter->IsArtworkSaved(), 20000);
        QVERIFY(!window.GetFileDialog(2)->isVisible());
        QVERIFY(file_bytes(art) != before);
        QCOMPARE(layer_count(painter), 2);
        QTRY_VERIFY(window.windowTitle().contains("art.hlv |"));
        QImageReader reader(path);
        reader.setDecideFormatFromContent(true);
        QCOMPARE(reader.format(), format);
        QImage const picture = reader.read();
        QCOMPARE(picture.width(), painter->GetCanvas()->GetArtworkBoundingBox().GetWidth());
        QCOMPARE(picture.depth(), 32); // 8 bits a channel
        // Only the export folder moves.
        QCOMPARE(Settings().value("export_file_path").toString(), QFileInfo(path).absolutePath());
        QCOMPARE(Settings().value("open_save_file_path").toString(), dir.path());
        if (format == "jpeg") {
            // The quality setting reaches the encoder: 10 writes a smaller file than 99.
            Settings settings;
            settings.beginGroup("general");
            settings.setValue("jpeg_quality", 99);
            settings.endGroup();
            window.SaveFile(exportDir.filePath("q99.jpg"), [] {});
            QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(exportDir.filePath("q99.jpg")), 20000);
            QVERIFY(QFileInfo(path).size() < QFileInfo(exportDir.filePath("q99.jpg")).size());
            // A stored quality past int is the nearer bound, 100, not its low 32 bits (10).
            settings.beginGroup("general");
            settings.setValue("jpeg_quality", "4294967306");
            settings.endGroup();
            window.SaveFile(exportDir.filePath("past.jpg"), [] {});
            QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(exportDir.filePath("past.jpg")), 20000);
            // The render may still refine the picture between the writes: compared with quality 10,
            // not with the other high quality.
            QVERIFY(QFileInfo(exportDir.filePath("past.jpg")).size() > 2 * QFileInfo(path).size());
        }
    }

    // Export and Save As to a picture write the artwork without its safe band at the render
    // quality the Scene panel set: the picture is what the canvas holds of the artwork, 1 / factor
    // of its size.
    void pictureIsTheArtworkAtEachQuality_data()
    {
        QTest::addColumn<bool>("saveAs");
        QTest::addColumn<int>("factor");
        for (bool saveAs : {false, true})
            for (int factor : {1, 2, 4})
                QTest::addRow("%s, factor %d", saveAs ? "save as" : "export", factor) << saveAs << factor;
    }
    void pictureIsTheArtworkAtEachQuality()
    {
        QFETCH(bool, saveAs);
        QFETCH(int, factor);
        QTemporaryDir dir;
        MainWindow window;
        wait_for_core(window);
        Painter* painter = window.GetCanvas()->GetPainter();
        // A 400 x 300 artwork inside a band of 20, as File > New makes it.
        QSize const size(400, 300);
        int const margin = 20;
        new_rendered_artwork(window, size, margin, 300);
        auto* quality = window.findChild<QComboBox*>("comboboxQuality");
        QVERIFY(quality);
        quality->setCurrentText(QString::number(factor));
        QTRY_COMPARE_WITH_TIMEOUT(painter->GetCanvas()->GetSampleFactor(), float(factor), 20000);
        // The render starts over at the new quality: the picture is compared once it is done.
        QVERIFY(drain_queues(painter));
        QTRY_VERIFY_WITH_TIMEOUT(render_finished(painter), 120000);
        QVERIFY(drain_queues(painter));
        QString const path = dir.filePath("picture.png");
        if (saveAs) {
            window.SaveFile(path, [] {});
        } else {
            window.Export();
            accept_file_dialog(window.GetFileDialog(3), path, "PNG Image (*.png)");
        }
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(path), 20000);
        QImage artwork;
        run_in_painter(painter, [&] {
            Canvas* canvas = painter->GetCanvas();
            QMutexLocker lock(canvas->GetMutex().GetMutex());
            int const m = margin / factor;
            artwork = image_to_qimage(*canvas->GetImage(), m, m, m + size.width() / factor - 1,
                                      m + size.height() / factor - 1)
                          .convertToFormat(QImage::Format_ARGB32);
        });
        QImage const picture = QImage(path).convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(picture.size(), size / factor);
        QCOMPARE(artwork.size(), size / factor);
        QVERIFY(picture == artwork);
    }

    // ---- new, resize, auto-save ----------------------------------------------------------------

    void newArtworkAndResize()
    {
        MainWindow window;
        wait_for_core(window);
        Painter* painter = window.GetCanvas()->GetPainter();
        window.SetupNewArtwork(300.0f, 200.0f, 0, 0, 15);
        // The flags are read by the painter's next job, once the set-up is done.
        auto savedAfterJob = std::make_shared<std::atomic<int>>(-1);
        painter->ExecKeepState(
            [painter, savedAfterJob] {
                *savedAfterJob = painter->IsArtworkSaved() && painter->IsSavedInOwnFormat() ? 1 : 0;
            },
            "");
        QTRY_VERIFY_WITH_TIMEOUT(savedAfterJob->load() >= 0, 20000);
        QCOMPARE(savedAfterJob->load(), 1);
        QCOMPARE(painter->GetCanvas()->GetWidth(), 330);
        QCOMPARE(painter->GetCanvas()->GetHeight(), 230);
        QCOMPARE(painter->GetCanvas()->GetSafeMargin(), 15);
        QCOMPARE(layer_count(painter), 2);
        float const dpi = painter->GetCanvas()->GetDpi();
        QVERIFY(dpi > 0.0f);
        AutoSave::Instance().Remove();
        QVERIFY(!AutoSave::Instance().Exists());
        // A resize leaves the copy of the artwork before it; DPI 0 keeps the DPI.
        window.ResizeArtwork(400.0f, 300.0f, 0, 0, 10);
        QTRY_COMPARE_WITH_TIMEOUT(painter->GetCanvas()->GetWidth(), 420, 20000);
        // The margin is set by the job just after the canvas took its new size.
        QTRY_COMPARE_WITH_TIMEOUT(painter->GetCanvas()->GetSafeMargin(), 10, 20000);
        QCOMPARE(painter->GetCanvas()->GetDpi(), dpi);
        QVERIFY(AutoSave::Instance().Exists());
        QTRY_VERIFY(!painter->IsArtworkSaved());
        QuestionAnswer answer(DialogQuestion::CANCEL);
        window.close();
        QCOMPARE(answer.asked, 1);
        AutoSave::Instance().Remove();
        QVERIFY(!AutoSave::Instance().Exists());
    }

    // A canvas that cannot be had: new artwork retreats to 800 x 600, and stops the program when
    // even a smaller one failed; a resize goes back to the size before. Each says why.
    void outOfMemoryRetreats_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QSize>("canvas");
        QTest::addColumn<QString>("message");
        QTest::newRow("new artwork") << "new" << 0 << QSize(800, 600)
                                     << "Could not allocate enough memory for a new canvas (20000 x 20000 pixels), "
                                        "changing to default settings.";
        QTest::newRow("small new artwork") << "new-fatal" << 1 << QSize()
                                           << "Could not allocate enough memory for a new canvas. \n\n Try to close "
                                              "other applications and run " + app_name() + " again.";
        QTest::newRow("resize") << "resize" << 0 << QSize(1280, 720)
                                << "Could not allocate enough memory for a new canvas (20000 x 20000 pixels), "
                                   "reverting to previous size (1280 x 720 pixels).";
        // Room for the canvas, not for the layers: the fields, the pixels and the undo history
        // stay as they were.
        QTest::newRow("resize keeps the artwork") << "resize-keeps" << 0 << QSize(1280, 720)
                                                  << "Could not allocate enough memory for a new canvas (6000 x 6000 "
                                                     "pixels), reverting to previous size (1280 x 720 pixels).";
        // Room for the layers and the canvas, not for the margin pictures of the new size: they
        // are made before anything changes too.
        QTest::newRow("resize with a band keeps the artwork")
            << "resize-keeps-margin" << 0 << QSize(1280, 720)
            << "Could not allocate enough memory for a new canvas (6000 x 6000 pixels), reverting to previous size "
               "(1280 x 720 pixels).";
    }
    void outOfMemoryRetreats()
    {
        QFETCH(QString, operation);
        QFETCH(int, exitCode);
        QFETCH(QSize, canvas);
        QFETCH(QString, message);
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HALVANE_TEST_OUT_OF_MEMORY", operation);
        // One arena, large blocks mapped each on their own and freed memory given back: the
        // limit then meets every canvas asked for, not address space the allocator reserved.
        env.insert("GLIBC_TUNABLES",
                   "glibc.malloc.arena_max=1:glibc.malloc.mmap_threshold=131072:glibc.malloc.trim_threshold=0");
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), QStringList{"-platform", "offscreen"});
        QVERIFY(child.waitForStarted(20000));
        QVERIFY2(child.waitForFinished(150000 * kSanitizerSlowdown), "the child did not end");
        QString const fault = program_fault(child, QString::fromUtf8(child.readAllStandardError()), exitCode);
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
        QJsonObject const out = QJsonDocument::fromJson(child.readAllStandardOutput().trimmed().split('\n').last()).object();
        // With no room at all the fatal case may meet other refusals first, each reported.
        QStringList const messages = out["messages"].toVariant().toStringList();
        QVERIFY2(messages.contains(message), qPrintable(QJsonDocument(out).toJson()));
        if (canvas.isValid()) {
            QCOMPARE(QSize(out["width"].toInt(), out["height"].toInt()), canvas);
            QCOMPARE(out["margin"].toInt(), 0);
        }
        if (operation.startsWith("resize-keeps")) {
            QVERIFY2(out["fieldsKept"].toBool(), "the fields changed");
            QVERIFY2(out["undoKept"].toBool(), "the undo history changed");
            QVERIFY2(out["pixelsKept"].toBool(), "the picture changed");
        }
    }

    // A crashed run's copy is offered first and alone: the new-artwork dialog of the start waits
    // for the answer and comes only when the copy is declined. A recovered artwork keeps its size
    // and safe band, is untitled, and its Save As starts in the user's folder, never in the copy's.
    void recovery_data()
    {
        QTest::addColumn<int>("button");
        QTest::addColumn<bool>("newArtworkDialog");
        QTest::newRow("Yes opens it untitled") << int(DialogQuestion::YES) << false;
        QTest::newRow("No keeps the copy") << int(DialogQuestion::NO) << false;
        QTest::newRow("Yes: no new-artwork dialog") << int(DialogQuestion::YES) << true;
        QTest::newRow("No: the new-artwork dialog after") << int(DialogQuestion::NO) << true;
    }
    void recovery()
    {
        QFETCH(int, button);
        QFETCH(bool, newArtworkDialog);
        QTemporaryDir dir;
        QString const saved = dir.filePath("before.hlv");
        QByteArray pixels;
        {
            MainWindow window;
            wait_for_core(window);
            Painter* painter = window.GetCanvas()->GetPainter();
            window.SetupNewArtwork(300.0f, 200.0f, 0, 0, 25);
            QTRY_COMPARE_WITH_TIMEOUT(painter->GetCanvas()->GetSafeMargin(), 25, 20000);
            pixels = mark_bitmap(painter);
            window.SaveFile(saved, [] {});
            QTRY_COMPARE_WITH_TIMEOUT(window.GetCurrentFilename(), saved, 20000);
        }
        // What a crashed run leaves behind.
        QDir().mkpath(AutoSave::Instance().GetFolder());
        QFile::remove(AutoSave::Instance().GetFilePath());
        QVERIFY(QFile::copy(saved, AutoSave::Instance().GetFilePath()));
        QStringList const recent = recent_files();
        QTemporaryDir userFolder;
        {
            Settings settings;
            settings.setValue("open_save_file_path", userFolder.path());
            settings.setValue("show_new_artwork", newArtworkDialog);
        }
        // Answered after half a second, as a user reads it: the start-up dialog has come by then.
        QuestionAnswer answer(button, 25);
        MainWindow window;
        // The start-up dialog is closed as it shows, noting whether the question was open too.
        int offered = 0;
        bool together = false;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (!window.GetDialogNewArtwork()->isVisible())
                return;
            ++offered;
            for (QWidget* w : QApplication::topLevelWidgets())
                together = together || (qobject_cast<DialogQuestion*>(w) && w->isVisible());
            window.GetDialogNewArtwork()->reject();
        });
        watch.start(10);
        wait_for_core(window);
        Painter* painter = window.GetCanvas()->GetPainter();
        QTRY_COMPARE_WITH_TIMEOUT(answer.asked, 1, 20000);
        QVERIFY(answer.text.startsWith(QString("It seems that %1 crashed unexpectedly").arg(app_name())));
        QVERIFY(AutoSave::Instance().Exists());
        if (button == DialogQuestion::YES) {
            QTRY_COMPARE_WITH_TIMEOUT(bitmap_pixels(painter), pixels, 20000);
            QTRY_VERIFY(!painter->IsArtworkSaved());
            QCOMPARE(window.GetCurrentFilename(), QString());
            QTRY_VERIFY(window.windowTitle().contains("HalvaneArtwork.hlv*"));
            QCOMPARE(recent_files(), recent);
            Canvas* canvas = painter->GetCanvas();
            QSize const size(canvas->GetWidth(), canvas->GetHeight());
            int const margin = canvas->GetSafeMargin();
            // Save asks for a name, in the user's folder: the copy is never written over, and
            // nothing of the user's goes into the program's folder.
            window.SaveFile();
            QFileDialog* dialog = window.GetFileDialog(2);
            QTRY_VERIFY(dialog->isVisible());
            QCOMPARE(dialog->directory().absolutePath(), QDir(userFolder.path()).absolutePath());
            accept_file_dialog(dialog, "mine");
            QTRY_COMPARE_WITH_TIMEOUT(window.GetCurrentFilename(), userFolder.filePath("mine.hlv"), 20000);
            QCOMPARE(QDir(AutoSave::Instance().GetFolder()).entryList(QDir::Files),
                     QStringList{"AutoSave.hlv"});
            // At its own size, with its safe band.
            QCOMPARE(size, QSize(350, 250));
            QCOMPARE(margin, 25);
            QTRY_VERIFY(window.windowTitle().endsWith("mine.hlv | 300 x 200 pixels"));
        } else {
            // Untouched, however far the light field renders.
            QVERIFY(painter->IsArtworkSaved());
        }
        if (newArtworkDialog && button == DialogQuestion::NO)
            QTRY_COMPARE_WITH_TIMEOUT(offered, 1, 20000);
        QVERIFY(drain_queues(painter));
        QCOMPARE(offered, newArtworkDialog && button == DialogQuestion::NO ? 1 : 0);
        QVERIFY(!together);
        AutoSave::Instance().Remove();
    }

    // A start with a file after a crash. Declined, the copy leaves the start file to open. Recovered,
    // the work stays on screen and the start file is not opened over it, nor asked about: the user
    // opens it afterwards, and that open asks about the recovered work as any open does.
    void recoveryWithAStartFile_data()
    {
        QTest::addColumn<int>("recover");
        QTest::newRow("declined: the start file opens") << int(DialogQuestion::NO);
        QTest::newRow("recovered: the recovered work stays") << int(DialogQuestion::YES);
    }
    void recoveryWithAStartFile()
    {
        QFETCH(int, recover);
        QTemporaryDir dir;
        QString const saved = dir.filePath("crashed.hlv");
        QByteArray pixels;
        {
            MainWindow window;
            wait_for_core(window);
            Painter* painter = window.GetCanvas()->GetPainter();
            window.SetupNewArtwork(300.0f, 200.0f, 0, 0, 0);
            QTRY_COMPARE_WITH_TIMEOUT(painter->GetCanvas()->GetWidth(), 300, 20000);
            pixels = mark_bitmap(painter);
            QVERIFY(save_to(window, saved));
        }
        QDir().mkpath(AutoSave::Instance().GetFolder());
        QFile::remove(AutoSave::Instance().GetFilePath());
        QVERIFY(QFile::copy(saved, AutoSave::Instance().GetFilePath()));
        QString const start = dir.filePath("start.png");
        {
            QImage picture(64, 48, QImage::Format_ARGB32);
            picture.fill(Qt::red);
            QVERIFY(picture.save(start));
        }
        QuestionAnswer answer(recover, 5);
        answer.then = {DialogQuestion::NO};
        MainWindow window;
        window.ParseArgs({"halvane", start});
        wait_for_core(window);
        Painter* painter = window.GetCanvas()->GetPainter();
        QTRY_COMPARE_WITH_TIMEOUT(answer.asked, 1, 20000);
        if (recover == DialogQuestion::NO) {
            QTRY_COMPARE_WITH_TIMEOUT(window.GetCurrentFilename(), start, 20000);
            QTRY_COMPARE_WITH_TIMEOUT(painter->GetCanvas()->GetWidth(), 64, 20000);
            QVERIFY(drain_queues(painter));
            QCOMPARE(answer.asked, 1);
            AutoSave::Instance().Remove();
            return;
        }
        QTRY_COMPARE_WITH_TIMEOUT(bitmap_pixels(painter), pixels, 20000);
        // The recovery's job and all it queued have run: nothing opened or asked after it.
        QVERIFY(drain_queues(painter));
        QCOMPARE(answer.asked, 1);
        QCOMPARE(bitmap_pixels(painter), pixels);
        QCOMPARE(window.GetCurrentFilename(), QString());
        QVERIFY(!painter->IsArtworkSaved());
        QTRY_VERIFY(window.windowTitle().contains("HalvaneArtwork.hlv*"));
        // Opened by the user afterwards: the close question asks about the recovered work first.
        window.OpenArtwork(start);
        QTRY_COMPARE_WITH_TIMEOUT(answer.asked, 2, 20000);
        QCOMPARE(answer.text, QString("Do you want to save changes?"));
        QTRY_COMPARE_WITH_TIMEOUT(window.GetCurrentFilename(), start, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(painter->GetCanvas()->GetWidth(), 64, 20000);
        AutoSave::Instance().Remove();
    }

    // A first start after a crash: the recovery question is asked alone and the tutorial shows
    // after its answer, never both at once.
    void firstStartAsksAboutRecoveryBeforeTheTutorial()
    {
        QTemporaryDir dir;
        QString const saved = dir.filePath("crashed.hlv");
        {
            MainWindow window;
            wait_for_core(window);
            QVERIFY(save_to(window, saved));
        }
        QDir().mkpath(AutoSave::Instance().GetFolder());
        QFile::remove(AutoSave::Instance().GetFilePath());
        QVERIFY(QFile::copy(saved, AutoSave::Instance().GetFilePath()));
        Settings().setValue("tutorial/shown_v" + app_version(), false);
        QTemporaryDir pages;
        {
            QImage page(120, 70, QImage::Format_ARGB32);
            page.fill(Qt::darkCyan);
            QVERIFY(page.save(pages.filePath("page1.png")));
        }
        // Read for half a second, as a user would.
        QuestionAnswer answer(DialogQuestion::NO, 25);
        MainWindow window;
        window.GetDialogTutorial()->SetPagesFolder(pages.path());
        bool together = false;
        bool tutorialFirst = false;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            bool asking = false;
            for (QWidget* w : QApplication::topLevelWidgets())
                asking = asking || (qobject_cast<DialogQuestion*>(w) && w->isVisible());
            bool const tutorial = window.GetDialogTutorial()->isVisible();
            together = together || (asking && tutorial);
            tutorialFirst = tutorialFirst || (tutorial && answer.asked == 0);
        });
        watch.start(10);
        wait_for_core(window);
        QTRY_COMPARE_WITH_TIMEOUT(answer.asked, 1, 20000);
        QVERIFY(!tutorialFirst);
        QVERIFY(!together);
        QTRY_VERIFY_WITH_TIMEOUT(window.GetDialogTutorial()->isVisible(), 20000);
        QVERIFY(!together);
        window.GetDialogTutorial()->close();
        AutoSave::Instance().Remove();
    }

    // A first start whose start file cannot be opened: the error message closes the tutorial's
    // popup, which shows again once the message has gone, and counts as seen only once the user
    // has closed it.
    void firstStartShowsTheTutorialAfterTheStartFilesMessage_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("a pipe") << "pipe";
        QTest::newRow("not a picture") << "text";
        QTest::newRow("gone before it opened") << "gone";
    }
    void firstStartShowsTheTutorialAfterTheStartFilesMessage()
    {
        QFETCH(QString, kind);
        AutoSave::Instance().Remove();
        QTemporaryDir dir;
        QString const start = dir.filePath(kind == "text" ? "notes.png" : "start.hlv");
        if (kind == "pipe") {
            QVERIFY(MakeNamedPipe(start));
        } else {
            QFile file(start);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("not a picture");
        }
        QTemporaryDir pages;
        {
            QImage page(120, 70, QImage::Format_ARGB32);
            page.fill(Qt::darkCyan);
            QVERIFY(page.save(pages.filePath("page1.png")));
        }
        QString const key = "tutorial/shown_v" + app_version();
        Settings().setValue(key, false);
        MainWindow window;
        window.ParseArgs({"halvane", start});
        QCOMPARE(window.mStartupFile, QFileInfo(start).absoluteFilePath());
        if (kind == "gone")
            QVERIFY(QFile::remove(start));
        DialogTutorial* tutorial = window.GetDialogTutorial();
        tutorial->SetPagesFolder(pages.path());
        int messages = 0;
        bool tutorialOverMessage = false;
        // The user reads the message, then presses OK.
        set_message_box_hook([&](QMessageBox& box) {
            ++messages;
            QTimer::singleShot(0, &box, [&] {
                tutorialOverMessage = tutorialOverMessage || tutorial->isVisible();
                box.accept();
            });
            box.exec();
        });
        auto const unhook = qScopeGuard([] { set_message_box_hook({}); });
        wait_for_core(window);
        QTRY_COMPARE_WITH_TIMEOUT(messages, 1, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(tutorial->isVisible(), 20000);
        QVERIFY(!tutorialOverMessage);
        QVERIFY(!Settings().value(key, false).toBool());
        tutorial->close();
        QVERIFY(Settings().value(key, false).toBool());
        QCOMPARE(messages, 1);
    }

    // The file dialogs never start in the program's own folders, whatever the settings hold.
    void dialogsNeverStartInTheDataFolder_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("kept");
        QTest::newRow("the user's folder") << "USER" << true;
        QTest::newRow("the auto-save folder") << "DATA/AutoSave" << false;
        QTest::newRow("the data folder") << "DATA" << false;
        QTest::newRow("a folder beside it") << "DATA-other" << true;
    }
    void dialogsNeverStartInTheDataFolder()
    {
        QFETCH(QString, stored);
        QFETCH(bool, kept);
        QTemporaryDir userFolder;
        stored.replace("USER", userFolder.path()).replace("DATA", data_location());
        QVERIFY(QDir().mkpath(stored));
        QVERIFY(QDir().mkpath(pictures_location()));
        {
            Settings settings;
            settings.setValue("open_save_file_path", stored);
            settings.setValue("export_file_path", stored);
        }
        MainWindow window;
        QString const expected = QDir(kept ? stored : pictures_location()).absolutePath();
        for (int i : {0, 1, 2, 3})
            QTRY_COMPARE(window.GetFileDialog(i)->directory().absolutePath(), expected);
    }

    // ---- drop -----------------------------------------------------------------------------------

    // Only the exact extension opens a dropped file as an artwork: "Sunset.HLV" is a picture.
    void droppedArtworkExtension_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("opens");
        QTest::newRow("lower case opens") << "Sunset.hlv" << true;
        QTest::newRow("upper case is a picture") << "Sunset.HLV" << false;
    }
    void droppedArtworkExtension()
    {
        QFETCH(QString, name);
        QFETCH(bool, opens);
        QTemporaryDir dir;
        QString const path = dir.filePath(name);
        MainWindow window;
        wait_for_core(window);
        window.SaveFile(path, [] {});
        QTRY_COMPARE_WITH_TIMEOUT(window.GetCurrentFilename(), path, 20000);
        window.SetCurrentFilename(QString());
        MessageBoxRecorder boxes;
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(path)});
        QVERIFY(window.HandleDrop(&mime));
        if (opens) {
            QTRY_COMPARE_WITH_TIMEOUT(window.GetCurrentFilename(), path, 20000);
            QCOMPARE(boxes.count.load(), 0);
        } else {
            // Placed as a picture: an artwork's bytes are no picture, which the import says.
            QTRY_COMPARE_WITH_TIMEOUT(boxes.count.load(), 1, 20000);
            QVERIFY2(boxes.boxes[0].text.contains(name), qPrintable(boxes.boxes[0].text));
            QCOMPARE(window.GetCurrentFilename(), QString());
        }
        // Plain text without addresses or a picture is refused.
        QMimeData text;
        text.setText("hello");
        QVERIFY(!window.HandleDrop(&text));
    }

    // A picture on the web is downloaded in the background: a failed download and bytes that are
    // no picture each end in their message; a picture the drop carries is placed without decoding
    // what came; a picture in the drop data that cannot be had is refused with its message.
    void droppedPictures_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("carried");
        QTest::addColumn<bool>("web");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("message");
        QByteArray png;
        {
            QImage picture(4, 3, QImage::Format_ARGB32);
            picture.fill(Qt::red);
            QBuffer buffer(&png);
            buffer.open(QIODevice::WriteOnly);
            picture.save(&buffer, "PNG");
        }
        QTest::newRow("download fails") << 404 << QByteArray("gone") << false << true << true
                                        << "Unable to download the image.";
        QTest::newRow("download fails, picture carried") << 500 << QByteArray() << true << true << true
                                                         << "Unable to download the image.";
        QTest::newRow("no picture came") << 200 << QByteArray("<html>not a picture</html>") << false << true << true
                                         << "Unable to open the image.";
        QTest::newRow("carried picture, bytes ignored") << 200 << QByteArray("not a picture") << true << true << true
                                                        << "";
        QTest::newRow("a picture came") << 200 << png << false << true << true << "";
        QTest::newRow("unreadable picture data") << 0 << QByteArray() << false << false << false
                                                 << "Not enough memory for loading the image.";
    }
    void droppedPictures()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, carried);
        QFETCH(bool, web);
        QFETCH(bool, accepted);
        QFETCH(QString, message);
        LoopbackHttpServer server;
        QVERIFY(server.Start());
        server.SetReply("/img/a.png", {status, body, "image/png"});
        MainWindow window;
        wait_for_core(window);
        MessageBoxRecorder boxes;
        QMimeData mime;
        if (web) {
            mime.setHtml("<img src=\"/img/a.png\">");
            QString const page = server.Url("/gallery/page.html");
            QByteArray source(reinterpret_cast<char const*>(page.utf16()), page.size() * 2);
            source.append('\0').append('\0');
            mime.setData("application/x-qt-windows-mime;value=\"msSourceUrl\"", source);
        }
        if (carried) {
            QImage picture(2, 2, QImage::Format_ARGB32);
            picture.fill(Qt::blue);
            mime.setImageData(picture);
        } else if (!web) {
            mime.setImageData(QImage());
        }
        QCOMPARE(window.HandleDrop(&mime), accepted);
        if (web) {
            QTRY_COMPARE_WITH_TIMEOUT(server.Requests().size(), 1, 20000);
            QCOMPARE(server.Requests().first().path, QByteArray("/img/a.png"));
        }
        if (message.isEmpty()) {
            // The picture is placed on the canvas for the user to position.
            Painter* painter = window.GetCanvas()->GetPainter();
            QTRY_VERIFY_WITH_TIMEOUT(painter->IsScalableImageActive(), 20000);
            QCOMPARE(boxes.count.load(), 0);
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(boxes.count.load(), 1, 20000);
            QCOMPARE(boxes.boxes[0].text, message);
        }
    }

    // A path that names no file is refused with its message, by Import and by a drop alike, and
    // the painter goes on: reading a pipe kept its thread waiting for a writer for good.
    void importAndDropReadOnlyFiles_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("dropped");
        QTest::newRow("pipe, imported") << "pipe" << false;
        QTest::newRow("pipe, dropped") << "pipe" << true;
        QTest::newRow("socket, imported") << "socket" << false;
        QTest::newRow("device, dropped") << "device" << true;
        QTest::newRow("folder, dropped") << "folder" << true;
    }
    void importAndDropReadOnlyFiles()
    {
        QFETCH(QString, kind);
        QFETCH(bool, dropped);
        Watchdog watchdog(("importing a " + kind).toStdString(), 240);
        QTemporaryDir dir;
        QString path = dir.filePath(kind + ".png");
        QLocalServer socket;
        if (kind == "pipe")
            QVERIFY(MakeNamedPipe(path));
        else if (kind == "socket")
            QVERIFY(socket.listen(path));
        else if (kind == "device")
            path = "/dev/zero";
        else
            QVERIFY(QDir().mkpath(path));
        MainWindow window;
        wait_for_core(window);
        Painter* painter = window.GetCanvas()->GetPainter();
        MessageBoxRecorder boxes;
        if (dropped) {
            QMimeData mime;
            mime.setUrls({QUrl::fromLocalFile(path)});
            QVERIFY(window.HandleDrop(&mime));
        } else {
            window.ShowImportDialog();
            accept_file_dialog(window.GetFileDialog(1), path);
        }
        QTRY_COMPARE_WITH_TIMEOUT(boxes.count.load(), 1, 20000);
        QString const text = boxes.boxes[0].text;
        QVERIFY2(text.contains(QFileInfo(path).absoluteFilePath()), qPrintable(text));
        QVERIFY2(text.endsWith("It is not a file but a folder, a pipe, a device or a socket."), qPrintable(text));
        // The painter thread answers and places nothing.
        bool placing = true;
        run_in_painter(painter, [&] { placing = painter->IsScalableImageActive(); });
        QVERIFY(!placing);
    }

    // ---- command line ---------------------------------------------------------------------------

    void commandLine_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("startupFile");
        QTest::newRow("one existing file") << QStringList{"halvane", "FILE"} << true;
        QTest::newRow("missing file") << QStringList{"halvane", "/nonexistent.hlv"} << false;
        QTest::newRow("file and more") << QStringList{"halvane", "FILE", "-disable-debug"} << false;
        QTest::newRow("replay without a file") << QStringList{"halvane", "-replay-mouse"} << false;
        QTest::newRow("engine without a name") << QStringList{"halvane", "-fluid-engine"} << false;
        QTest::newRow("engine") << QStringList{"halvane", "-fluid-engine", "cpp", "-disable-debug"} << false;
    }
    void commandLine()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, startupFile);
        QTemporaryDir dir;
        QString const file = dir.filePath("start.hlv");
        QFile(file).open(QIODevice::WriteOnly);
        arguments.replaceInStrings("FILE", file);
        MainWindow window;
        window.ParseArgs(arguments);
        QCOMPARE(window.mStartupFile, startupFile ? file : QString());
    }

    // A damaged recording named on the command line is reported, and the window stays with its
    // artwork. (A sound one replays and closes the window: the window test of the built program
    // shows it, since the replay runs on the canvas's frames, which the offscreen platform lacks.)
    void replayOptionReportsDamagedRecordings_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("message");
        QByteArray good("1280 720 0 0 1 1 1 1 0 0\n");
        for (int i = 0; i < 20; ++i)
            good += QByteArray::number(100 + i * 5) + " 200 0 0 100 200 1 1\n";
        QString const unreadable = "Unable to replay the pointer recording '%1': the file cannot be read.";
        QTest::newRow("truncated") << good.left(4) << unreadable;
        QByteArray flipped = good;
        flipped[1] = char(flipped[1] ^ 0x40);
        QTest::newRow("bit-flipped size") << flipped << unreadable;
        QTest::newRow("oversized canvas") << QByteArray("70000 70000 0 0 1 1 1 1 0 0\n")
                                          << QString("Unable to replay the pointer recording '%1'.\n\nError: Not enough memory");
    }
    void replayOptionReportsDamagedRecordings()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, message);
        QTemporaryDir dir;
        QString const path = dir.filePath("pointer.rec");
        {
            QFile out(path);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(file);
        }
        MessageBoxRecorder boxes;
        // As at start-up: the command line is read once the window is built.
        MainWindow window;
        window.ParseArgs({"halvane", "-replay-mouse", path});
        wait_for_core(window);
        QTRY_COMPARE_WITH_TIMEOUT(boxes.count.load(), 1, 20000);
        QCOMPARE(boxes.boxes[0].text, message.arg(path));
        QVERIFY(window.isVisible());
        QCOMPARE(window.GetCanvas()->GetPainter()->GetCanvas()->GetWidth(), 1280);
        QCOMPARE(layer_count(window.GetCanvas()->GetPainter()), 2);
    }

    // The engine set the host will build: portable unless asked; OpenCL is reported and replaced.
    void fluidEngineOption_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("engine");
        QTest::addColumn<bool>("reported");
        QTest::newRow("none given") << QStringList{"halvane", "-disable-debug"} << int(FluidEngineType::CPP) << false;
        QTest::newRow("simdmp") << QStringList{"halvane", "-fluid-engine", "simdmp"} << int(FluidEngineType::SIMDMP)
                                << false;
        QTest::newRow("simdmp then cpp") << QStringList{"halvane", "-fluid-engine", "simdmp", "-fluid-engine", "cpp"}
                                         << int(FluidEngineType::CPP) << false;
        QTest::newRow("opencl") << QStringList{"halvane", "-fluid-engine", "simdmp", "-fluid-engine", "opencl"}
                                << int(FluidEngineType::CPP) << true;
        QTest::newRow("unknown name") << QStringList{"halvane", "-fluid-engine", "simdmp", "-fluid-engine", "gpu"}
                                      << int(FluidEngineType::SIMDMP) << false;
    }
    void fluidEngineOption()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, engine);
        QFETCH(bool, reported);
        MainWindow window;
        wait_for_core(window);
        std::ostringstream err;
        std::streambuf* old = std::cerr.rdbuf(err.rdbuf());
        window.ParseArgs(arguments);
        std::cerr.rdbuf(old);
        QCOMPARE(int(window.GetCanvas()->GetPainter()->GetSelectedFluidEngine()), engine);
        bool const said = err.str().find("The OpenCL fluid engine is not available; using the portable engine.") !=
                          std::string::npos;
        QCOMPARE(said, reported);
    }
};

int main(int argc, char** argv)
{
    Application app(argc, argv);
    register_program();
    QString const outOfMemory = qEnvironmentVariable("HALVANE_TEST_OUT_OF_MEMORY");
    if (!outOfMemory.isEmpty())
        return run_out_of_memory_child(app, outOfMemory);
    TestMainWindowFiles test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_main_window_files.moc"
