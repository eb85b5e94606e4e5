#pragma once

#include <QDialog>

class QAbstractButton;
class QCheckBox;
class QDialogButtonBox;
class QLabel;

// A message chosen by its id that the user may turn off: once confirmed with "Dont show this
// message again" checked it is never shown again, and exec answers as after OK.
class DialogInfo : public QDialog
{
    Q_OBJECT
public:
    DialogInfo(int id, QWidget* parent = nullptr);
    ~DialogInfo() override;

    void SetText(QString const& text);
    QCheckBox* GetCheckBox() const { return mpCheckbox; }
    QDialogButtonBox* GetButtonBox() const { return mpButtonBox; }

public slots:
    int exec() override;
    void on_buttonbox_clicked(QAbstractButton* button);

private:
    QString Key() const;

    int mId;
    QLabel* mpLabel = nullptr;
    QCheckBox* mpCheckbox = nullptr;
    QDialogButtonBox* mpButtonBox = nullptr;
};
