#pragma once

#include <QtGlobal>
#include <vector>

class QDockWidget;
class QMainWindow;

// The side docks of a main window as columns of tab groups. Each side lists its docks top to bottom
// and its arrangements from the most open to the most compact; an arrangement gives the number of
// docks in each tab group, top to bottom. A tab group shows one panel at a time at the height of its
// tallest, so a compact arrangement lets a window fit a short screen without squeezing any panel.
class DockArrangement
{
public:
    struct Side
    {
        Qt::DockWidgetArea area;
        std::vector<QDockWidget*> docks;
        std::vector<std::vector<int>> arrangements;
    };

    DockArrangement(QMainWindow* window, std::vector<Side> sides);

    // Puts every side into its first arrangement, then makes the side with the taller column more
    // compact, one arrangement at a time, until the window's least height is at most the height
    // given or no side can be made more compact. Docks keep whether they are open or closed; floating
    // docks come back into their side. True when the window fits.
    bool FitHeight(int height);
    // Puts a side into one of its arrangements; the first dock of each tab group is the one shown.
    void Apply(size_t side, size_t arrangement);
    // The arrangement each side is in, after FitHeight or Apply.
    std::vector<size_t> const& GetArrangements() const { return mCurrent; }

private:
    // The least height of a side's column in an arrangement: the tallest open dock of each tab
    // group, with the tabs over a group of more than one open dock.
    int ColumnHeight(size_t side, size_t arrangement, int tabBar) const;

    QMainWindow* mpWindow;
    std::vector<Side> mSides;
    std::vector<size_t> mCurrent;
};
