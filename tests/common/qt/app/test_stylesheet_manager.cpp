#include "common/qt/app/dpi_manager.h"
#include "common/qt/app/stylesheet_manager.h"
#include "support/private_settings.h"

#include <QApplication>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

// The DPI factor and the style sheet scaled by it.
class TestStylesheetManager : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(mDir.isValid());
        QVERIFY(use_private_settings(mDir.path()));
    }

    void scale_data()
    {
        QTest::addColumn<float>("multiplier");
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("expected");
        QTest::newRow("1.5: 10") << 1.5f << 10 << 15;
        QTest::newRow("1.5: 1 rounds away from zero") << 1.5f << 1 << 2;
        QTest::newRow("1.5: -1") << 1.5f << -1 << -2;
        QTest::newRow("0.5: 1 never 0") << 0.5f << 1 << 1;
        QTest::newRow("0.5: 3") << 0.5f << 3 << 2;
        QTest::newRow("0.25: 1 never 0") << 0.25f << 1 << 1;
        QTest::newRow("0.25: -1 never 0") << 0.25f << -1 << -1;
        QTest::newRow("1.3: 0 stays 0") << 1.3f << 0 << 0;
        QTest::newRow("1.3: 100 at 124 DPI") << 1.3f << 100 << 129;
    }
    void scale()
    {
        QFETCH(float, multiplier);
        QFETCH(int, value);
        QFETCH(int, expected);
        DpiManager dpi;
        dpi.SetMultiplier(multiplier);
        QCOMPARE(dpi.Scale(value, 96), expected);
    }

    void effectiveDpiTruncates()
    {
        DpiManager dpi;
        dpi.SetMultiplier(1.3f);
        QCOMPARE(dpi.GetEffectiveDpi(), 124);
    }

    void equalValuesNotifyNobody()
    {
        DpiManager dpi;
        dpi.SetMultiplier(1.0f);
        QSignalSpy spy(&dpi, &DpiManager::DpiChanged);
        dpi.SetDpi(96.0f);
        dpi.SetMultiplier(1.0f);
        QCOMPARE(spy.count(), 0);
        dpi.SetDpi(120.0f);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toInt(), 120);
        dpi.SetDpi(120.0f);
        QCOMPARE(spy.count(), 1);
    }

    void scaleLine_data()
    {
        QTest::addColumn<int>("dpi");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("expected");
        QTest::newRow("96: unchanged") << 96 << "a: 1px; b: -3px; c: 12px;"
                                       << "a: 1px; b: -3px; c: 12px;";
        QTest::newRow("144: 1px") << 144 << "width: 1px;"
                                  << "width: 2px;";
        QTest::newRow("144: negative rounds away") << 144 << "margin: -3px;"
                                                   << "margin: -5px;";
        QTest::newRow("144: zero") << 144 << "border: 0px;"
                                   << "border: 0px;";
        QTest::newRow("144: spaced") << 144 << "font: 12 px;"
                                     << "font: 18px;";
        QTest::newRow("48: never 0") << 48 << "a: 1px; b: -1px;"
                                     << "a: 1px; b: -1px;";
        QTest::newRow("144: decimal") << 144 << "a: 1.5px;"
                                      << "a: 1.8px;";
        QTest::newRow("144: several") << 144 << "padding: 2px 4px 6px 8px;"
                                      << "padding: 3px 6px 9px 12px;";
        // A replacement is never scanned again: 1px at 960 DPI is 10px, not 100px.
        QTest::newRow("960: no double scaling") << 960 << "a: 1px;"
                                                << "a: 10px;";
        QTest::newRow("144: in comments") << 144 << "/* 2px */"
                                          << "/* 3px */";
    }
    void scaleLine()
    {
        QFETCH(int, dpi);
        QFETCH(QString, line);
        QFETCH(QString, expected);
        QCOMPARE(StylesheetManager::ScaleLine(line, dpi), expected);
    }

    void fontSize_data()
    {
        QTest::addColumn<int>("dpi");
        QTest::addColumn<int>("pixels");
        QTest::newRow("96") << 96 << 12;
        QTest::newRow("48") << 48 << 6;
        QTest::newRow("144") << 144 << 18;
        QTest::newRow("4 never 0") << 4 << 1;
    }
    void fontSize()
    {
        QFETCH(int, dpi);
        QFETCH(int, pixels);
        QCOMPARE(StylesheetManager::Font(dpi).pixelSize(), pixels);
    }

    void builtInSheetLoads()
    {
        StylesheetManager::Instance().Init();
        QVERIFY(qApp->styleSheet().contains("#d0d0d0"));
        QVERIFY(qApp->styleSheet().contains("12px"));
        QCOMPARE(QApplication::font().pixelSize(), 12);
    }

    void unreadableSheetClearsSheetKeepsFont()
    {
        qApp->setStyleSheet("QWidget { color: red; }");
        QApplication::setFont(QFont("Sans", 30));
        StylesheetManager::Instance().ApplyStylesheet(mDir.path() + "/missing.qss", nullptr);
        QVERIFY(qApp->styleSheet().isEmpty());
        QCOMPARE(QApplication::font().pixelSize(), 12);
    }

    void watchedSheetReloads()
    {
        const QString path = mDir.path() + "/watched.qss";
        write(path, "QWidget { border: 2px solid red; }\n");
        StylesheetManager::Instance().SetWatchedFile(path);
        QVERIFY(qApp->styleSheet().contains("2px solid red"));
        write(path, "QWidget { border: 4px solid blue; }\n");
        QTRY_VERIFY_WITH_TIMEOUT(qApp->styleSheet().contains("4px solid blue"), 10000);
    }

private:
    static void write(QString const& path, QByteArray const& text)
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    }

    QTemporaryDir mDir;
};

QTEST_MAIN(TestStylesheetManager)
#include "test_stylesheet_manager.moc"
