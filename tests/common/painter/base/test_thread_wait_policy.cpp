#include "common/painter/base/thread_wait_policy.h"

#include "support/sanitizer_report.h"

#include <QCoreApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>
#include <cstdio>
#include <cstring>
#include <omp.h>

namespace
{
char const* const kChild = "--wait-policy-child";
}

// Starts this executable as a child that chooses the policy as the program does; the OpenMP runtime
// prints the settings it took each time it is loaded (OMP_DISPLAY_ENV), and the child prints the
// arguments it ended with.
class TestThreadWaitPolicy : public QObject
{
    Q_OBJECT
private slots:
    void runtimeTakesTheChoice_data()
    {
        QTest::addColumn<QString>("variable"); // what the user set, empty for nothing
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("loads");         // times the runtime was loaded: 2 with the restart
        QTest::addColumn<QString>("spinCount"); // spins before an idle thread sleeps
        QTest::newRow("nothing set") << QString() << QString() << 2 << "10000";
        QTest::newRow("user: active") << "OMP_WAIT_POLICY"
                                      << "active" << 1 << "30000000000";
        QTest::newRow("user: passive") << "OMP_WAIT_POLICY"
                                       << "passive" << 1 << "0";
        QTest::newRow("user: spin count") << "GOMP_SPINCOUNT"
                                          << "123" << 1 << "123";
        QTest::newRow("user: block time") << "KMP_BLOCKTIME"
                                          << "7" << 1 << "300000";
    }
    void runtimeTakesTheChoice()
    {
        QFETCH(QString, variable);
        QFETCH(QString, value);
        QFETCH(int, loads);
        QFETCH(QString, spinCount);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("OMP_WAIT_POLICY");
        env.remove("GOMP_SPINCOUNT");
        env.insert("OMP_DISPLAY_ENV", "verbose");
        if (!variable.isEmpty())
            env.insert(variable, value);
        QProcess child;
        child.setProcessEnvironment(env);
        const QStringList arguments{kChild, "two words", QString::fromUtf8("\xc3\xbc"), ""};
        child.start(QCoreApplication::applicationFilePath(), arguments);
        QVERIFY(child.waitForStarted(30000));
        // A restart that repeated itself would never end: fail instead of waiting for ever.
        if (!child.waitForFinished(60000)) {
            child.kill();
            child.waitForFinished(5000);
            QFAIL("the child did not finish");
        }
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
        const QString err = QString::fromUtf8(child.readAllStandardError());
        QVERIFY2(sanitizer_report(err).isEmpty(), qPrintable(err.right(3000)));
        if (err.contains("KMP_BLOCKTIME")) {
            // LLVM's runtime (the clang builds) starts at its first use, after any restart, and
            // counts the spinning in milliseconds of block time. It ignores GOMP_SPINCOUNT, which
            // still keeps the program from choosing.
            QCOMPARE(err.count("OPENMP DISPLAY ENVIRONMENT BEGIN"), 1);
            const QString blockTime = QRegularExpression("KMP_BLOCKTIME='(\\w+)'").match(err).captured(1);
            QVERIFY2(!blockTime.isEmpty(), qPrintable(err.left(2000)));
            if (variable.isEmpty())
                QCOMPARE(blockTime, QString("1"));
            else if (variable == "KMP_BLOCKTIME")
                QCOMPARE(blockTime, value);
            else if (value == "passive")
                QCOMPARE(blockTime, QString("0"));
            else
                QVERIFY(blockTime != "1");
        } else {
            QCOMPARE(err.count("OPENMP DISPLAY ENVIRONMENT BEGIN"), loads);
            QRegularExpressionMatchIterator it = QRegularExpression("GOMP_SPINCOUNT = '(\\d+)'").globalMatch(err);
            QString last;
            while (it.hasNext())
                last = it.next().captured(1);
            QCOMPARE(last, spinCount);
        }
        QString echoed;
        for (QString const& a : arguments.mid(1))
            echoed += "[" + a + "]\n";
        QCOMPARE(QString::fromUtf8(child.readAllStandardOutput()), echoed);
    }
};

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], kChild) == 0) {
        ChooseThreadWaitPolicy(argv);
        for (int i = 2; i < argc; ++i)
            std::printf("[%s]\n", argv[i]);
        return omp_get_max_threads() > 0 ? 0 : 1; // keeps the runtime among what is loaded
    }
    QCoreApplication app(argc, argv);
    TestThreadWaitPolicy test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_thread_wait_policy.moc"
