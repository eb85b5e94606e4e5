#include "common/qt/app/dpi_manager.h"
#include "common/qt/app/stylesheet_manager.h"
#include "support/private_settings.h"

#include <QApplication>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

// The style sheet scaled to the DPI, its font, and its reloading.
class TestStylesheetManager : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(mDir.isValid());
        QVERIFY(use_private_settings(mDir.path()));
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
