#pragma once

#include <QListView>
#include <QPixmap>
#include <QPoint>

class GradientsModel;
class StyleNoFocusRect;

// The grid of gradient presets; a click on a preset is reported as SelectionChanged.
class GradientsView : public QListView
{
    Q_OBJECT
public:
    explicit GradientsView(QWidget* parent = nullptr);
    ~GradientsView() override;

    // An owner that changes the icon size does so before this call: the model draws at it.
    void SetGradientsModel(GradientsModel* model);
    GradientsModel* GetGradientsModel() const { return mpGradientsModel; }
    QPixmap GradientPixmap(QModelIndex const& index) const;
    int SelectedRow() const;

signals:
    void SelectionChanged(int row);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    GradientsModel* mpGradientsModel = nullptr;
    StyleNoFocusRect* mpStyle = nullptr;
    QPoint mPressPos;
};
