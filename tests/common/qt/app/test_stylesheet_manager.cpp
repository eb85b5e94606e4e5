/*
 * Checks the application stylesheet manager through Qt Test. initTestCase first points the private
 * settings at a temporary directory. Each later slot then checks one behaviour: the DPI-scaled
 * font size, the built-in sheet and 12 px font that Init applies, how the sheet styles widgets in
 * an SVG export dialog, that an unreadable sheet file empties the application sheet but still
 * resets the font, and that a watched sheet file is applied again after it changes. The slots
 * share the application-wide sheet and font, so a slot that needs a known starting point sets it
 * itself.
 */
#include "common/qt/app/dpi_manager.h"
#include "common/qt/app/stylesheet_manager.h"
#include "common/qt/dialogs/dialog_export_svg.h"
#include "common/qt/widgets/combo_box_base.h"
#include "common/qt/widgets/help_hint_widget.h"
#include "support/private_settings.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QSet>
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
        // Settings written during the run go to the temporary directory; the whole test stops here
        // if that redirect fails.
        QVERIFY(use_private_settings(mDir.path()));
    }

    void fontSize_data()
    {
        QTest::addColumn<int>("dpi");
        QTest::addColumn<int>("pixels");
        // The rows expect the pixel size to be the DPI divided by 8: 96 gives 12, 48 gives 6 and
        // 144 gives 18.
        QTest::newRow("96") << 96 << 12;
        QTest::newRow("48") << 48 << 6;
        QTest::newRow("144") << 144 << 18;
        // 4 / 8 would be 0.5, which falls to 0, but the expected value is 1, so the size is held
        // to at least one pixel.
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

    // The options' question marks are 15 x 15 pictures whose hint box is framed, padded and set
    // small; the combo boxes' separators are #606060 lines 2 px in from each side.
    void hintsAndComboBoxesTakeTheSheetsLook()
    {
        StylesheetManager::Instance().Init();
        DialogExportSvg dialog;
        dialog.show();
        // Grabbing pixels below needs a window that has really been laid out, painted and styled.
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QList<HelpHintWidget*> const hints = dialog.findChildren<HelpHintWidget*>();
        QVERIFY(!hints.isEmpty());
        for (HelpHintWidget* hint : hints) {
            QCOMPARE(hint->size(), QSize(15, 15));
            // The mark must come from a picture, not a character; on failure the message prints
            // the stray text.
            QVERIFY2(hint->text().isEmpty(), qPrintable(hint->text()));
        }
        // The picture: a mark on a disc, not a flat face.
        QImage const face = hints.first()->grab().toImage();
        QSet<QRgb> colours;
        for (int y = 0; y < face.height(); ++y)
            for (int x = 0; x < face.width(); ++x)
                colours.insert(face.pixel(x, y));
        // A flat face would give one or two distinct colours across the 15 x 15 grab, so the test
        // asks for at least four.
        QVERIFY2(colours.size() >= 4, qPrintable(QString("%1 colours").arg(colours.size())));

        QLabel* box = hints.first()->GetHintLabel();
        // Polishing applies the sheet's font before the pixel size is read.
        box->ensurePolished();
        QCOMPARE(box->font().pixelSize(), 11);
        // Resizing to fit lets contentsRect include the sheet's padding, which must be at least 6
        // px on the left.
        box->adjustSize();
        QVERIFY(box->contentsRect().left() >= 6);
        QImage const look = box->grab().toImage();
        // Column 0 at mid-height lies on the frame and column 3 lies inside it. The frame must be
        // dark (lightness below 0x30), and the inside must be exactly #595959.
        QColor const edge = look.pixelColor(0, look.height() / 2);
        QColor const inside = look.pixelColor(3, look.height() / 2);
        QVERIFY2(edge.lightness() < 0x30, qPrintable(edge.name()));
        QCOMPARE(inside, QColor("#595959"));

        ComboBoxBase combo(&dialog);
        // The sheet is applied before the separator properties are read.
        combo.ensurePolished();
        QCOMPARE(combo.separatorColor(), QColor("#606060"));
        QCOMPARE(combo.separatorHorizontalPadding(), QSize(2, 2));
        QCOMPARE(combo.separatorVerticalPadding(), QSize(2, 2));
    }

    void unreadableSheetClearsSheetKeepsFont()
    {
        // A non-empty sheet and a 30-point font are set first, so the next checks show that both
        // were replaced.
        qApp->setStyleSheet("QWidget { color: red; }");
        QApplication::setFont(QFont("Sans", 30));
        StylesheetManager::Instance().ApplyStylesheet(mDir.path() + "/missing.qss", nullptr);
        QVERIFY(qApp->styleSheet().isEmpty());
        // The font still comes back as 12 px even though no sheet could be read.
        QCOMPARE(QApplication::font().pixelSize(), 12);
    }

    void watchedSheetReloads()
    {
        const QString path = mDir.path() + "/watched.qss";
        write(path, "QWidget { border: 2px solid red; }\n");
        StylesheetManager::Instance().SetWatchedFile(path);
        // SetWatchedFile applies the file at once, so this check needs no waiting.
        QVERIFY(qApp->styleSheet().contains("2px solid red"));
        write(path, "QWidget { border: 4px solid blue; }\n");
        // The reload after a change is asynchronous, so the check is retried for up to 10 seconds.
        QTRY_VERIFY_WITH_TIMEOUT(qApp->styleSheet().contains("4px solid blue"), 10000);
    }

private:
    static void write(QString const& path, QByteArray const& text)
    {
        QFile file(path);
        // Truncate makes the second write replace the first sheet instead of appending to it.
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    }

    // Lives as long as the test object and holds the settings and the sheet files.
    QTemporaryDir mDir;
};

QTEST_MAIN(TestStylesheetManager)
#include "test_stylesheet_manager.moc"
