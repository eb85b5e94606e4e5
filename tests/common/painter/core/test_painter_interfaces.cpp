/*
 * Checks the Qt side of PainterQtInterface through FakePainter. The declared signals must match
 * kSignals exactly and in order. Each signal emitted in a worker thread must arrive queued in the
 * test thread with its arguments intact, and each Progress overload must reach only its own typed
 * connection. The interface's default bodies must answer null, emit nothing, count nothing and
 * open no undo block. The default ExecKeepState must run its function at once in the caller.
 */
#include "common/painter/base/functor_call.h"
#include "common/painter/core/painter_qt_interface.h"
#include "support/fake_painter.h"
#include "support/worker_thread.h"

#include <QMetaMethod>
#include <QMutex>
#include <QMutexLocker>
#include <QtTest>
#include <type_traits>

// Fails the build if a pure virtual is added to the interface without an implementation in
// FakePainter.
static_assert(!std::is_abstract<FakePainter>::value, "the test painter implements every pure operation");

namespace
{
// Every signal of the painter, in the order listeners and string-based connections rely on.
QStringList const kSignals = {
    "PainterCoreInitialized()",
    "PainterArtworkInitialized()",
    "FpsChanged(float)",
    "MainLoopBegin()",
    "MainLoopEnd()",
    "ReplayMouseFinished()",
    "LayerChanged(int)",
    "DrawingBrushIconModeChanged(bool)",
    "MouseClicked()",
    "SavedStateChanged()",
    "DrawingStarted()",
    "ThumbnailChanged(QImage)",
    "SampleFactorChanged(float)",
    "SaveNewBrush(QString)",
    "ColorClicked(QColor)",
    "Finished()",
    "GuiPauseSignal()",
    "RepaintStarted()",
    "RepaintFinished(bool,bool,bool)",
    "Progress(int,int,int,bool)",
    "Progress(int)",
    "StartMovingLayer_signal()",
    "CancelScalableImage_signal()",
    "PlaceScalableImage_signal()",
    "ProcessingAddProgress(int)",
    "ProcessingFinish()",
    "ProcessingSetProgressMax(int)",
    "ProcessingShow(QString)",
    "RedrawGLWidget()",
    "AddKeyframe_signal()",
    "PrevKeyframe_signal()",
    "NextKeyframe_signal()",
    "PrevFrame_signal()",
    "NextFrame_signal()",
    "PlayAnimation_signal()",
    "Remove_signal()",
    "TimelineChanged_signal()",
};

// Distinct values per position, so swapped or dropped arguments show.
QVariant sample_argument(int type, int position)
{
    // For example, position 1 gives Int 11 and Float 1.5. A type that is not listed returns an
    // invalid QVariant, which the queued test rejects, so a signal with a new parameter type fails
    // there.
    switch (type) {
    case QMetaType::Int:
        return 10 + position;
    case QMetaType::Float:
        return 0.5f + float(position);
    case QMetaType::Bool:
        // Alternates by position: RepaintFinished receives true, false, true.
        return position % 2 == 0;
    case QMetaType::QString:
        return QString("text %1").arg(position);
    case QMetaType::QColor:
        return QColor(10, 20, 30, 40 + position);
    case QMetaType::QImage: {
        QImage image(3, 2, QImage::Format_ARGB32_Premultiplied);
        image.fill(qRgba(1, 2, 3, 4 + position));
        return image;
    }
    default:
        return {};
    }
}

// Takes every signature the painter uses and notes where and with what it was called.
class Receiver : public QObject
{
    Q_OBJECT
public:
    // One delivered call: the thread the slot ran in and the arguments it received.
    struct Call
    {
        QThread* thread;
        QVariantList args;
    };

    QList<Call> Calls() const
    {
        // The mutex guards mCalls because slots may be invoked in another thread while the test
        // reads the list.
        QMutexLocker lock(&mMutex);
        return mCalls;
    }

