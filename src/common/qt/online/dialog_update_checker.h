#pragma once

#include <QDialog>

struct DialogUpdateCheckerMode
{
    enum Enum
    {
        NONE = 0,
        UPDATE = 1,
        UPGRADE = 2,
    };
};

// The update and upgrade notice. The check asks nobody yet and reports nothing.
class DialogUpdateChecker : public QDialog
{
    Q_OBJECT
public:
    explicit DialogUpdateChecker(QWidget* parent = nullptr);

    void Check();

signals:
    void GotUpdate(DialogUpdateCheckerMode::Enum mode);
};
