// The information and question dialogs.
#include "common/painter/app/settings.h"
#include "common/qt/dialogs/dialog_info.h"
#include "common/qt/dialogs/dialog_question.h"
#include "modal_answer.h"
#include "support/private_settings.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

// The question's letter keys are window shortcuts, and its default button takes the focus when
// its window does: both wait until the dialog is the active window, which under load comes well
// after it shows. A dialog that never becomes active is closed, so the answer check fails
// instead of the test hanging in exec().
static bool wait_until_active(QWidget* w)
{
    // Waits up to 120000 milliseconds, two minutes, for the window to become active.
    if (QTest::qWaitForWindowActive(w, 120000))
        return true;
    w->close();
    return false;
}

class TestDialogQuestion : public QObject
{
    Q_OBJECT

private slots:
    // Points settings at the temporary directory held in mSettings, which lives as long as the
    // test object.
    void initTestCase() { QVERIFY(use_private_settings(mSettings.path())); }

    void infoIsSuppressedByOkWithTheBox_data()
    {
        QTest::addColumn<bool>("ok");
        QTest::addColumn<bool>("checked");
        QTest::addColumn<bool>("shownAgain");
        // Only OK with the box checked suppresses the next showing; Cancel ignores the box.
        QTest::newRow("OK, checked") << true << true << false;
        QTest::newRow("OK, unchecked") << true << false << true;
        QTest::newRow("Cancel, checked") << false << true << true;
    }
    void infoIsSuppressedByOkWithTheBox()
    {
        QFETCH(bool, ok);
        QFETCH(bool, checked);
        QFETCH(bool, shownAgain);
        // Dropping the dialog_info group gives every row a fresh store, so the first exec shows
        // the dialog.
        Settings().remove("dialog_info");
        int shown = 0;
        auto answer = [&](QWidget* w) {
            // Counts showings, so shown reveals whether the dialog appeared at all.
            ++shown;
            auto* info = qobject_cast<DialogInfo*>(w);
            info->GetCheckBox()->setChecked(checked);
            info->GetButtonBox()->button(ok ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel)->click();
        };
        answer_next_modal(answer);
        int const first = DialogInfo(0, nullptr).exec();
        QCOMPARE(shown, 1); // a fresh store shows id 0
        // exec returns 1 for OK and 0 for Cancel.
        QCOMPARE(first, ok ? 1 : 0);
        if (shownAgain)
            answer_next_modal(answer);
        int const second = DialogInfo(0, nullptr).exec();
        QCOMPARE(shown, shownAgain ? 2 : 1);
        if (!shownAgain)
            QCOMPARE(second, 1); // as after the OK that suppressed it
    }

    void questionKeys_data()
    {
        QTest::addColumn<int>("buttons");
        QTest::addColumn<int>("defaultButton");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("answer");
        // buttons is a bit mask. By these rows Y answers 1, N answers 2 and C answers 4, so 3
        // holds yes and no and 7 adds cancel. Escape answers 0 with any mask, including none.
        QTest::newRow("3, N") << 3 << 1 << int(Qt::Key_N) << 2;
        QTest::newRow("3, Enter") << 3 << 1 << int(Qt::Key_Return) << 1;
        QTest::newRow("3, Y") << 3 << 2 << int(Qt::Key_Y) << 1;
        QTest::newRow("7, C") << 7 << 1 << int(Qt::Key_C) << 4;
        QTest::newRow("7, Escape") << 7 << 1 << int(Qt::Key_Escape) << 0;
        QTest::newRow("none, Escape") << 0 << 1 << int(Qt::Key_Escape) << 0;
    }
    void questionKeys()
    {
        QFETCH(int, buttons);
        QFETCH(int, defaultButton);
        QFETCH(int, key);
        QFETCH(int, answer);
        DialogQuestion question("Title", "Really?", buttons, defaultButton, nullptr);
        bool defaultHasFocus = false;
        answer_next_modal([&](QWidget* w) {
            if (!wait_until_active(w))
                return;
            if (QPushButton* d = question.GetPushButton(DialogQuestion::Button(defaultButton)))
                defaultHasFocus = d->isDefault() && (buttons & defaultButton) && QApplication::focusWidget() == d;
            QTest::keyClick(w, Qt::Key(key));
        });
        // exec returns 0 in every row; the chosen button is read from mAnswer instead.
        QCOMPARE(question.exec(), 0);
        QCOMPARE(question.mAnswer, answer);
        // With a zero mask there is no default button to hold the focus.
        if (buttons & defaultButton)
            QVERIFY(defaultHasFocus);
    }

    void closeButtonAnswersNothingAndTextsDefault()
    {
        QMap<int, QString> texts;
        texts[DialogQuestion::NO] = "";
        texts[DialogQuestion::YES] = "Keep";
        // An empty text keeps the button's standard label and a non-empty one replaces it. A mask
        // of 3 creates no Cancel button.
        DialogQuestion question("Title", "Really?", 3, 2, nullptr, texts);
        QCOMPARE(question.GetPushButton(DialogQuestion::NO)->text(), QString("No"));
        QCOMPARE(question.GetPushButton(DialogQuestion::YES)->text(), QString("Keep"));
        QVERIFY(!question.GetPushButton(DialogQuestion::CANCEL));
        answer_next_modal([](QWidget* w) { w->close(); });
        QCOMPARE(question.exec(), 0);
        QCOMPARE(question.mAnswer, 0);
        answer_next_modal([](QWidget* w) {
            if (wait_until_active(w))
                QTest::keyClick(w, Qt::Key_Y);
        });
        // Ask returns the answer itself, so Y gives 1.
        QCOMPARE(DialogQuestion::Ask(nullptr, "Ask?", 3, 2), 1);
    }

private:
    QTemporaryDir mSettings;
};

QTEST_MAIN(TestDialogQuestion)
#include "test_dialog_question.moc"
