#pragma once

#include <QDialog>
#include <QStringList>

class QPushButton;

// A modal question with up to three buttons. After exec it holds the button pressed, or 0 when it
// was closed any other way.
class DialogQuestion : public QDialog
{
    Q_OBJECT
public:
    enum Button { YES = 1, NO = 2, CANCEL = 4 };

    // buttons: the bits of Button; labels: own texts for Yes, No, Cancel in that order (empty keeps
    // the usual ones).
    DialogQuestion(QString const& title, QString const& text, int buttons, int defaultButton, QWidget* parent,
                   QStringList const& labels = QStringList());

    int GetButton() const { return mButton; }
    QString GetText() const { return mText; }
    QPushButton* GetPushButton(Button button) const;

    int exec() override;

private:
    QString mText;
    int mButton = 0;
};
