/*
 * Checks that the GUI and painter pause/resume guards and the action-blocking guard do their first
 * step when built and their return step when destroyed. The return step must also run when the
 * scope throws, and a null guard must not disturb that. FakePainter counts each step so the test
 * can read how often it happened.
 */
#include "common/painter/base/scoped_guards.h"
#include "support/fake_painter.h"

#include <QtTest>

class TestScopedGuards : public QObject
{
    Q_OBJECT
private slots:
    void guardsLeaveAndReturnOnce()
    {
        FakePainter p;
        {
            GUI_PauseResume_ScopedGuard g(&p);
            QCOMPARE(int(p.mGuiPauses), 1);
            QCOMPARE(int(p.mGuiResumes), 0);
        }
        QCOMPARE(int(p.mGuiResumes), 1);
        {
            Painter_PauseResume_ScopedGuard g(&p);
            QCOMPARE(int(p.mPauses), 1);
        }
        QCOMPARE(int(p.mResumes), 1);
    }

    void returnStepRunsOnThrow()
    {
        FakePainter p;
        try {
            // Guards unwind in reverse order of construction, and both return steps must have run
            // by the time the catch is reached.
            Actions_CreateNewActions_ScopedGuard a(&p.mActions);
            Painter_PauseResume_ScopedGuard g(&p);
            QCOMPARE(p.mActions.GetBlockCount(), 1);
            throw std::runtime_error("failed");
        } catch (std::runtime_error const&) {
        }
        QCOMPARE(p.mActions.GetBlockCount(), 0);
        QCOMPARE(int(p.mResumes), 1);
    }

    void nestedActionGuardsCountAndNeverGoBelowZero()
    {
        Actions actions;
        {
            Actions_CreateNewActions_ScopedGuard a(&actions);
            Actions_CreateNewActions_ScopedGuard b(&actions);
            QCOMPARE(actions.GetBlockCount(), 2);
        }
        QCOMPARE(actions.GetBlockCount(), 0);
        // The count is already 0, and the call keeps it at 0 instead of taking it below.
        actions.CreateNewActions(true);
        QCOMPARE(actions.GetBlockCount(), 0);
    }

    void nullPointerGuardsLeaveTheirScopeCleanly()
    {
        // Without an object a guard still needs an exit action: an empty one would throw from its
        // destructor and end the program instead of letting the scope's own exception through.
        FakePainter p;
        QString caught;
        try {
            GUI_PauseResume_ScopedGuard a(nullptr);
            Painter_PauseResume_ScopedGuard b(nullptr);
            Actions_CreateNewActions_ScopedGuard c(nullptr);
            // Only this guard touches p, so each of its counts must be exactly 1 while the null
            // guards unwind around it.
            Painter_PauseResume_ScopedGuard live(&p);
            throw std::runtime_error("scope failed");
        } catch (std::exception const& e) {
            caught = e.what();
        }
        QCOMPARE(caught, QString("scope failed"));
        QCOMPARE(int(p.mPauses), 1);
        QCOMPARE(int(p.mResumes), 1);
    }
};

QTEST_APPLESS_MAIN(TestScopedGuards)
#include "test_scoped_guards.moc"
