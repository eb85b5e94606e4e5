/*
 * Drives the modal processing dialog from inside its own event loop. Each test queues a zero-delay
 * timer on the dialog and then calls Show. The queued lambda runs while Show is blocked, records
 * what it sees and closes the dialog so that Show can return. The checks then run on the recorded
 * values, covering progress counting, what Cancel, Escape, Return and a close event announce, and
 * the range reset on a second Show.
 */
#include "common/qt/dialogs/dialog_processing.h"
#include "support/watchdog.h"

#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

class TestDialogProcessing : public QObject
{
    Q_OBJECT

    static QProgressBar* Bar(DialogProcessing& d) { return d.findChild<QProgressBar*>("progressbar"); }
    static QLabel* Label(DialogProcessing& d) { return d.findChild<QLabel*>("label"); }

private slots:
    void ShowBlocksUntilClose()
    {
        Watchdog watchdog("processing dialog");
        DialogProcessing dialog;
        dialog.SetProgressMax(3);
        QVector<int> values;
        QTimer::singleShot(0, &dialog, [&] {
            // Recorded before any AddProgress, so the first entry shows where a fresh Show starts.
            values.append(Bar(dialog)->value());
            for (int i = 0; i < 3; ++i) {
                dialog.AddProgress(1);
                values.append(Bar(dialog)->value());
            }
            QCOMPARE(Label(dialog)->text(), QString("Rendering vector layers..."));
            dialog.close();
        });
        QCOMPARE(dialog.Show("Rendering vector layers..."), int(QDialog::Rejected));
        // With a maximum of 3, the bar reads 0, then 1, 2 and 3 after each AddProgress(1).
        QCOMPARE(values, (QVector<int>{0, 1, 2, 3}));
        QCOMPARE(Bar(dialog)->maximum(), 3);
        // Once Show returns, the label is back to its default text.
        QCOMPARE(Label(dialog)->text(), QString("Processing..."));
        QVERIFY(!dialog.isVisible());
    }

    // Cancel and Escape only announce, once each; the window's close button does nothing.
    void CancelEscapeAndCloseButton()
    {
        Watchdog watchdog("processing dialog cancel");
        DialogProcessing dialog;
        QSignalSpy canceled(&dialog, &DialogProcessing::Canceled);
        QVector<int> counts;
        QVector<bool> visible;
        QTimer::singleShot(0, &dialog, [&] {
            dialog.findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Cancel)->click();
            counts.append(canceled.count());
            visible.append(dialog.isVisible());
            QTest::keyClick(&dialog, Qt::Key_Escape);
            counts.append(canceled.count());
            visible.append(dialog.isVisible());
            QTest::keyClick(&dialog, Qt::Key_Return);
            QCloseEvent event;
            QApplication::sendEvent(&dialog, &event);
            counts.append(canceled.count());
            visible.append(dialog.isVisible());
            dialog.close();
        });
        dialog.Show("Rendering");
        // Cancel brings the count to 1 and Escape brings it to 2. Return and the close event add
        // nothing, and the dialog stays visible through all three steps.
        QCOMPARE(counts, (QVector<int>{1, 2, 2}));
        QCOMPARE(visible, (QVector<bool>{true, true, true}));
    }

    void SecondShowStartsAtTheMinimum()
    {
        Watchdog watchdog("processing dialog again");
        DialogProcessing dialog;
        dialog.SetRange(10, 20);
        QTimer::singleShot(0, &dialog, [&] {
            dialog.SetValue(15);
            dialog.close();
        });
        dialog.Show("first");
        // -1 lies outside the range 10 to 20, so a lambda that never ran fails the compare.
        int value = -1;
        QTimer::singleShot(0, &dialog, [&] {
            value = Bar(dialog)->value();
            dialog.close();
        });
        dialog.Show("second");
        // The first Show set the value to 15, yet the second Show starts at the minimum, 10.
        QCOMPARE(value, 10);
    }
};

QTEST_MAIN(TestDialogProcessing)
#include "test_dialog_processing.moc"
