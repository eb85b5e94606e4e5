#pragma once

#include <QDialog>

// The gallery account preferences. Nothing of its own yet.
class DialogPublishPreferences : public QDialog
{
    Q_OBJECT
public:
    explicit DialogPublishPreferences(QWidget* parent = nullptr);
};
