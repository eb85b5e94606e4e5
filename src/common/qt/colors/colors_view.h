#pragma once

#include <QColor>
#include <QListView>

// The list view of a colour list: each row's colour is the model's data for ColorRole. Swatch
// delegates find the view as their parent object and ask it for colours and the swatch size.
class ColorsView : public QListView
{
    Q_OBJECT
public:
    static constexpr int ColorRole = Qt::UserRole;

    explicit ColorsView(QWidget* parent = nullptr);

    // The colour of that row; invalid for a row the model does not have.
    QColor ColorAt(int row) const;
    int SwatchSize() const { return mSwatchSize; }
    void SetSwatchSize(int size) { mSwatchSize = size; }

private:
    int mSwatchSize = 14;
};
