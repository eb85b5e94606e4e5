#pragma once

#include <QDialog>

class PainterQtInterface;
class QLabel;
class QSpinBox;

// The options of the polygon renderer: the detail level 1 to 5 and how many polygons the stroke
// of the current vector layer is filled with at that level.
class DialogPolygonFiller : public QDialog
{
    Q_OBJECT
public:
    explicit DialogPolygonFiller(QWidget* parent = nullptr);

    void SetPainter(PainterQtInterface* painter) { mpPainter = painter; }
    int GetDetail() const;
    QSpinBox* DetailSpinBox() const { return mpSpinboxDetail; }
    QLabel* CountLabel() const { return mpLabelPolygonsCount; }

    PainterQtInterface* mpPainter = nullptr;

public slots:
    int exec() override;
    void UpdatePolygonsCount();
    void on_spinboxDetail_valueChanged(int value);

private:
    QSpinBox* mpSpinboxDetail = nullptr;
    QLabel* mpLabelPolygonsCount = nullptr;
};
