#include "common/painter/app/settings.h"
#include "common/qt/app/dpi_manager.h"
#include "support/private_settings.h"

#include <QTemporaryDir>
#include <QtTest>

class TestDpiManager : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY(use_private_settings(mFolder.path())); }

    void multiplierFromTheSettings_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("dpi");
        QTest::newRow("default") << QString() << 96;
        QTest::newRow("1.5") << "1.5" << 144;
        QTest::newRow("unreadable") << "large" << 96;
        QTest::newRow("zero") << "0" << 96;
        QTest::newRow("negative") << "-2" << 96;
    }
    void multiplierFromTheSettings()
    {
        QFETCH(QString, stored);
        QFETCH(int, dpi);
        {
            Settings settings;
            if (stored.isNull())
                settings.remove("general/dpi_multiplier");
            else
                settings.setValue("general/dpi_multiplier", stored);
        }
        QCOMPARE(DpiManager().GetEffectiveDpi(), dpi);
    }

    void scale()
    {
        DpiManager dpi;
        dpi.SetMultiplier(1.0f);
        QCOMPARE(dpi.Scale(10), 10);
        QCOMPARE(dpi.Scale(3, 32), 9);
        QCOMPARE(dpi.Scale(1, 200), 1); // 0.48 rounds to 0, but a value never vanishes
        QCOMPARE(dpi.Scale(-1, 200), -1);
        QCOMPARE(dpi.Scale(0), 0);
        dpi.SetMultiplier(1.25f);
        QCOMPARE(dpi.GetEffectiveDpi(), 120);
        QCOMPARE(dpi.Scale(4, 96), 5);
    }

private:
    QTemporaryDir mFolder;
};

QTEST_MAIN(TestDpiManager)
#include "test_dpi_manager.moc"
