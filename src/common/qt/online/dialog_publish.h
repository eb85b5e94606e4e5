#pragma once

#include <QDialog>

class PainterQtInterface;

// Publishing the artwork to the gallery. Nothing of its own yet.
class DialogPublish : public QDialog
{
    Q_OBJECT
public:
    DialogPublish(PainterQtInterface* painter, QWidget* parent = nullptr);

private:
    PainterQtInterface* mpPainter;
};
