#pragma once

#include <QDialog>
#include <QMap>
#include <QString>

class QDialogButtonBox;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;

// A modal question with any of Yes, No and Cancel, each also answered by its key (Y, N, C). After
// exec the caller reads mAnswer: the button used, or 0 when the dialog was closed any other way.
// exec itself always returns Rejected.
class DialogQuestion : public QDialog
{
    Q_OBJECT
public:
    enum Button { YES = 1, NO = 2, CANCEL = 4 };

    // buttons: the bits of Button. buttonTexts may give other texts by code; an empty one keeps the
    // usual text.
    DialogQuestion(QString const& title, QString const& question, int buttons, int defaultButton, QWidget* parent,
                   QMap<int, QString> const& buttonTexts = QMap<int, QString>());
    ~DialogQuestion() override;

    // Asks with the program's title and returns the answer.
    static int Ask(QWidget* parent, QString const& question, int buttons, int defaultButton);

    int GetButton() const { return mAnswer; }
    QString GetText() const;
    QPushButton* GetPushButton(Button button) const;

    int mAnswer = 0;

public slots:
    void handleYesClick();
    void handleNoClick();
    void handleCancelClick();

private:
    struct Form
    {
        QVBoxLayout* verticalLayout = nullptr;
        QHBoxLayout* horizontalLayout = nullptr;
        QLabel* lblImage = nullptr;
        QLabel* lblQuestion = nullptr;
        QDialogButtonBox* buttonBox = nullptr;
    };
    Form* mpUi;
    QMap<int, QString> mButtonTexts;
};
