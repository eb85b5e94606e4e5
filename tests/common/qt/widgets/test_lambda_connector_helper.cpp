/*
 * Tests a helper object that connects a sender's old-style signal to a stored function. The helper
 * runs the function once per emission and forwards int, double and bool arguments through typed
 * variants. It stays idle when the signal does not exist and lasts as long as its sender. With the
 * sender in the same thread the helper becomes the sender's child; across threads it has no parent
 * and is removed once the sender is destroyed.
 */
#include "common/qt/widgets/lambda_connector_helper.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QPointer>
#include <QSignalSpy>
#include <QSlider>
#include <QThread>
#include <QTimer>
#include <QtTest>
#include <memory>

class TestLambdaConnectorHelper : public QObject
{
    Q_OBJECT
private slots:
    void timerRunsTheFunctionOncePerTimeout()
    {
        auto* timer = new QTimer;
        int calls = 0;
        auto token = std::make_shared<int>(0);
        std::weak_ptr<int> tokenAlive = token;
        QPointer<LambdaConnectorHelper> connector =
            new LambdaConnectorHelper(timer, SIGNAL(timeout()), [&calls, token] { ++calls; });
        // After this reset the closure holds the only reference to the token, so the token's
        // expiry later proves the closure was destroyed.
        token.reset();
        QCOMPARE(connector->parent(), timer);

        QSignalSpy timeouts(timer, &QTimer::timeout);
        timer->start(1);
        QTRY_VERIFY(timeouts.count() >= 3);
        timer->stop();
        // Calls are counted after the timer stops, so no emission can slip in between.
        QCOMPARE(calls, timeouts.count());

        // The connector and the closure it holds go with the timer.
        delete timer;
        QVERIFY(connector.isNull());
        QVERIFY(tokenAlive.expired());
    }

    void argumentsReachTheFunction()
    {
        QSlider slider(Qt::Horizontal);
        slider.setRange(0, 100);
        QList<int> ints;
        new LambdaConnectorHelperInt(&slider, SIGNAL(valueChanged(int)), [&](int v) { ints << v; });
        slider.setValue(42);
        slider.setValue(7);
        // Both values arrive, in the order they were set.
        QCOMPARE(ints, (QList<int>{42, 7}));

        QDoubleSpinBox spin;
        spin.setRange(0.0, 10.0);
        spin.setDecimals(3);
        QList<double> doubles;
        new LambdaConnectorHelperDouble(&spin, SIGNAL(valueChanged(double)), [&](double v) { doubles << v; });
        spin.setValue(2.125);
        QCOMPARE(doubles, (QList<double>{2.125}));

        QCheckBox box;
        QList<bool> bools;
        new LambdaConnectorHelperBool(&box, SIGNAL(toggled(bool)), [&](bool v) { bools << v; });
        box.setChecked(true);
        box.setChecked(false);
        QCOMPARE(bools, (QList<bool>{true, false}));
    }

    void refusedSignalLeavesTheConnectorIdle()
    {
        QTimer timer;
        int calls = 0;
        // Qt's warning about the missing signal is expected, so it does not fail the test.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("No such signal"));
        auto* connector = new LambdaConnectorHelper(&timer, SIGNAL(noSuchSignal()), [&] { ++calls; });
        QCOMPARE(connector->parent(), &timer);
        QSignalSpy timeouts(&timer, &QTimer::timeout);
        timer.setSingleShot(true);
        timer.start(0);
        QTRY_COMPARE(timeouts.count(), 1); // the signal did come, and nobody ran
        QCOMPARE(calls, 0);
    }

    void senderInAnotherThread()
    {
        QThread worker;
        worker.start();
        auto* timer = new QTimer;
        timer->moveToThread(&worker);
        QThread* ranIn = nullptr;
        int calls = 0;
        QPointer<LambdaConnectorHelper> connector = new LambdaConnectorHelper(timer, SIGNAL(timeout()), [&] {
            ranIn = QThread::currentThread();
            ++calls;
        });
        // Qt does not allow a parent that lives in another thread, so the connector stays without
        // one.
        QCOMPARE(connector->parent(), nullptr);

        // The slot runs in the connector's (this) thread.
        QMetaObject::invokeMethod(timer, [timer] {
            timer->setSingleShot(true);
            timer->start(0);
        });
        QTRY_COMPARE(calls, 1);
        QCOMPARE(ranIn, QThread::currentThread());

        // Without a parent it goes once its sender is gone.
        QMetaObject::invokeMethod(timer, [timer] { delete timer; });
        QTRY_VERIFY(connector.isNull());
        worker.quit();
        worker.wait();
    }
};

QTEST_MAIN(TestLambdaConnectorHelper)
#include "test_lambda_connector_helper.moc"
