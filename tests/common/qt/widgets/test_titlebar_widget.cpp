/*
 * Checks that the title bar shows its dock's title, keeps the float button hidden until
 * HideSwitchButton(false), and turns a float-button click into one SwitchLayoutClicked signal. It
 * also checks that the close button closes the dock and that margins set on the bar reach its
 * layout.
 */
#include "common/qt/widgets/titlebar_widget.h"

#include <QDockWidget>
#include <QHBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

class TestTitlebarWidget : public QObject
{
    Q_OBJECT

private slots:
    void buttons()
    {
        QMainWindow window;
        auto* dock = new QDockWidget("Layers", &window);
        window.addDockWidget(Qt::LeftDockWidgetArea, dock);
        auto* bar = new TitlebarWidget(dock);
        dock->setTitleBarWidget(bar);
        window.show();
        // Without an exposed window, isVisible() on the dock would be false even before the close
        // click.
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(bar->findChild<QLabel*>("title")->text(), QString("Layers"));
        auto* floatButton = bar->findChild<QPushButton*>("float-button");
        QVERIFY(floatButton && floatButton->isHidden());
        bar->HideSwitchButton(false);
        QVERIFY(!floatButton->isHidden());
        QSignalSpy spy(bar, &TitlebarWidget::SwitchLayoutClicked);
        floatButton->click();
        QCOMPARE(spy.count(), 1);
        // The close button closes the dock, not just the bar.
        bar->findChild<QPushButton*>("close-button")->click();
        QVERIFY(!dock->isVisible());
    }

    void emptyTitleAndMargins()
    {
        QDockWidget dock;
        TitlebarWidget bar(&dock);
        QVERIFY(bar.findChild<QLabel*>("title")->text().isEmpty());
        bar.SetContentsMargins(15, 3, 4, 5);
        QCOMPARE(bar.GetLayout()->contentsMargins(), QMargins(15, 3, 4, 5));
        // The test never sets the spacing, so 2 is the bar's own default.
        QCOMPARE(bar.GetLayout()->spacing(), 2);
    }
};

QTEST_MAIN(TestTitlebarWidget)
#include "test_titlebar_widget.moc"
