#pragma once

#include <QDialog>

// Sending feedback to the maker. Nothing of its own yet.
class DialogFeedback : public QDialog
{
    Q_OBJECT
public:
    explicit DialogFeedback(QWidget* parent = nullptr);
};