    // Connects the painter's signal to the slot with the same parameter types.
    bool ConnectTo(QObject* painter, QMetaMethod const& signal)
    {
        // methodOffset skips QObject's methods, so only Receiver's own slots are searched. The
        // first slot whose parameter types match is used, and the method returns false when none
        // does. The connection is automatic, so it is queued when the painter lives in another
        // thread.
        QMetaObject const* mo = metaObject();
        for (int i = mo->methodOffset(); i < mo->methodCount(); ++i) {
            QMetaMethod slot = mo->method(i);
            if (slot.parameterTypes() == signal.parameterTypes())
                return bool(QObject::connect(painter, signal, this, slot));
        }
        return false;
    }

public slots:
    // One slot per distinct parameter list: LayerChanged(int), Progress(int) and
    // ProcessingAddProgress(int) all land in OnInt, and every no-argument signal lands in OnNone.
    void OnNone() { Record({}); }
    void OnFloat(float a) { Record({a}); }
    void OnInt(int a) { Record({a}); }
    void OnBool(bool a) { Record({a}); }
    void OnBools(bool a, bool b, bool c) { Record({a, b, c}); }
    void OnProgress(int a, int b, int c, bool d) { Record({a, b, c, d}); }
    void OnImage(QImage a) { Record({a}); }
    void OnString(QString a) { Record({a}); }
    void OnColor(QColor a) { Record({a}); }

private:
    void Record(QVariantList const& args)
    {
        QMutexLocker lock(&mMutex);
        // Records the executing thread so tests can check where a queued signal was delivered.
        mCalls.append({QThread::currentThread(), args});
    }

    mutable QMutex mMutex;
    QList<Call> mCalls;
};

using Getter = void* (*)(FakePainter&);

} // namespace

// Registers the function-pointer type so a QTest data column can hold it.
Q_DECLARE_METATYPE(Getter)

class TestPainterInterfaces : public QObject
{
    Q_OBJECT
private slots:
    // Only signals declared by PainterQtInterface itself are collected, starting at methodOffset;
    // inherited QObject signals are skipped.
    void signalsKeepTheirOrder()
    {
        QStringList declared;
        QMetaObject const& mo = PainterQtInterface::staticMetaObject;
        for (int i = mo.methodOffset(); i < mo.methodCount(); ++i)
            if (mo.method(i).methodType() == QMetaMethod::Signal)
                declared << QString::fromLatin1(mo.method(i).methodSignature());
        QCOMPARE(declared, kSignals);
    }

    void signalReachesReceiverInOtherThreadQueued_data()
    {
        QTest::addColumn<QString>("signature");
        for (QString const& s : kSignals)
            QTest::newRow(qPrintable(s)) << s;
    }
    void signalReachesReceiverInOtherThreadQueued()
    {
        QFETCH(QString, signature);
        // Everything the painter thread touches is declared before it, so it outlives the thread.
        FakePainter painter;
        Receiver receiver; // stands for a GUI object
        QMetaObject const& mo = PainterQtInterface::staticMetaObject;
        int const index = mo.indexOfSignal(signature.toLatin1().constData());
        QVERIFY(index >= 0);
        QMetaMethod const signal = mo.method(index);
        QVERIFY(receiver.ConnectTo(&painter, signal));

        QVariantList args;
        for (int i = 0; i < signal.parameterCount(); ++i)
            args << sample_argument(signal.parameterType(i), i);
        // An invalid QVariant here means sample_argument lacks this parameter type.
        QVERIFY(!args.contains(QVariant()));
        std::atomic<bool> emitted{false};

        WorkerThread painterThread;
        // The painter moves to the worker thread while the receiver stays here, so the automatic
        // connection becomes queued.
        painter.moveToThread(&painterThread.thread);
        exec_in_thread(
            &painterThread.thread,
            [&] {
                // QMetaMethod::invoke takes at most ten generic arguments; the unused ones stay
                // default-constructed. A direct invoke of a signal emits it in the worker thread.
                QGenericArgument a[10];
                for (int i = 0; i < args.size(); ++i)
                    a[i] = QGenericArgument(args[i].typeName(), args[i].constData());
                emitted = signal.invoke(&painter, Qt::DirectConnection, a[0], a[1], a[2], a[3], a[4], a[5],
                                        a[6], a[7], a[8], a[9]);
            },
            false, "emit");

        // QTRY processes events while waiting, which is how the queued call reaches the receiver;
        // exactly one call is expected.
        QTRY_COMPARE(receiver.Calls().size(), 1);
        QVERIFY(emitted);
        Receiver::Call const call = receiver.Calls().first();
        QCOMPARE(call.thread, QThread::currentThread());
        QCOMPARE(call.args, args);
    }

    void typedConnectionsPickTheirProgressOverload()
    {
        QList<int> iterations;
        QList<int> strokeProgress;
        QObject gui;
        FakePainter painter;
        // QOverload picks each overload, so each lambda sees only its own: 3 from Progress(int)
        // and 5, the first argument, from the four-argument form.
        connect(&painter, QOverload<int>::of(&PainterQtInterface::Progress), &gui,
                [&](int i) { iterations << i; });
        connect(&painter, QOverload<int, int, int, bool>::of(&PainterQtInterface::Progress), &gui,
                [&](int i, int, int, bool) { strokeProgress << i; });
        WorkerThread painterThread;
        painter.moveToThread(&painterThread.thread);
        exec_in_thread(
            &painterThread.thread,
            [&] {
                emit painter.Progress(3);
                emit painter.Progress(5, 9, 1, true);
            },
            false, "emit");
        QTRY_COMPARE(iterations, QList<int>{3});
        QTRY_COMPARE(strokeProgress, QList<int>{5});
    }

