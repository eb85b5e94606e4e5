/*
 * Tests a help hint widget, a small question mark that opens a label with its hint text. A left
 * press opens the label, and a second press or a press anywhere else closes it. Each test gets a
 * fresh dialog holding the hint at the origin, another button to its right and a separate second
 * window. Cleanup destroys them so that no open label carries over. A local helper sends a press
 * and a matching release at one point.
 */
#include "common/qt/widgets/help_hint_widget.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPushButton>
#include <QtTest>

namespace
{
void press(QWidget* w, QPoint pos, Qt::MouseButton button = Qt::LeftButton)
{
    QMouseEvent e(QEvent::MouseButtonPress, QPointF(pos), QPointF(w->mapToGlobal(pos)), button, button,
                  Qt::NoModifier);
    QApplication::sendEvent(w, &e);
    // The release reports no buttons still held, as after a real click.
    QMouseEvent r(QEvent::MouseButtonRelease, QPointF(pos), QPointF(w->mapToGlobal(pos)), button,
                  Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &r);
}
} // namespace

class TestHelpHintWidget : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        mDialog.reset(new QWidget);
        // The hint and the button are children of the dialog and are destroyed when the dialog is
        // reset.
        mHint = new HelpHintWidget(mDialog.get());
        mHint->resize(15, 15);
        mOther = new QPushButton("other", mDialog.get());
        mOther->move(50, 0);
        mDialog->resize(200, 100);
        mDialog->show();
        // Waits until the dialog is on screen before any press is sent.
        QVERIFY(QTest::qWaitForWindowExposed(mDialog.get()));
        mSecondWindow.reset(new QWidget);
        mSecondWindow->setGeometry(400, 400, 50, 50);
        mSecondWindow->show();
    }
    void cleanup()
    {
        mSecondWindow.reset();
        mDialog.reset();
    }

    void hintText()
    {
        QCOMPARE(mHint->property("hint").toString(), QString("?"));
        mHint->setProperty("hint", "Explains the option.");
        QCOMPARE(mHint->GetHintLabel()->text(), QString("Explains the option."));
    }

    void pressesOnTheQuestionMarkToggle()
    {
        QLabel* box = mHint->GetHintLabel();
        // A right press does not open the label.
        press(mHint, QPoint(7, 7), Qt::RightButton);
        QVERIFY(box->isHidden());
        press(mHint, QPoint(7, 7));
        QVERIFY(box->isVisible());
        // The label opens at the global position of the hint's right edge, 15, at its vertical
        // middle, 7.
        QCOMPARE(box->pos(), mHint->mapToGlobal(QPoint(15, 7)));
        press(mHint, QPoint(7, 7));
        QVERIFY(box->isHidden());
    }

    void pressesElsewhereClose_data()
    {
        QTest::addColumn<QString>("where");
        QTest::newRow("the box itself") << "box";
        QTest::newRow("the same dialog") << "dialog";
        QTest::newRow("another widget") << "widget";
        QTest::newRow("another window") << "window";
        QTest::newRow("a title bar") << "title";
    }
    void pressesElsewhereClose()
    {
        QFETCH(QString, where);
        QLabel* box = mHint->GetHintLabel();
        press(mHint, QPoint(7, 7));
        QVERIFY(box->isVisible());
        if (where == "box") {
            press(box, QPoint(2, 2));
        } else if (where == "dialog") {
            press(mDialog.get(), QPoint(150, 80));
        } else if (where == "widget") {
            press(mOther, QPoint(3, 3));
        } else if (where == "window") {
            press(mSecondWindow.get(), QPoint(10, 10));
        } else {
            // Stands for a press on a window frame: a non-client event above the client area, at y
            // -5.
            QMouseEvent e(QEvent::NonClientAreaMouseButtonPress, QPointF(10, -5), QPointF(10, -5),
                          Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(mSecondWindow.get(), &e);
        }
        QVERIFY(box->isHidden());
    }

private:
    std::unique_ptr<QWidget> mDialog;
    std::unique_ptr<QWidget> mSecondWindow;
    HelpHintWidget* mHint = nullptr;
    QPushButton* mOther = nullptr;
};

QTEST_MAIN(TestHelpHintWidget)
#include "test_help_hint_widget.moc"
