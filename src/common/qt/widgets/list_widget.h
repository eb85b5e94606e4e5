#pragma once

#include <QListWidget>

// A list of equally sized items (icons with labels) laid out on one grid cell that follows the DPI;
// it shows a vertical scroll bar only when its last item does not fit.
class ListWidget : public QListWidget
{
    Q_OBJECT
public:
    explicit ListWidget(QWidget* parent = nullptr);

    // Rescales the items' size hints, made for itemDpi (0 for 96), to the effective DPI, makes the
    // largest item the grid cell and fits the widget's width to it. No cell is smaller than what an
    // item's icon and whole text need in the current font.
    void UpdateSizeForDpi(int itemDpi);
    QSize ItemContentSize(QListWidgetItem* item) const;

public slots:
    void OnItemSelectionChanged();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    bool mFitVerticalScrollBar = false;
};
