#pragma once

#include "common/qt/layers/listener_guard.h"

#include <QPoint>
#include <QTableView>
#include <vector>

class LayersModel;
class PainterQtInterface;
class StyleNoFocusRect;

// The table of layers: eye and lock clicks (and drags over several rows), an Alt-click on an eye
// shows that layer alone, selection follows and drives the current layer, rows are reordered by
// dragging.
class LayersView : public QTableView
{
    Q_OBJECT
public:
    explicit LayersView(QWidget* parent = nullptr);
    ~LayersView() override;

    void SetLayersModel(LayersModel* model);
    LayersModel* GetLayersModel() const { return mpLayersModel; }
    void SetPainter(PainterQtInterface* painter) { mpPainter = painter; }
    void PainterInitializationFinished();
    // Selects the rows; any thread.
    void selectRows(std::vector<int> const& rows);
    std::vector<int> GetSelectedRows() const;
    bool IsRowSelected(int row) const;
    // The insertion row for a pointer at viewport height y; -1 when there is none.
    int DropRowAt(int y) const;
    int GetDropRow() const { return mDropRow; }
    int GetDragStartRow() const { return mDragStartRow; }
    bool IsSoloActive() const { return mSoloActive; }

signals:
    void SelectionChanged();

public slots:
    void SelectCurrentLayer(bool keepMultiSelection);
    void SelectCurrentLayer() { SelectCurrentLayer(false); }
    void SelectLayerByPos(int position, bool keepMultiSelection);
    void SelectLayerByPos(int position) { SelectLayerByPos(position, false); }
    void UpdateScrollBars();
    void OnDpiChanged();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void startDrag(Qt::DropActions supportedActions) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void selectionChanged(QItemSelection const& selected, QItemSelection const& deselected) override;

private:
    void ToggleSolo(int row);
    void DragPaint(QMouseEvent* event, int column, std::vector<bool> const& atPress);

    PainterQtInterface* mpPainter = nullptr;
    LayersModel* mpLayersModel = nullptr;
    QPoint mPressPos;
    int mDragStartRow = -1;
    int mDropRow = -1;
    std::vector<bool> mVisibleAtPress;
    std::vector<bool> mLockedAtPress;
    bool mSoloActive = false;
    int mSoloLayerId = -1;
    std::vector<int> mVisibleBeforeSolo;
    StyleNoFocusRect* mpStyle = nullptr;
    ListenerGuard mListeners;
};
