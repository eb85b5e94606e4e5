#pragma once

#include <QColor>
#include <QListView>
#include <QPoint>

class ColorsModel;
class QProxyStyle;

// The swatch grid of a palette. A click on a swatch is reported; a swatch's colour can be dragged
// onto colour buttons and other palettes, and colours dropped here are added to the model. The
// swatch delegates find the view as their parent object and ask it for colours and the swatch size.
class ColorsView : public QListView
{
    Q_OBJECT
public:
    // Without a ColorsModel the colour of a row is the model's data for this role.
    static constexpr int ColorRole = Qt::UserRole;

    explicit ColorsView(QWidget* parent = nullptr);
    ~ColorsView() override;

    void SetColorsModel(ColorsModel* model);
    ColorsModel* GetColorsModel() const { return mpColorsModel; }
    // The colour of that row; invalid for a row the model does not have.
    QColor ColorAt(int row) const;
    int SwatchSize() const;
    void SetSwatchSize(int size) { mSwatchSize = size; }
    // The row of the first selected index, -1 when none.
    int SelectedRow() const;

signals:
    void SelectionChanged(int row);
    void CurrentIndexChanged(QModelIndex index);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void currentChanged(QModelIndex const& current, QModelIndex const& previous) override;

private:
    ColorsModel* mpColorsModel = nullptr;
    QProxyStyle* mpStyle = nullptr;
    QPoint mPressPos;
    int mSwatchSize = 14;
};
