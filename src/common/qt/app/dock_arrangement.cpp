/*
 * Each side has a dock area, its docks in order and a list of arrangements. Each arrangement is a
 * list of group sizes that take docks in that order, and each group is one tab stack. FitHeight
 * starts every side at arrangement 0 and moves the tallest column to its next arrangement until
 * the window's least height fits. mCurrent holds each side's applied arrangement.
 */
#include "common/qt/app/dock_arrangement.h"

#include <QDockWidget>
#include <QMainWindow>
#include <QTabBar>
#include <algorithm>

DockArrangement::DockArrangement(QMainWindow* window, std::vector<Side> sides)
    : mpWindow(window)
    , mSides(std::move(sides))
    , mCurrent(mSides.size(), 0)
{}

void DockArrangement::Apply(size_t side, size_t arrangement)
{
    Side const& s = mSides[side];
    size_t next = 0;
    // Example: {2, 1} over docks A, B, C tabs B onto A and puts C below; docks beyond the sum are
    // not touched, and groups past the last dock stay empty.
    for (int count : s.arrangements[arrangement]) {
        QDockWidget* first = nullptr;
        QDockWidget* shown = nullptr;
        for (int i = 0; i < count && next < s.docks.size(); ++i, ++next) {
            QDockWidget* dock = s.docks[next];
            // Adding a dock again takes it out of where it was and keeps it open or closed.
            if (dock->isFloating())
                dock->setFloating(false);
            if (!first) {
                mpWindow->addDockWidget(s.area, dock, Qt::Vertical);
                first = dock;
            } else {
                mpWindow->tabifyDockWidget(first, dock);
            }
            if (!shown && !dock->isHidden())
                shown = dock;
        }
        // The group's first open dock becomes its current tab.
        if (shown)
            shown->raise();
    }
    mCurrent[side] = arrangement;
}

int DockArrangement::ColumnHeight(size_t side, size_t arrangement, int tabBar) const
{
    Side const& s = mSides[side];
    int height = 0;
    size_t next = 0;
    for (int count : s.arrangements[arrangement]) {
        int tallest = 0;
        int open = 0;
        for (int i = 0; i < count && next < s.docks.size(); ++i, ++next)
            if (!s.docks[next]->isHidden()) {
                tallest = std::max(tallest, s.docks[next]->minimumSizeHint().height());
                ++open;
            }
        // Two open docks with least heights 200 and 150 and a 25-pixel tab bar count as 225.
        height += tallest + (open > 1 ? tabBar : 0);
    }
    return height;
}

bool DockArrangement::FitHeight(int height)
{
    for (size_t side = 0; side < mSides.size(); ++side)
        Apply(side, 0);
    // The height of the tabs over a tab group, as the window's style draws them.
    int tabBar = 0;
    {
        QTabBar probe;
        probe.addTab(QStringLiteral("X"));
        tabBar = probe.sizeHint().height();
    }
    for (;;) {
        if (mpWindow->minimumSizeHint().height() <= height)
            return true;
        // The tallest column sets the window's least height: only it giving way can help.
        size_t tallest = 0;
        int tallestHeight = -1;
        for (size_t side = 0; side < mSides.size(); ++side) {
            int const h = ColumnHeight(side, mCurrent[side], tabBar);
            if (h > tallestHeight) {
                tallest = side;
                tallestHeight = h;
            }
        }
        // The empty check comes first, so mCurrent is not indexed when there are no sides; each
        // pass advances one index, so the loop ends.
        if (mSides.empty() || mCurrent[tallest] + 1 >= mSides[tallest].arrangements.size())
            return false;
        Apply(tallest, mCurrent[tallest] + 1);
    }
}
