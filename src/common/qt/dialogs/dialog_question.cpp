#include "common/qt/dialogs/dialog_question.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

DialogQuestion::DialogQuestion(QString const& title, QString const& text, int buttons, int defaultButton,
                               QWidget* parent, QStringList const& labels)
    : QDialog(parent)
    , mText(text)
{
    setObjectName("DialogQuestion");
    setWindowTitle(title);
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(text, this);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    layout->addWidget(label);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    struct Entry
    {
        Button button;
        QString text;
        char const* name;
    };
    Entry const entries[] = {{YES, tr("Yes"), "yes"}, {NO, tr("No"), "no"}, {CANCEL, tr("Cancel"), "cancel"}};
    for (int i = 0; i < 3; ++i) {
        Entry const& e = entries[i];
        if (!(buttons & e.button))
            continue;
        QString const caption = i < labels.size() && !labels.at(i).isEmpty() ? labels.at(i) : e.text;
        auto* push = new QPushButton(caption, this);
        push->setObjectName(e.name);
        push->setAutoDefault(false);
        push->setDefault(e.button == defaultButton);
        int const value = e.button;
        connect(push, &QPushButton::clicked, this, [this, value] {
            mButton = value;
            accept();
        });
        row->addWidget(push);
    }
    layout->addLayout(row);
}

QPushButton* DialogQuestion::GetPushButton(Button button) const
{
    char const* name = button == YES ? "yes" : button == NO ? "no" : "cancel";
    return findChild<QPushButton*>(name);
}

int DialogQuestion::exec()
{
    mButton = 0;
    QDialog::exec();
    return mButton;
}