    void defaultGettersAnswerNull_data()
    {
        QTest::addColumn<Getter>("getter");
// Each row is named by the call's text; the getter returns the call's result as void*.
#define NULL_GETTER(call) QTest::newRow(#call) << Getter([](FakePainter& p) -> void* { return p.call; })
        NULL_GETTER(GetReservedTool1());
        NULL_GETTER(GetReservedTool2());
        NULL_GETTER(GetBrushVelk());
        NULL_GETTER(GetReservedTool3());
        NULL_GETTER(GetBrushKestra());
        NULL_GETTER(GetBrushPickColor());
        NULL_GETTER(GetReservedTool4());
        NULL_GETTER(GetReservedTool5());
        NULL_GETTER(GetReservedTool6());
        NULL_GETTER(GetReservedTool7());
        NULL_GETTER(GetReservedTool8());
        NULL_GETTER(GetReservedTool9());
        NULL_GETTER(GetReservedTool10());
        NULL_GETTER(GetReservedTool11());
        NULL_GETTER(GetReservedTool12());
        NULL_GETTER(GetReservedTool13());
        NULL_GETTER(GetReservedTool14());
        NULL_GETTER(GetReservedTool15());
        NULL_GETTER(GetReservedTool16());
        NULL_GETTER(GetReservedTool17());
        NULL_GETTER(GetRenderImage());
        NULL_GETTER(GetKestraFieldEditor());
        // The test painter answers its own thread; the interface's body answers null.
        NULL_GETTER(PainterQtInterface::GetThread());
#undef NULL_GETTER
    }
    void defaultGettersAnswerNull()
    {
        QFETCH(Getter, getter);
        FakePainter painter;
        QThread painterThread;
        // mpThread is set to a real thread, so the interface's GetThread body still answering null
        // shows that it ignores FakePainter's thread.
        painter.mpThread = &painterThread;
        QCOMPARE(getter(painter), nullptr);
    }

    void defaultOperationsDoNothing()
    {
        FakePainter painter;
        Receiver receiver;
        // Every signal of the interface is connected, so any emission by the default bodies below
        // shows up in the receiver's calls.
        QMetaObject const& mo = PainterQtInterface::staticMetaObject;
        for (int i = mo.methodOffset(); i < mo.methodCount(); ++i)
            if (mo.method(i).methodType() == QMetaMethod::Signal)
                QVERIFY(receiver.ConnectTo(&painter, mo.method(i)));

        PainterInterface& face = painter;
        face.CreateBitmapStrokeAction();
        face.CreateWetStrokeAction();
        face.SetArtworkSaved(false);
        face.ReservedHook();
        face.PreferencesChanged();
        // The test painter counts pauses; the interface's own bodies must not block or count.
        face.PainterInterface::Pause();
        face.PainterInterface::Resume();
        face.PainterInterface::GuiPause();
        face.PainterInterface::GuiResume();
        QCOMPARE(face.GetReservedValue(), 0.0f);

        // Delivers anything the calls posted; the receiver must still have no calls, the counters
        // must be zero and no action block may be open.
        QCoreApplication::processEvents();
        QCOMPARE(receiver.Calls().size(), 0);
        QCOMPARE(int(painter.mPauses) + painter.mResumes + painter.mGuiPauses + painter.mGuiResumes, 0);
        QVERIFY(painter.IsStateOn());
        QCOMPARE(painter.mActions.GetBlockCount(), 0);
    }

    void defaultExecKeepStateRunsAtOnceInTheCaller()
    {
        // Even when the painter names another thread: the interface's body knows no thread.
        FakePainter painter;
        WorkerThread painterThread;
        painter.mpThread = &painterThread.thread;
        QThread* ranIn = nullptr;
        // The function must have run before ExecKeepState returns, in this thread, even though
        // mpThread names the worker.
        painter.ExecKeepState([&] { ranIn = QThread::currentThread(); }, "now");
        QCOMPARE(ranIn, QThread::currentThread());
    }
};

int main(int argc, char** argv)
{
    // The test builds its own core application and runs the test object with the command-line
    // arguments, which QTest reads for test selection.
    QCoreApplication app(argc, argv);
    TestPainterInterfaces t;
    return QTest::qExec(&t, argc, argv);
}

#include "test_painter_interfaces.moc"
