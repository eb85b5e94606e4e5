// The leak checker's suppressions name third-party code only. Blocks of ours lost in code that Qt's
// offscreen platform runs from its event loop are still reported with the suppressions in force and
// with whole stacks, in which every such block's stack passes through the platform plugin's event
// dispatcher: a block lost in a widget's paint event, and in a call queued to the event loop. Each
// loss runs in a child (this program again) under the environment the tests run in; the test reads
// its report and its exit code.
#include "support/address_sanitizer.h"
#include "support/sanitizer_report.h"

#include <QApplication>
#include <QPaintEvent>
#include <QProcess>
#include <QProcessEnvironment>
#include <QWidget>
#include <QtTest>
#include <cstring>

namespace
{
constexpr char kChild[] = "--lose";

// A block that no pointer reaches once this returns.
__attribute__((noinline)) void lose_a_block()
{
    char* volatile block = new char[4321];
    block[0] = 1;
}

class LeakingWidget : public QWidget
{
public:
    bool painted = false;

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (!painted)
            lose_a_block();
        painted = true;
    }
};

__attribute__((noinline)) void lose_in_a_queued_call()
{
    lose_a_block();
    // Not a tail call, which would leave this frame out of the report's stack.
    asm volatile("" ::: "memory");
}

int run_child(char const* loss)
{
    if (std::strcmp(loss, "paint") == 0) {
        LeakingWidget widget;
        widget.resize(64, 48);
        widget.show();
        return QTest::qWaitFor([&widget] { return widget.painted; }, 60000) ? 0 : 3;
    }
    if (std::strcmp(loss, "queued") == 0) {
        bool ran = false;
        QMetaObject::invokeMethod(
            qApp,
            [&ran] {
                lose_in_a_queued_call();
                ran = true;
            },
            Qt::QueuedConnection);
        return QTest::qWaitFor([&ran] { return ran; }, 60000) ? 0 : 3;
    }
    return 2;
}
} // namespace

class TestLeakSanitizerReports : public QObject
{
    Q_OBJECT

private slots:
    void lossesOfOursAreReported_data()
    {
        QTest::addColumn<QString>("loss");
        // A frame the report must show, so that it is this loss that was reported.
        QTest::addColumn<QString>("frame");
        // gcc's reports name a member function without its class.
        QTest::newRow("a block lost in a paint event") << "paint"
                                                       << "paintEvent";
        QTest::newRow("a block lost in a queued call") << "queued"
                                                       << "lose_in_a_queued_call";
    }
    void lossesOfOursAreReported()
    {
#if !defined(UNDER_ADDRESS_SANITIZER)
        QSKIP("only the address sanitizer's leak checker reports lost blocks");
#endif
        QFETCH(QString, loss);
        QFETCH(QString, frame);
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        // Whole stacks: the fast unwinder stops at the first frame of a library built without frame
        // pointers, as Qt is, and would never reach the plugin's frames.
        QString options = environment.value("ASAN_OPTIONS");
        environment.insert("ASAN_OPTIONS", options + (options.isEmpty() ? "" : ":") + "fast_unwind_on_malloc=0");
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(), {kChild, loss});
        QVERIFY(child.waitForStarted(30000));
        QVERIFY2(child.waitForFinished(300000), "the child did not end");
        // Inside the address sanitizer the leak checker ends a program that lost blocks with the
        // address sanitizer's code, 1 (23 is the stand-alone checker's).
        QString const fault = report_fault(child, 1, "LeakSanitizer", {"4321 byte(s)", frame});
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
    }
};

int main(int argc, char** argv)
{
    if (argc >= 3 && std::strcmp(argv[1], kChild) == 0) {
        QApplication app(argc, argv);
        return run_child(argv[2]);
    }
    QApplication app(argc, argv);
    TestLeakSanitizerReports test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_leak_sanitizer_reports.moc"
