#pragma once

#include <QDialog>

// The preferences. Nothing of its own yet.
class DialogPreferences : public QDialog
{
    Q_OBJECT
public:
    explicit DialogPreferences(QWidget* parent = nullptr);
};
